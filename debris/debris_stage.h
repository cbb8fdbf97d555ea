#pragma once
// The debris stage: up to 96 pieces of the effect's own picture, thrown off
// the moving figure, simulated on the GPU in four one-row float textures,
// drawn in one of ten materials and composited behind and in front of the
// effect's output straight into the host's frame buffer.
//
// The frame pipeline drives it: prepare() before the main pass (true: draw
// the main pass into the fx target), then run() as the frame's last stage.
// Everything it reads comes in as arguments; it keeps only its own state.
#include <cstdint>

#include "debris/debris_programs.h"
#include "debris/debris_state.h"
#include "debris/materials.h"
#include "gl/quad.h"
#include "gl/render_target.h"
#include "gl/target_pool.h"

namespace zv {

// What one debris frame reads besides the stage's own state.
struct DebrisFrame {
  int materialRow = 1;   // 0..9
  float amount = 0.35f;  // "Debris"
  float collide = 1.f;   // "Collide", scales the row's mCollide
  float ground = 1.f;    // "Ground": a floor above 0.5
  float inertia = 1.f;   // "Inertia"
  float dt = 1.f / 60.f; // the frame clock's interval
  GLuint maskField = 0;    // r coverage, g small blur, b large blur
  GLuint physField = 0;    // rg body velocity
  GLuint motionField = 0;  // r motion history; read only when useMotion
  bool useMotion = false;
  GLint viewport[4] = {0, 0, 0, 0};  // where the composite draws (the host's viewport)
};

class DebrisStage {
 public:
  static constexpr int kAtlasWidth = DebrisTargets::kAtlasWidth;
  static constexpr int kAtlasHeight = DebrisTargets::kAtlasHeight;
  // Side of the composite's culling tiles, in output pixels.
  static constexpr int kTileSize = 32;

  // Makes everything ready for a render size: the programs (compiled once;
  // a failure keeps debris off until release()), the fx target from the pool
  // and the target set (made and cleared once, kept across size changes).
  // False means no debris this frame.
  bool prepare(int width, int height, gl::PoolHandle& fxTarget);

  // The whole stage after the main pass drew into `fx`: clock and seed, the
  // four simulation draws, the atlas capture, the flip and the composite into
  // the frame buffer bound now, at frame.viewport.
  void run(const DebrisFrame& frame, const gl::RenderTarget& fx, const gl::Quad& quad);

  // Releases programs and targets and forgets the size and the failure; the
  // pieces' index, clock and frame counter stay.
  void release();

  // ---- the stage's steps, in run()'s order (also for tests and benchmarks) ----
  // Advances the debris clock by dt and the frame counter.
  void advance(float dt);
  // Four draws of the whole update, each keeping one state texture, into the
  // next set.
  void simulate(const DebrisFrame& frame, GLuint fxTexture, const gl::Quad& quad);
  // Carries every tile over, capturing the tiles of pieces born this frame.
  void captureAtlas(GLuint fxTexture, const gl::Quad& quad);
  void flip() { pair_.flip(); }
  // Draws the output from the current set into the bound frame buffer at
  // `viewport`. Culled: a pass works out once per piece where it can draw, a
  // small pass lists per screen tile the pieces that can reach it, the effect
  // output fills the viewport, and only tiles with a piece run the composite
  // over their list, skipping a piece at once where it cannot draw. Naive:
  // every pixel visits all 96 pieces. Both give the same pixels.
  void composite(const DebrisFrame& frame, GLuint fxTexture, const gl::Quad& quad,
                 bool culled = true);

  // ---- read-only inspection ----
  bool ready() const;
  bool programFailed() const { return failed_; }
  bool programsReady() const { return programs_.ready(); }
  const DebrisPrograms& programs() const { return programs_; }
  int index() const { return pair_.currentIndex(); }
  const DebrisStatePair& statePair() const { return pair_; }
  // State texture s (0..3) of the current set, and the one being written.
  const gl::RenderTarget& state(int s) const { return pair_.current().state[size_t(s)]; }
  const gl::RenderTarget& nextState(int s) const { return pair_.next().state[size_t(s)]; }
  const gl::RenderTarget& atlas() const { return pair_.current().atlas; }
  const gl::RenderTarget& tiles() const { return tiles_; }
  int width() const { return width_; }
  int height() const { return height_; }
  float aspect() const { return height_ > 0 ? float(width_) / float(height_) : 1.f; }
  float ptime() const { return ptime_; }
  uint32_t frameCounter() const { return counter_; }
  float seed() const { return debrisSeed(counter_); }

 private:
  bool compilePrograms();
  bool ensureCullTargets(int viewportWidth, int viewportHeight);

  DebrisPrograms programs_;
  bool failed_ = false;

  DebrisStatePair pair_;
  gl::RenderTarget reachTarget_;  // one texel per piece (96 x 1 RGBA32F): where it can draw
  gl::RenderTarget tiles_;        // one texel per composite tile, RGBA32F
  int width_ = 0;
  int height_ = 0;
  float ptime_ = 0.f;
  uint32_t counter_ = 0;
};

}  // namespace zv
