/*
 * Runs the debris effect for a frame. prepare() gets programs, the effect target and the state
 * pair ready and records the render size; run() then advances the clock, simulates from the
 * current set into the next, captures the atlas, flips the pair and composites from what has
 * become the current set. Steps before the flip write next(), and the composite reads current(),
 * so their order matters. The aspect comes from the size given to prepare(), while the tile grid
 * comes from the frame's viewport.
 */
#include "debris/debris_stage.h"

#include <algorithm>
#include <cmath>

#include "gl/scoped_bindings.h"

namespace zv {
namespace {

// Binds a texture for the life of the pass; see ScopedTextureBinding.
using Unit = gl::ScopedTextureBinding;
using debris_unit::kState;

// Clamping keeps the table lookup in bounds, as debrisMaterial() doesn't check its index: -1 gives
// row 0 and 12 gives row 9.
const DebrisMaterial& materialRow(const DebrisFrame& frame) {
  return debrisMaterial(std::clamp(frame.materialRow, 0, kDebrisMaterialCount - 1));
}

}  // namespace

// Tells whether the state targets exist; it says nothing of the programs, which programsReady()
// covers.
bool DebrisStage::ready() const { return pair_.exists(); }

// A failed build is remembered in failed_, so a broken shader isn't compiled again on every frame;
// release() clears the flag and allows another try.
bool DebrisStage::compilePrograms() {
  if (programs_.ready()) return true;
  if (failed_) return false;
  if (programs_.build()) return true;
  failed_ = true;
  return false;
}

bool DebrisStage::prepare(int width, int height, gl::PoolHandle& fxTarget) {
  if (width <= 0 || height <= 0) return false;
  if (!compilePrograms()) return false;
  if (!gl::poolAcquire(fxTarget, width, height)) return false;
  // Existing targets are kept, so live pieces carry on through a resize; their sizes don't depend
  // on the render size.
  if (!ready() && !pair_.create()) return false;
  // Stored once everything has succeeded, so a failed call leaves the former size and aspect in
  // place.
  width_ = width;
  height_ = height;
  return true;
}

void DebrisStage::release() {
  programs_.release();
  failed_ = false;
  pair_.release();
  reachTarget_.release();
  tiles_.release();
  width_ = height_ = 0;
}

void DebrisStage::advance(float dt) {
  // Folds the clock while keeping the remainder: 4095.5 + 1 becomes 0.5.
  ptime_ = std::fmod(ptime_ + dt, kDebrisClockPeriod);
  ++counter_;
}

void DebrisStage::simulate(const DebrisFrame& frame, GLuint fxTexture, const gl::Quad& quad) {
  // Without motion history the mask field stands in on that unit, and useMotion goes out as 0.
  const GLuint motion = frame.useMotion ? frame.motionField : frame.maskField;
  Unit fx(debris_unit::kFx, fxTexture);
  Unit s0(kState, state(0).texture());
  Unit s1(kState + 1, state(1).texture());
  Unit s2(kState + 2, state(2).texture());
  Unit s3(kState + 3, state(3).texture());
  Unit phys(debris_unit::kPhys, frame.physField);
  Unit mask(debris_unit::kMask, frame.maskField);
  Unit motionHistory(debris_unit::kMotion, motion);
  const SimulatePass& pass = programs_.simulate;
  const gl::ShaderProgram& p = pass.program();
  gl::ScopedProgramBinding use(p.id());
  p.set(pass.useMotion, frame.useMotion ? 1.f : 0.f);
  p.set(pass.dt, frame.dt);
  p.set(pass.amount, frame.amount);
  p.set(pass.inertia, frame.inertia);
  // Derived from the frame counter, so advance() has to come first for a fresh value; all four
  // draws share it and so work from the same seed.
  p.set(pass.seed, seed());
  p.set(pass.aspect, aspect());
  p.set(pass.floor, frame.ground);
  pass.material.send(p, materialRow(frame), frame.collide);
  // The draws differ in `stage` and target alone. They read the current set and write the next, so
  // no draw samples a texture it is writing or sees a state already updated.
  for (int s = 0; s < DebrisTargets::kStateCount; ++s) {
    gl::ScopedDrawTarget target(nextState(s));
    p.set(pass.stage, float(s));
    quad.draw();
  }
}

void DebrisStage::captureAtlas(GLuint fxTexture, const gl::Quad& quad) {
  // The next atlas from the current one and the states just written.
  Unit fx(debris_unit::kFx, fxTexture);
  Unit current(debris_unit::kAtlas, atlas().texture());
  // Reads the next set's states but the current set's atlas, so this must run after simulate() and
  // before flip().
  Unit s0(kState, nextState(0).texture());
  Unit s2(kState + 2, nextState(2).texture());
  const AtlasPass& pass = programs_.atlas;
  gl::ScopedProgramBinding use(pass.id());
  pass.program().set(pass.aspect, aspect());
  gl::ScopedDrawTarget target(pair_.next().atlas);
  quad.draw();
}

// Sizes are rounded up so a partial tile at the edge still counts: a 1920 x 1080 viewport gives 60
// x 34 tiles, and a tile texture of 60 x 68 with the shadow marks.
bool DebrisStage::ensureCullTargets(int viewportWidth, int viewportHeight) {
  // Its size hangs on the piece count alone, so it is made once and survives viewport changes.
  if (!reachTarget_.exists() && !reachTarget_.create(kDebrisPieces, 1, GL_RGBA32F)) return false;
  const int w = (viewportWidth + kTileSize - 1) / kTileSize;
  const int h = (viewportHeight + kTileSize - 1) / kTileSize;
  // Each tile's list, and above them the shadow marks: see cull.frag.
  if (tiles_.exists() && tiles_.width() == w && tiles_.height() == 2 * h) return true;
  tiles_.release();
  return tiles_.create(w, 2 * h, GL_RGBA32F);
}

void DebrisStage::composite(const DebrisFrame& frame, GLuint fxTexture, const gl::Quad& quad,
                            bool culled) {
  const DebrisMaterial& row = materialRow(frame);
  const int viewW = frame.viewport[2];
  const int viewH = frame.viewport[3];
  if (viewW <= 0 || viewH <= 0) return;
  // Same rounding as in ensureCullTargets(), so the instances drawn match the tiles listed.
  const int columns = (viewW + kTileSize - 1) / kTileSize;
  const int rows = (viewH + kTileSize - 1) / kTileSize;
  // Without a tile list the naive loop still gives the same picture.
  if (culled && !ensureCullTargets(viewW, viewH)) culled = false;

  Unit s0(kState, state(0).texture());
  Unit s1(kState + 1, state(1).texture());
  Unit s2(kState + 2, state(2).texture());
  Unit s3(kState + 3, state(3).texture());
  if (culled) {
    const ReachPass& pass = programs_.reach;
    // Target and program are scoped to this block, so the off-screen pass is over before its
    // result is bound for sampling below.
    gl::ScopedDrawTarget target(reachTarget_);
    gl::ScopedProgramBinding use(pass.id());
    pass.program().set(pass.lastDt, frame.dt);
    pass.program().set(pass.aspect, aspect());
    pass.material.send(pass.program(), row, frame.collide);
    quad.draw();
  }
  // Bound outside the blocks because both the cull pass and the composite sample it.
  Unit reach(debris_unit::kReach, culled ? reachTarget_.texture() : 0);
  if (culled) {
    const CullPass& pass = programs_.cull;
    gl::ScopedDrawTarget target(tiles_);
    gl::ScopedProgramBinding use(pass.id());
    pass.program().set(pass.viewSize, float(viewW), float(viewH));
    pass.program().set(pass.tileSize, float(kTileSize));
    pass.program().set(pass.aspect, aspect());
    quad.draw();
  }

  Unit fx(debris_unit::kFx, fxTexture);
  Unit currentAtlas(debris_unit::kAtlas, atlas().texture());
  Unit tiles(debris_unit::kTiles, culled ? tiles_.texture() : 0);
  // Set after the off-screen passes, for the draws that go to the caller's frame buffer.
  gl::ScopedViewport vp(frame.viewport[0], frame.viewport[1], viewW, viewH);
  const float originX = float(frame.viewport[0]), originY = float(frame.viewport[1]);
  if (culled) {
    // Tiles without a piece keep this: the composite's own result there.
    const FillPass& pass = programs_.fill;
    gl::ScopedProgramBinding use(pass.id());
    pass.program().set(pass.viewOrigin, originX, originY);
    pass.program().set(pass.viewSize, float(viewW), float(viewH));
    quad.draw();
  }
  const CompositePass& pass = programs_.composite;
  const gl::ShaderProgram& p = pass.program();
  gl::ScopedProgramBinding use(p.id());
  p.set(pass.culled, culled ? 1 : 0);
  p.set(pass.onlyListed, culled ? 1 : 0);  // tile.vert: empty tiles keep the fill's result
  p.set(pass.viewOrigin, originX, originY);
  p.set(pass.viewSize, float(viewW), float(viewH));
  p.set(pass.tileSize, float(kTileSize));
  p.set(pass.lastDt, frame.dt);
  p.set(pass.aspect, aspect());
  p.set(pass.ptime, ptime_);
  pass.material.send(p, row, frame.collide);
  // The naive path draws the same grid, 2040 instances at 1920 x 1080; `culled` and `onlyListed`
  // make the difference.
  quad.drawInstanced(columns * rows);
}

void DebrisStage::run(const DebrisFrame& frame, const gl::RenderTarget& fx, const gl::Quad& quad) {
  // Comes first because simulate() takes its seed from the new counter.
  advance(frame.dt);
  simulate(frame, fx.texture(), quad);
  captureAtlas(fx.texture(), quad);
  flip();
  composite(frame, fx.texture(), quad, true);
}

}  // namespace zv
