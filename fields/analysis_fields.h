#pragma once
// The per-frame analysis fields every effect of the family can read: the
// figure mask (coverage, two blur levels, luma, smoothed over time), the
// frame's alpha floor (the least input alpha the mask pass saw), the
// stabilised input, the motion-reveal history, the motion field, the frame
// clock and the body physics (optical-flow velocity and the inertial spring).
//
// The frame pipeline starts its programs once, at GL initialisation (init),
// and drives it once per rendered frame, in this order:
//   finishPrograms()                               false -> the frame fails
//   ensureFieldTargets(fieldHeightFor(viewport))   false -> the frame fails
//   input = runStabStage(host, params, scale, renderW, renderH)
//   runFieldsStage(input, host, params, maskMode, lumaKey, hostTime)
// and then binds maskFieldTexture(), physFieldTexture(), alphaFloorTexture()
// and, with motion reveal, revealFieldTexture() for the main pass.
//
// Every pass draws the full-target quad into its own target through scoped
// bindings: the frame buffer bindings, the viewport, the program (0) and the
// texture units (unbound, unit 0 active) are left as found. No pass enables
// blending or any other capability.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fields/figure_reach.h"
#include "fields/field_params.h"
#include "fields/field_programs.h"
#include "fields/field_rates.h"
#include "gl/frame_input.h"
#include "gl/quad.h"
#include "gl/render_target.h"
#include "gl/shader_program.h"

namespace zv {

// Two targets read and written alternately: a pass reads the newest and writes the other.
struct TargetPair {
  gl::RenderTarget member[2];
  int newest = 0;

  const gl::RenderTarget& newestTarget() const { return member[newest]; }
  const gl::RenderTarget& olderTarget() const { return member[1 - newest]; }
  gl::RenderTarget& writeTarget() { return member[1 - newest]; }
  bool bothExist() const { return member[0].exists() && member[1].exists(); }
  void flip() { newest = 1 - newest; }
  void release() {
    member[0].release();
    member[1].release();
  }
};

class AnalysisFields {
 public:
  // ---- GL lifecycle ----

  // Starts the builds of, in this order: mask, alpha floor, blur, motion
  // (only with framework-owned motion), physics signal, physics,
  // stabilisation, waiting for none of them: finishPrograms does. Returns
  // false when a build cannot even be started, keeping no program; the reason
  // goes to `error` when given. The quad must outlive every later call up to
  // release().
  bool init(const gl::Quad& quad, bool frameworkMotion, bool motionReveal,
            std::string* error = nullptr);
  // Waits for the builds init started; true once all have linked. On the
  // first failure keeps no program, writes the compiler's log to `error` and
  // answers false from then on, until release() and init() again.
  bool finishPrograms(std::string* error = nullptr);
  bool programsReady() const { return programsState_ == ProgramsState::Ready; }
  // Releases every program and target and returns to the state after
  // construction: no remembered sizes, flags cleared, counters, indices and
  // the frame clock as new.
  void release();

  // ---- frame steps (each needs programsReady()) ----

  // max(16, lround(480 x h / w)), w and h taken as at least 1.
  static int fieldHeightFor(int viewportWidth, int viewportHeight) {
    return analysis::fieldHeightFor(viewportWidth, viewportHeight);
  }
  // Makes the field target set 480 x fieldHeight (GL_RGBA16F) unless it already
  // is: mask work, blur scratch, mask field pair, motion pair (framework-owned
  // motion only), physics and spring pairs, the physics signal target (GL_RGBA32F,
  // with its margin), the alpha floor's block target (one texel per
  // kAlphaFloorBlock square of field texels) and its one-texel result, in that
  // order; restarts the warm-ups
  // and the frame clock. Returns false, keeping and remembering nothing, when
  // any target cannot be made or the height exceeds the driver's texture size
  // limit (the frame fails; the next frame tries again).
  bool ensureFieldTargets(int fieldHeight);

  // Stage "stab": the alpha hysteresis of the input and, when motion reveal is
  // requested, the reveal history. Returns the frame input for the rest of the
  // frame: the stabilised copy (same sizes and maxUV as the host's) or, when the
  // stage is not needed or its targets cannot be made (also beyond the
  // driver's texture size limit), `host` itself.
  // renderScale/renderWidth/renderHeight bound the stabilisation size when the
  // scale is below 0.999. Takes the edge smoothing and the scope, and with
  // motion reveal its switch, sensitivity and decay.
  gl::FrameInput runStabStage(const gl::FrameInput& host, const FieldParams& params,
                              float renderScale, int renderWidth, int renderHeight);

