#include "fields/analysis_fields.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "gl/scoped_bindings.h"
#include "zv_glsl.h"

namespace zv {
namespace {

constexpr GLenum kFieldFormat = GL_RGBA16F;
constexpr GLenum kStabFormat = GL_RGBA8;

int clampedSize(unsigned size) {
  return static_cast<int>(std::clamp<unsigned>(size, 1u, static_cast<unsigned>(INT_MAX)));
}

float warmFlag(int counter) { return counter <= 0 ? 1.f : 0.f; }
void countDown(int& counter) {
  if (counter > 0) --counter;
}

bool build(gl::ShaderProgram& program, const char* fragment, std::string* error) {
  return program.build(glsl::gl_pass_vert, fragment, error);
}

// One frame buffer writing two targets of equal size at once, colour 0 and colour 1.
bool makePhysicsDraw(gl::GlFramebuffer& fbo, const gl::RenderTarget& first,
                     const gl::RenderTarget& second) {
  GLuint name = 0;
  glGenFramebuffers(1, &name);
  fbo.reset(name);
  if (!fbo) return false;
  gl::ScopedFramebufferBinding bind(fbo.get());
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, first.texture(), 0);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, second.texture(), 0);
  const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
  glDrawBuffers(2, buffers);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    fbo.reset();
    return false;
  }
  return true;
}

}  // namespace

// ---- GL lifecycle ----

bool AnalysisFields::init(const gl::Quad& quad, bool frameworkMotion, bool motionReveal,
                          std::string* error) {
  quad_ = &quad;
  frameworkMotion_ = frameworkMotion;
  motionReveal_ = motionReveal;
  const bool ok = build(maskProgram_, glsl::fields_mask_frag, error) &&
                  build(blurProgram_, glsl::fields_blur_frag, error) &&
                  (!frameworkMotion || build(motionProgram_, glsl::fields_motion_frag, error)) &&
                  build(physicsSignalProgram_, glsl::fields_physics_signal_frag, error) &&
                  build(physicsProgram_, glsl::fields_physics_frag, error) &&
                  build(stabProgram_, glsl::fields_stabilise_frag, error) &&
                  build(smoothProgram_, glsl::fields_smooth_frag, error);
  if (!ok) {
    maskProgram_.release();
    blurProgram_.release();
    motionProgram_.release();
    physicsSignalProgram_.release();
    physicsProgram_.release();
    stabProgram_.release();
    smoothProgram_.release();
  }
  return ok;
}

void AnalysisFields::release() {
  // Moving a fresh object in deletes every GL object held and resets all state.
  *this = AnalysisFields();
}

// ---- field target set ----

void AnalysisFields::releaseFieldTargets() {
  maskWork_.release();
  blurScratch_.release();
  mask_.release();
  motion_.release();
  phys_.release();
  spring_.release();
  signal_.release();
  physicsDraw_[0].reset();
  physicsDraw_[1].reset();
  fieldHeight_ = 0;
}

bool AnalysisFields::createFieldTargets(int h) {
  const int w = analysis::kFieldWidth;
  if (!maskWork_.create(w, h, kFieldFormat)) return false;
  if (!blurScratch_.create(w, h, kFieldFormat)) return false;
  if (!mask_.member[0].create(w, h, kFieldFormat)) return false;
  if (!mask_.member[1].create(w, h, kFieldFormat)) return false;
  maskWarm_ = 2;
  if (frameworkMotion_) {
    if (!motion_.member[0].create(w, h, kFieldFormat)) return false;
    if (!motion_.member[1].create(w, h, kFieldFormat)) return false;
    motionWarm_ = 2;
  }
  if (!phys_.member[0].create(w, h, kFieldFormat)) return false;
  if (!spring_.member[0].create(w, h, kFieldFormat)) return false;
  if (!phys_.member[1].create(w, h, kFieldFormat)) return false;
  if (!spring_.member[1].create(w, h, kFieldFormat)) return false;
  if (!signal_.create(w + 2 * kSignalMargin, h + 2 * kSignalMargin, GL_RGBA32F)) return false;
  for (int i = 0; i < 2; ++i)
    if (!makePhysicsDraw(physicsDraw_[i], spring_.member[i], phys_.member[i])) return false;
  // The physics and spring pairs share one index; keep them in step.
  spring_.newest = phys_.newest;
  physWarm_ = 2;
  clock_.reset();
  return true;
}

