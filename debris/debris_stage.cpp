#include "debris/debris_stage.h"

#include <algorithm>
#include <cmath>

#include "gl/scoped_bindings.h"
#include "zv_glsl.h"

namespace zv {
namespace {

// Binds a texture for the life of the pass; see ScopedTextureBinding.
using Unit = gl::ScopedTextureBinding;

// The composite's passes read the four state textures on units 2..5.
constexpr int kStateUnit = 2;
void setStateUnits(const gl::ShaderProgram& p) {
  p.setInt("s0Tex", kStateUnit);
  p.setInt("s1Tex", kStateUnit + 1);
  p.setInt("s2Tex", kStateUnit + 2);
  p.setInt("s3Tex", kStateUnit + 3);
}

}  // namespace

bool DebrisStage::programsReady() const {
  return simulate_.ready() && composite_.ready() && atlas_.ready() && reach_.ready() &&
         cull_.ready() && fill_.ready();
}

bool DebrisStage::ready() const { return pair_.exists(); }

bool DebrisStage::compilePrograms() {
  if (programsReady()) return true;
  if (failed_) return false;
  if (simulate_.build(glsl::gl_pass_vert, glsl::debris_simulate_frag) &&
      composite_.build(glsl::debris_tile_vert, glsl::debris_composite_frag) &&
      atlas_.build(glsl::gl_pass_vert, glsl::debris_atlas_frag) &&
      reach_.build(glsl::gl_pass_vert, glsl::debris_reach_frag) &&
      cull_.build(glsl::gl_pass_vert, glsl::debris_cull_frag) &&
      fill_.build(glsl::gl_pass_vert, glsl::debris_fill_frag))
    return true;
  releasePrograms();
  failed_ = true;
  return false;
}

bool DebrisStage::prepare(int width, int height, gl::PoolHandle& fxTarget) {
  if (width <= 0 || height <= 0) return false;
  if (!compilePrograms()) return false;
  if (!gl::poolAcquire(fxTarget, width, height)) return false;
  if (!ready() && !pair_.create()) return false;
  width_ = width;
  height_ = height;
  return true;
}

void DebrisStage::releasePrograms() {
  simulate_.release();
  composite_.release();
  atlas_.release();
  reach_.release();
  cull_.release();
  fill_.release();
}

void DebrisStage::release() {
  releasePrograms();
  failed_ = false;
  pair_.release();
  reachTarget_.release();
  tiles_.release();
  width_ = height_ = 0;
}

void DebrisStage::advance(float dt) {
  ptime_ = std::fmod(ptime_ + dt, kDebrisClockPeriod);
  ++counter_;
}

void DebrisStage::setMaterial(const gl::ShaderProgram& p, const DebrisMaterial& row,
                              float collide) const {
  p.setFloat("mG", row.mG);
  p.setFloat("mTau", row.mTau);
  p.setFloat("mInherit", row.mInherit);
  p.setFloat("mPop", row.mPop);
  p.setFloat("mSpin", row.mSpin);
  p.setFloat("mFlutA", row.mFlutA);
  p.setFloat("mFlutW", row.mFlutW);
  p.setFloat("mStretch", row.mStretch);
  p.setFloat("mExpand", row.mExpand);
  p.setFloat("mTwinkle", row.mTwinkle);
  p.setFloat("mAdditive", row.mAdditive);
  p.setFloat("mLife", row.mLife);
  p.setFloat("mSizeMin", row.mSizeMin);
  p.setFloat("mSizeMax", row.mSizeMax);
  p.setFloat("mSpawn", row.mSpawn);
  p.setFloat("mDrip", row.mDrip);
  p.setFloat("mQuant", row.mQuant);
  p.setFloat("mTurb", row.mTurb);
  p.setInt("mShape", row.mShape);
  p.setFloat("mSizeBy", row.mSizeBy);
  p.setFloat("mRest", row.mRest);
  p.setFloat("mFric", row.mFric);
  p.setFloat("mCollide", row.mCollide * collide);
}

void DebrisStage::simulate(const DebrisFrame& frame, GLuint fxTexture, const gl::Quad& quad) {
  const DebrisMaterial& row = kDebrisMaterials[std::clamp(frame.materialRow, 0, kDebrisMaterialCount - 1)];
  const GLuint motion = frame.useMotion ? frame.motionField : frame.maskField;
  Unit u0(0, fxTexture);
  Unit u1(1, state(0).texture());
  Unit u2(2, state(1).texture());
  Unit u3(3, state(2).texture());
  Unit u4(4, frame.physField);
  Unit u5(5, frame.maskField);
  Unit u6(6, motion);
  Unit u7(7, state(3).texture());
  gl::ScopedProgramBinding use(simulate_.id());
  const gl::ShaderProgram& p = simulate_;
  p.setInt("fxTex", 0);
  p.setInt("s0Tex", 1);
  p.setInt("s1Tex", 2);
  p.setInt("s2Tex", 3);
  p.setInt("physTex", 4);
  p.setInt("fieldTex", 5);
  p.setInt("motionTex", 6);
  p.setInt("s3Tex", 7);
  p.setFloat("useMotion", frame.useMotion ? 1.f : 0.f);
  p.setFloat("dt", frame.dt);
  p.setFloat("amount", frame.amount);
  p.setFloat("inertia", frame.inertia);
  p.setFloat("seed", seed());
  p.setFloat("aspect", aspect());
  p.setFloat("mFloor", frame.ground);
  setMaterial(p, row, frame.collide);
  for (int s = 0; s < 4; ++s) {
    gl::ScopedDrawTarget target(nextState(s));
    p.setFloat("stage", float(s));
    quad.draw();
  }
}

void DebrisStage::captureAtlas(GLuint fxTexture, const gl::Quad& quad) {
  Unit u0(0, fxTexture);
  Unit u1(1, atlas().texture());
  Unit u2(2, nextState(0).texture());
  Unit u3(3, nextState(2).texture());
  gl::ScopedProgramBinding use(atlas_.id());
  atlas_.setInt("fxTex", 0);
  atlas_.setInt("prevAtlas", 1);
  atlas_.setInt("s0Tex", 2);
  atlas_.setInt("s2Tex", 3);
  atlas_.setFloat("aspect", aspect());
  gl::ScopedDrawTarget target(pair_.next().atlas);
  quad.draw();
}

bool DebrisStage::ensureCullTargets(int viewportWidth, int viewportHeight) {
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
  const DebrisMaterial& row =
      kDebrisMaterials[std::clamp(frame.materialRow, 0, kDebrisMaterialCount - 1)];
  const int viewW = frame.viewport[2];
  const int viewH = frame.viewport[3];
  if (viewW <= 0 || viewH <= 0) return;
  const int columns = (viewW + kTileSize - 1) / kTileSize;
  const int rows = (viewH + kTileSize - 1) / kTileSize;
  // Without a tile list the naive loop still gives the same picture.
  if (culled && !ensureCullTargets(viewW, viewH)) culled = false;

  Unit u2(kStateUnit, state(0).texture());
  Unit u3(kStateUnit + 1, state(1).texture());
  Unit u4(kStateUnit + 2, state(2).texture());
  Unit u5(kStateUnit + 3, state(3).texture());
  if (culled) {
    gl::ScopedDrawTarget target(reachTarget_);
    gl::ScopedProgramBinding use(reach_.id());
    setStateUnits(reach_);
    reach_.setFloat("lastDt", frame.dt);
    reach_.setFloat("aspect", aspect());
    setMaterial(reach_, row, frame.collide);
    quad.draw();
  }
  Unit u7(7, culled ? reachTarget_.texture() : 0);
  if (culled) {
    gl::ScopedDrawTarget target(tiles_);
    gl::ScopedProgramBinding use(cull_.id());
    setStateUnits(cull_);
    cull_.setInt("reachTex", 7);
    cull_.setVec2("viewSize", float(viewW), float(viewH));
    cull_.setFloat("tileSize", float(kTileSize));
    cull_.setFloat("aspect", aspect());
    quad.draw();
  }

  Unit u0(0, fxTexture);
  Unit u1(1, atlas().texture());
  Unit u6(6, culled ? tiles_.texture() : 0);
  gl::ScopedViewport vp(frame.viewport[0], frame.viewport[1], viewW, viewH);
  const float originX = float(frame.viewport[0]), originY = float(frame.viewport[1]);
  if (culled) {
    // Tiles without a piece keep this: the composite's own result there.
    gl::ScopedProgramBinding use(fill_.id());
    fill_.setInt("fxTex", 0);
    fill_.setVec2("viewOrigin", originX, originY);
    fill_.setVec2("viewSize", float(viewW), float(viewH));
    quad.draw();
  }
  gl::ScopedProgramBinding use(composite_.id());
  const gl::ShaderProgram& p = composite_;
  p.setInt("fxTex", 0);
  p.setInt("atlasTex", 1);
  setStateUnits(p);
  p.setInt("tileTex", 6);
  p.setInt("reachTex", 7);
  p.setInt("culled", culled ? 1 : 0);
  p.setInt("onlyListed", culled ? 1 : 0);  // tile.vert: empty tiles keep the fill's result
  p.setVec2("viewOrigin", originX, originY);
  p.setVec2("viewSize", float(viewW), float(viewH));
  p.setFloat("tileSize", float(kTileSize));
  p.setFloat("lastDt", frame.dt);
  p.setFloat("aspect", aspect());
  p.setFloat("ptime", ptime_);
  setMaterial(p, row, frame.collide);
  quad.drawInstanced(columns * rows);
}

void DebrisStage::run(const DebrisFrame& frame, const gl::RenderTarget& fx, const gl::Quad& quad) {
  advance(frame.dt);
  simulate(frame, fx.texture(), quad);
  captureAtlas(fx.texture(), quad);
  flip();
  composite(frame, fx.texture(), quad, true);
}

}  // namespace zv