  // Stage "fields": mask pass, the two alpha floor steps, horizontal blur,
  // vertical blur with the smoothing over time, the motion pass (framework-owned motion, when
  // params.motionHistory asks for it; after frames without it the history
  // starts again from zero), the frame clock step to hostTime and the two
  // physics draws. `frameInput` is what runStabStage returned; maxUV is
  // taken from `host`. Takes the mask mode and luma key, the edge smoothing,
  // the motion history's sensitivity and decay, and the inertia. Does nothing
  // unless the field target set exists.
  void runFieldsStage(const gl::FrameInput& frameInput, const gl::FrameInput& host,
                      const FieldParams& params, double hostTime);

  // ---- what the main pass and the debris bind ----

  GLuint maskFieldTexture() const { return mask_.newestTarget().texture(); }
  GLuint physFieldTexture() const { return phys_.newestTarget().texture(); }
  // One texel; r (all four channels) is the least alpha the mask pass's taps
  // saw in this frame's input: 1 for an input with no matte of its own.
  GLuint alphaFloorTexture() const { return alphaFloor_.texture(); }
  // An alpha floor at or above this is an input with no matte, as the main pass tests it.
  static constexpr float kOpaqueFloor = 1.f - 0.5f / 255.f;
  // The alpha floor of a recent frame, for the CPU, without waiting on the GPU:
  // a call with no copy in flight copies this frame's floor into a buffer and
  // fences it; a later call gives that value once the fence has passed
  // (nothing until then), and the call after starts the next copy. Leaves
  // every binding and pack setting as found.
  std::optional<float> pollAlphaFloor();
  GLuint motionFieldTexture() const { return motion_.newestTarget().texture(); }
  // Where this frame's stabilised picture holds any figure (see figure_reach.h),
  // and how many of its levels the main pass may read: 0 when the frame has no
  // such map (the stage passed the host's picture on, or the map could not be
  // made), and every copy of the slab must then be drawn.
  GLuint figureReachTexture() const { return figureReach_.texture(); }
  int figureReachLevels() const { return figureReach_.levels(); }
  const FigureReach& figureReach() const { return figureReach_; }
  // The newest reveal member, or 0 when none was ever made.
  GLuint revealFieldTexture() const { return reveal_.newestTarget().texture(); }
  // Remembered field height (0 before the set is made); fieldTexel is (1/480, 1/height).
  int fieldHeight() const { return fieldHeight_; }
  float fieldTexelY() const { return fieldHeight_ > 0 ? 1.f / float(fieldHeight_) : 0.f; }
  // The frame clock's interval: the previous frame's before runFieldsStage, this frame's after.
  float frameDt() const { return clock_.dt(); }

  // ---- read-only inspection for tests and tools ----

  bool frameworkMotion() const { return frameworkMotion_; }
  bool motionReveal() const { return motionReveal_; }
  const gl::RenderTarget& maskWork() const { return maskWork_; }
  const gl::RenderTarget& blurScratch() const { return blurScratch_; }
  const gl::RenderTarget& alphaBlocks() const { return alphaBlocks_; }
  const gl::RenderTarget& alphaFloor() const { return alphaFloor_; }
  static constexpr int kAlphaFloorBlock = 16;
  const TargetPair& maskPair() const { return mask_; }
  const TargetPair& motionPair() const { return motion_; }
  // The physics and spring pairs flip together: their `newest` is always equal.
  const TargetPair& physicsPair() const { return phys_; }
  const TargetPair& springPair() const { return spring_; }
  static constexpr int kSignalMargin = 4;
  const TargetPair& stabilisationPair() const { return stab_; }
  const TargetPair& revealPair() const { return reveal_; }
  int maskWarmup() const { return maskWarm_; }
  int motionWarmup() const { return motionWarm_; }
  int physicsWarmup() const { return physWarm_; }
  int stabilisationWarmup() const { return stabWarm_; }
  int revealWarmup() const { return revealWarm_; }
  int stabilisationWidth() const { return stabWidth_; }
  int stabilisationHeight() const { return stabHeight_; }
  bool stabilisationActive() const { return stabActive_; }
  bool revealActive() const { return revealActive_; }
  bool revealProgramReady() const { return revealProgram_.ready(); }
  // Each pass's program with its name, for the check that every pass gives
  // all its uniforms a value.
  std::vector<std::pair<const char*, const gl::ShaderProgram*>> passPrograms() const {
    return {{"mask", &maskProgram_.program()},
            {"alpha floor", &alphaFloorProgram_.program()},
            {"blur", &blurProgram_.program()},
            {"motion", &motionProgram_.program()},
            {"physics signal", &physicsSignalProgram_.program()},
            {"physics", &physicsProgram_.program()},
            {"stabilise", &stabProgram_.program()},
            {"reveal", &revealProgram_.program()},
            {"figure cells", &figureReach_.cellsProgram()},
            {"figure reach", &figureReach_.reachProgram()}};
  }
  bool revealProgramFailed() const { return revealFailed_; }
  double lastClockTime() const { return clock_.lastTime(); }