bool AnalysisFields::ensureFieldTargets(int h) {
  if (fieldHeight_ == h && h > 0 && maskWork_.exists() && blurScratch_.exists()) return true;
  releaseFieldTargets();
  if (!createFieldTargets(h)) {
    releaseFieldTargets();
    return false;
  }
  fieldHeight_ = h;
  return true;
}

// ---- stage "stab" ----

bool AnalysisFields::ensureStabilisationTargets(int w, int h) {
  if (w == stabWidth_ && h == stabHeight_ && stab_.bothExist()) return true;
  stab_.release();
  reveal_.release();
  stabWidth_ = stabHeight_ = 0;
  stabWarm_ = 2;
  revealWarm_ = 2;
  if (!stab_.member[0].create(w, h, kStabFormat) ||
      !stab_.member[1].create(w, h, kStabFormat)) {
    stab_.release();
    return false;
  }
  stabWidth_ = w;
  stabHeight_ = h;
  return true;
}

bool AnalysisFields::ensureRevealResources() {
  if (!revealProgram_.ready() && !revealFailed_) {
    if (!build(revealProgram_, glsl::fields_reveal_frag, nullptr)) revealFailed_ = true;
  }
  if (!revealProgram_.ready()) return false;
  if (!reveal_.member[0].exists()) {
    if (!reveal_.member[0].create(stabWidth_, stabHeight_, kStabFormat) ||
        !reveal_.member[1].create(stabWidth_, stabHeight_, kStabFormat)) {
      reveal_.release();
      return false;
    }
    revealWarm_ = 2;
  }
  return reveal_.bothExist();
}

gl::FrameInput AnalysisFields::runStabStage(const gl::FrameInput& host, const FieldParams& params,
                                            float renderScale, int renderWidth, int renderHeight) {
  if (!quad_ || !stabProgram_.ready()) return host;
  const bool revealRequested =
      motionReveal_ && params.motionMode > 0.5f && params.motion > 0.001f;
  if (!((params.person && params.edgeSmooth > 0.001f) || revealRequested)) {
    stabActive_ = false;
    revealActive_ = false;
    return host;
  }
  // Needed again after a pause: the kept history is stale.
  if (!stabActive_) {
    stabWarm_ = 2;
    revealWarm_ = 2;
  }
  if (revealRequested && !revealActive_) revealWarm_ = 2;
  stabActive_ = true;
  revealActive_ = revealRequested;

  int w = clampedSize(host.hardwareWidth);
  int h = clampedSize(host.hardwareHeight);
  if (renderScale < 0.999f) {
    w = std::min(w, std::max(1, renderWidth));
    h = std::min(h, std::max(1, renderHeight));
  }
  if (!ensureStabilisationTargets(w, h)) return host;

  const bool revealReady = revealRequested && ensureRevealResources();

  stabilisationPass(host, analysis::smoothingRate(params.edgeSmooth, clock_.dt()));
  if (revealReady) revealPass(params);

  gl::FrameInput stabilised = host;
  stabilised.texture = stab_.newestTarget().texture();
  return stabilised;
}

void AnalysisFields::stabilisationPass(const gl::FrameInput& host, float amin) {
  gl::RenderTarget& target = stab_.writeTarget();
  {
    gl::ScopedDrawTarget draw(target);
    gl::ScopedProgramBinding program(stabProgram_.id());
    gl::ScopedTextureBinding input(0, host.texture);
    gl::ScopedTextureBinding prev(1, stab_.newestTarget().texture());
    stabProgram_.setInt("inputTexture", 0);
    stabProgram_.setInt("prevTex", 1);
    const float hw = float(std::max(1u, host.hardwareWidth));
    const float hh = float(std::max(1u, host.hardwareHeight));
    stabProgram_.setVec2("sampleMax", (float(std::max(1u, host.width)) - 0.5f) / hw,
                         (float(std::max(1u, host.height)) - 0.5f) / hh);
    stabProgram_.setFloat("amin", amin);
    stabProgram_.setFloat("warm", warmFlag(stabWarm_));
    quad_->draw();
  }
  stab_.flip();
  countDown(stabWarm_);
}