 private:
  enum class ProgramsState { None, Started, Ready, Failed };
  // The programs every frame draws with, as init starts them.
  std::vector<FieldProgram*> framePrograms();
  void releaseFramePrograms(ProgramsState state);
  void releaseFieldTargets();
  bool createFieldTargets(int fieldHeight);
  bool ensureStabilisationTargets(int width, int height);
  bool ensureRevealResources();
  void stabilisationPass(const gl::FrameInput& host, float amin);
  void revealPass(const FieldParams& params);
  void maskPass(const gl::FrameInput& input, const gl::FrameInput& host, float maskMode, float lumaKey);
  void alphaFloorPass();
  // Across into the blur scratch, then down into the mask field, smoothed
  // over time at `amin` against its newest member.
  void blurAndSmoothPasses(float amin);
  void motionPass(const gl::FrameInput& input, const gl::FrameInput& host,
                  const FieldParams& params);
  void physicsPass(float inertia);

  const gl::Quad* quad_ = nullptr;
  bool frameworkMotion_ = false;
  bool motionReveal_ = false;

  MaskProgram maskProgram_;
  AlphaFloorProgram alphaFloorProgram_;
  BlurProgram blurProgram_;
  MotionProgram motionProgram_;
  PhysicsSignalProgram physicsSignalProgram_;
  PhysicsProgram physicsProgram_;
  StabiliseProgram stabProgram_;
  ProgramsState programsState_ = ProgramsState::None;
  RevealProgram revealProgram_;  // compiled on the first reveal request
  FigureReach figureReach_;      // its programs compiled on the first stabilised frame
  bool revealFailed_ = false;

  // Field target set, 480 x fieldHeight_.
  gl::RenderTarget maskWork_;
  gl::RenderTarget blurScratch_;
  TargetPair mask_;
  TargetPair motion_;
  TargetPair phys_;
  TargetPair spring_;
  // The per-texel signal gradient and time difference the physics window reads,
  // (480 + 2 x kSignalMargin) x (fieldHeight + 2 x kSignalMargin), GL_RGBA32F.
  gl::RenderTarget signal_;
  // The alpha floor: per block of field texels, then for the whole frame (1 x 1).
  gl::RenderTarget alphaBlocks_;
  gl::RenderTarget alphaFloor_;
  gl::GlBuffer floorCopy_;
  gl::GlSync floorFence_;
  // physicsDraw_[i] writes spring member i (colour 0) and physics member i (colour 1).
  gl::GlFramebuffer physicsDraw_[2];
  int fieldHeight_ = 0;  // remembered only once the whole set was made
  int maskWarm_ = 2;
  int motionWarm_ = 0;
  bool motionStale_ = false;  // a frame skipped the motion pass: the history is old
  int physWarm_ = 0;
  analysis::FrameClock clock_;

  // Input-texture space, W x H.
  TargetPair stab_;
  TargetPair reveal_;
  int stabWidth_ = 0;
  int stabHeight_ = 0;
  int stabWarm_ = 2;
  int revealWarm_ = 2;
  bool stabActive_ = false;
  bool revealActive_ = false;
};

}  // namespace zv