void AnalysisFields::revealPass(const FieldParams& params) {
  const float sens = params.revealSens;
  const float decay = analysis::retentionPerFrame(params.revealDecay, clock_.dt());
  gl::RenderTarget& target = reveal_.writeTarget();
  {
    gl::ScopedDrawTarget draw(target);
    gl::ScopedProgramBinding program(revealProgram_.id());
    gl::ScopedTextureBinding cur(0, stab_.newestTarget().texture());
    gl::ScopedTextureBinding prev(1, stab_.olderTarget().texture());
    gl::ScopedTextureBinding hist(2, reveal_.newestTarget().texture());
    revealProgram_.setInt("curTex", 0);
    revealProgram_.setInt("prevTex", 1);
    revealProgram_.setInt("histTex", 2);
    revealProgram_.setVec2("texel", 1.f / float(stabWidth_), 1.f / float(stabHeight_));
    revealProgram_.setFloat("thr", analysis::revealThreshold(sens));
    revealProgram_.setFloat("decay", decay);
    // The stabilisation counter as this frame's pass left it.
    revealProgram_.setFloat("warm", revealWarm_ <= 0 && stabWarm_ <= 0 ? 1.f : 0.f);
    quad_->draw();
  }
  reveal_.flip();
  countDown(revealWarm_);
}

// ---- stage "fields" ----

void AnalysisFields::runFieldsStage(const gl::FrameInput& frameInput, const gl::FrameInput& host,
                                    const FieldParams& params, double hostTime) {
  if (!quad_ || fieldHeight_ <= 0 || !maskProgram_.ready()) return;
  const float maskMode = params.maskMode, lumaKey = params.lumaKey;
  maskPass(frameInput, host, std::isfinite(maskMode) ? std::clamp(maskMode, 0.f, 2.f) : 0.f,
           std::isfinite(lumaKey) ? std::clamp(lumaKey, 0.f, 1.f) : 0.12f);
  blurPass(maskWork_, blurScratch_, analysis::kFieldTexelX, 0.f, 0.f);
  blurPass(blurScratch_, maskWork_, 0.f, fieldTexelY(), 1.f);
  // The clock still holds the previous frame's interval here.
  smoothingPass(analysis::smoothingRate(params.edgeSmooth, clock_.dt()));
  if (frameworkMotion_ && motionProgram_.ready() && motion_.bothExist())
    motionPass(frameInput, host, params);
  clock_.advance(hostTime);
  physicsPass(params.inertia);
}

void AnalysisFields::maskPass(const gl::FrameInput& input, const gl::FrameInput& host, float maskMode,
                              float lumaKey) {
  gl::ScopedDrawTarget draw(maskWork_);
  gl::ScopedProgramBinding program(maskProgram_.id());
  gl::ScopedTextureBinding tex(0, input.texture);
  maskProgram_.setInt("inputTexture", 0);
  maskProgram_.setVec2("maxUV", host.maxU(), host.maxV());
  maskProgram_.setVec2("fieldTexel", analysis::kFieldTexelX, fieldTexelY());
  maskProgram_.setFloat("maskMode", maskMode);
  maskProgram_.setFloat("lumaKey", lumaKey);
  quad_->draw();
}

void AnalysisFields::blurPass(const gl::RenderTarget& src, const gl::RenderTarget& dst, float dirX,
                              float dirY, float passIndex) {
  gl::ScopedDrawTarget draw(dst);
  gl::ScopedProgramBinding program(blurProgram_.id());
  gl::ScopedTextureBinding tex(0, src.texture());
  blurProgram_.setInt("src", 0);
  blurProgram_.setVec2("dir", dirX, dirY);
  blurProgram_.setFloat("passIndex", passIndex);
  quad_->draw();
}

void AnalysisFields::smoothingPass(float amin) {
  {
    gl::ScopedDrawTarget draw(mask_.writeTarget());
    gl::ScopedProgramBinding program(smoothProgram_.id());
    gl::ScopedTextureBinding cur(0, maskWork_.texture());
    gl::ScopedTextureBinding prev(1, mask_.newestTarget().texture());
    smoothProgram_.setInt("curTex", 0);
    smoothProgram_.setInt("prevTex", 1);
    smoothProgram_.setFloat("amin", amin);
    smoothProgram_.setFloat("warm", warmFlag(maskWarm_));
    quad_->draw();
  }
  mask_.flip();
  countDown(maskWarm_);
}

void AnalysisFields::motionPass(const gl::FrameInput& input, const gl::FrameInput& host,
                                const FieldParams& params) {
  const float sens = params.motionSens;
  const float decay = analysis::retentionPerFrame(params.motionDecay, clock_.dt());
  {
    gl::ScopedDrawTarget draw(motion_.writeTarget());
    gl::ScopedProgramBinding program(motionProgram_.id());
    gl::ScopedTextureBinding tex(0, input.texture);
    gl::ScopedTextureBinding prev(1, motion_.newestTarget().texture());
    motionProgram_.setInt("inputTexture", 0);
    motionProgram_.setInt("prevTex", 1);
    motionProgram_.setVec2("maxUV", host.maxU(), host.maxV());
    motionProgram_.setVec2("fieldTexel", analysis::kFieldTexelX, fieldTexelY());
    motionProgram_.setFloat("sens", sens);
    motionProgram_.setFloat("decay", decay);
    motionProgram_.setFloat("warm", warmFlag(motionWarm_));
    quad_->draw();
  }
  motion_.flip();
  countDown(motionWarm_);
}

void AnalysisFields::physicsPass(float inertia) {
  const int h = fieldHeight_;
  const int w = analysis::kFieldWidth;
  {
    // Signal gradient and time difference once per texel, margin included.
    gl::ScopedDrawTarget draw(signal_);
    gl::ScopedProgramBinding program(physicsSignalProgram_.id());
    gl::ScopedTextureBinding field(0, mask_.newestTarget().texture());
    gl::ScopedTextureBinding spring(1, spring_.newestTarget().texture());
    physicsSignalProgram_.setInt("fieldTex", 0);
    physicsSignalProgram_.setInt("physVTex", 1);
    physicsSignalProgram_.setVec2("fieldTexel", analysis::kFieldTexelX, fieldTexelY());
    physicsSignalProgram_.setFloat("dt", clock_.dt());
    physicsSignalProgram_.setInt("pad", kSignalMargin);
    quad_->draw();
  }
  {
    // One draw writes the spring and the physics member that are not the newest,
    // reading the members that were newest before it.
    gl::ScopedFramebufferBinding target(physicsDraw_[1 - phys_.newest].get());
    gl::ScopedViewport viewport(0, 0, w, h);
    gl::ScopedProgramBinding program(physicsProgram_.id());
    gl::ScopedTextureBinding field(0, mask_.newestTarget().texture());
    gl::ScopedTextureBinding phys(1, phys_.newestTarget().texture());
    gl::ScopedTextureBinding spring(2, spring_.newestTarget().texture());
    gl::ScopedTextureBinding signal(3, signal_.texture());
    physicsProgram_.setInt("fieldTex", 0);
    physicsProgram_.setInt("physTex", 1);
    physicsProgram_.setInt("physVTex", 2);
    physicsProgram_.setInt("signalTex", 3);
    physicsProgram_.setVec2("fieldTexel", analysis::kFieldTexelX, fieldTexelY());
    const float sw = float(w + 2 * kSignalMargin), sh = float(h + 2 * kSignalMargin);
    physicsProgram_.setVec2("signalScale", float(w) / sw, float(h) / sh);
    physicsProgram_.setVec2("signalOffset", float(kSignalMargin) / sw, float(kSignalMargin) / sh);
    physicsProgram_.setFloat("dt", clock_.dt());
    physicsProgram_.setFloat("warm", warmFlag(physWarm_));
    physicsProgram_.setFloat("inertia", inertia);
    quad_->draw();
  }
  phys_.flip();
  spring_.flip();
  countDown(physWarm_);
}

}  // namespace zv
