/*
 * Runs two per-frame stages of GL passes. runStabStage smooths the host picture over time and can
 * keep a motion reveal beside it; runFieldsStage draws a mask at field size, takes its alpha
 * floor, blurs and smooths it, optionally tracks motion, then steps the spring and physics fields.
 * History sits in pairs of targets: a pass reads the newest member, writes the other and flips.
 * Warm counters tell the shaders when that history can be used. init starts the programs and
 * finishPrograms completes them, and ensureFieldTargets must have succeeded before the fields
 * stage draws anything.
 */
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
  // A size of 0 becomes 1, and sizes above INT_MAX are cut so that the cast cannot turn negative.
  return static_cast<int>(std::clamp<unsigned>(size, 1u, static_cast<unsigned>(INT_MAX)));
}

// A counter set to 2 gives 0 for two passes and 1 from the third on, when both members of a pair
// have been written.
float warmFlag(int counter) { return counter <= 0 ? 1.f : 0.f; }
void countDown(int& counter) {
  if (counter > 0) --counter;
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
  // Draw buffers are state of the framebuffer object, so setting them once here holds for every
  // later bind.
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
  // Both flags must be stored before the loop below, because framePrograms reads frameworkMotion_
  // to decide which programs belong to the set.
  frameworkMotion_ = frameworkMotion;
  motionReveal_ = motionReveal;
  programsState_ = ProgramsState::Started;
  for (FieldProgram* program : framePrograms())
    if (!program->start(error)) {
      // One failing program releases the whole set, and the Failed state makes finishPrograms
      // return false without another attempt.
      releaseFramePrograms(ProgramsState::Failed);
      return false;
    }
  return true;
}

bool AnalysisFields::finishPrograms(std::string* error) {
  // Repeated calls just report the earlier outcome: true once Ready, false after a failure.
  if (programsState_ != ProgramsState::Started) return programsState_ == ProgramsState::Ready;
  for (FieldProgram* program : framePrograms())
    if (!program->finish(error)) {
      releaseFramePrograms(ProgramsState::Failed);
      return false;
    }
  programsState_ = ProgramsState::Ready;
  return true;
}

// The reveal program is left out because ensureRevealResources builds it on first use, so its
// failure does not fail the others.
std::vector<FieldProgram*> AnalysisFields::framePrograms() {
  std::vector<FieldProgram*> programs = {&maskProgram_, &alphaFloorProgram_, &blurProgram_};
  if (frameworkMotion_) programs.push_back(&motionProgram_);
  programs.insert(programs.end(), {&physicsSignalProgram_, &physicsProgram_, &stabProgram_});
  return programs;
}

void AnalysisFields::releaseFramePrograms(ProgramsState state) {
  for (FieldProgram* program : framePrograms()) program->release();
  programsState_ = state;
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
  alphaBlocks_.release();
  alphaFloor_.release();
  // These framebuffers have the spring and physics textures attached, so they cannot outlive them.
  physicsDraw_[0].reset();
  physicsDraw_[1].reset();
  // Height 0 makes runFieldsStage return at once and ensureFieldTargets build again.
  fieldHeight_ = 0;
}

// Returns at the first failure with whatever was made so far still held; ensureFieldTargets does
// the releasing.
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
    motionStale_ = false;
  }
  if (!phys_.member[0].create(w, h, kFieldFormat)) return false;
  if (!spring_.member[0].create(w, h, kFieldFormat)) return false;
  if (!phys_.member[1].create(w, h, kFieldFormat)) return false;
  if (!spring_.member[1].create(w, h, kFieldFormat)) return false;
  // The signal target exceeds the field by kSignalMargin texels on each side. Both physics
  // programs are given the same margin, so target size and uniforms must change together.
  if (!signal_.create(w + 2 * kSignalMargin, h + 2 * kSignalMargin, GL_RGBA32F)) return false;
  const int b = kAlphaFloorBlock;
  // Rounds up so that a partly filled block at the edge still gets a texel: with blocks of 8, a
  // height of 100 gives 107 / 8 = 13 rows.
  if (!alphaBlocks_.create((w + b - 1) / b, (h + b - 1) / b, kFieldFormat)) return false;
  if (!alphaFloor_.create(1, 1, kFieldFormat)) return false;
  // Framebuffer i holds spring member i and physics member i, which lets physicsPass pick both
  // targets with one index.
  for (int i = 0; i < 2; ++i)
    if (!makePhysicsDraw(physicsDraw_[i], spring_.member[i], phys_.member[i])) return false;
  // The physics and spring pairs share one index; keep them in step.
  spring_.newest = phys_.newest;
  physWarm_ = 2;
  clock_.reset();
  return true;
}

bool AnalysisFields::ensureFieldTargets(int h) {
  // The width is constant, so the height alone identifies the set. Checking two targets is enough
  // because a failed creation releases all of them.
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
  // The reveal pair has the size of the stabilisation pair, so it goes too; ensureRevealResources
  // makes it again when it is wanted.
  reveal_.release();
  // Cleared before creation so that a failure is not taken for a matching set, and the next call
  // tries again.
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
  // A failed build is remembered and not repeated each frame, whereas failed targets below are
  // tried again on the next call.
  if (!revealProgram_.ready() && !revealFailed_) {
    if (!revealProgram_.build(nullptr)) revealFailed_ = true;
  }
  if (!revealProgram_.ready()) return false;
  if (!reveal_.member[0].exists()) {
    // Uses the stabilisation size, so ensureStabilisationTargets must have succeeded first.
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
  // Comes before every early return, so a frame that never reaches the update below still counts
  // as skipped.
  figureReach_.skipFrame();
  // Whenever the stage cannot or need not run, the caller gets the host picture back unchanged.
  if (!quad_ || !stabProgram_.ready()) return host;
  const bool revealRequested =
      motionReveal_ && params.motionMode > 0.5f && params.motion > 0.001f;
  // A reveal request keeps stabilisation running even without a person or edge smoothing, because
  // revealPass compares the two stabilised frames.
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
  // The reveal can be switched on while stabilisation is already running; then only the reveal
  // history starts over.
  if (revealRequested && !revealActive_) revealWarm_ = 2;
  stabActive_ = true;
  revealActive_ = revealRequested;

  int w = clampedSize(host.hardwareWidth);
  int h = clampedSize(host.hardwareHeight);
  // A reduced render scale can only shrink the targets: a 1920 x 1080 host with a 960 x 540 render
  // size works at 960 x 540. At full scale the render size is ignored.
  if (renderScale < 0.999f) {
    w = std::min(w, std::max(1, renderWidth));
    h = std::min(h, std::max(1, renderHeight));
  }
  if (!ensureStabilisationTargets(w, h)) return host;

  const bool revealReady = revealRequested && ensureRevealResources();

  // The interval used here is the one runFieldsStage last put in the clock. This pass must precede
  // revealPass, which reads the pair after its flip.
  stabilisationPass(host, analysis::smoothingRate(params.edgeSmooth, clock_.dt()));
  if (revealReady) revealPass(params);
  // Only a figure cut out of the picture leaves places with nothing to show.
  if (params.person) figureReach_.update(stab_.newestTarget().texture(), w, h, *quad_);

  // Only the texture is swapped. The size fields still describe the host picture, even when the
  // stabilised target is smaller.
  gl::FrameInput stabilised = host;
  stabilised.texture = stab_.newestTarget().texture();
  return stabilised;
}

void AnalysisFields::stabilisationPass(const gl::FrameInput& host, float amin) {
  // The target is the member not being sampled, since reading a texture while drawing into it is
  // undefined in GL.
  gl::RenderTarget& target = stab_.writeTarget();
  {
    gl::ScopedDrawTarget draw(target);
    gl::ScopedProgramBinding program(stabProgram_.id());
    gl::ScopedTextureBinding input(kPictureUnit, host.texture);
    gl::ScopedTextureBinding prev(kPrevPictureUnit, stab_.newestTarget().texture());
    stabProgram_.set(host, amin, warmFlag(stabWarm_));
    quad_->draw();
  }
  // Flipping after the draw makes this frame the newest; the counter drops afterwards, so the flag
  // sent above covers only earlier passes.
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
    // stabilisationPass has already flipped, so newest is this frame and older is the one before
    // it.
    gl::ScopedTextureBinding cur(kPictureUnit, stab_.newestTarget().texture());
    gl::ScopedTextureBinding prev(kPrevPictureUnit, stab_.olderTarget().texture());
    gl::ScopedTextureBinding hist(kHistoryUnit, reveal_.newestTarget().texture());
    // The stabilisation counter as this frame's pass left it.
    revealProgram_.set(stabWidth_, stabHeight_, analysis::revealThreshold(sens), decay,
                       revealWarm_ <= 0 && stabWarm_ <= 0 ? 1.f : 0.f);
    quad_->draw();
  }
  reveal_.flip();
  countDown(revealWarm_);
}

// ---- stage "fields" ----

void AnalysisFields::runFieldsStage(const gl::FrameInput& frameInput, const gl::FrameInput& host,
                                    const FieldParams& params, double hostTime) {
  // Leaving here also leaves the clock untouched, so a frame without fields does not advance it.
  if (!quad_ || fieldHeight_ <= 0 || !maskProgram_.ready()) return;
  const float maskMode = params.maskMode, lumaKey = params.lumaKey;
  // std::clamp would let NaN through, hence the finite test first: a mask mode of 5 becomes 2, NaN
  // becomes 0, and a NaN luma key becomes 0.12.
  maskPass(frameInput, host, std::isfinite(maskMode) ? std::clamp(maskMode, 0.f, 2.f) : 0.f,
           std::isfinite(lumaKey) ? std::clamp(lumaKey, 0.f, 1.f) : 0.12f);
  // Reads the unblurred mask in maskWork_, so it must follow maskPass.
  alphaFloorPass();
  // The clock still holds the previous frame's interval here.
  blurAndSmoothPasses(analysis::smoothingRate(params.edgeSmooth, clock_.dt()));
  // While motion history is not wanted the pass is skipped and the pair marked stale, so
  // motionPass clears it before its next use.
  if (frameworkMotion_ && motionProgram_.ready() && motion_.bothExist()) {
    if (params.motionHistory)
      motionPass(frameInput, host, params);
    else
      motionStale_ = true;
  }
  // From here on the clock holds this frame's interval, which the physics step uses. Moving this
  // up would change the smoothing and motion rates above.
  clock_.advance(hostTime);
  physicsPass(params.inertia);
}

void AnalysisFields::maskPass(const gl::FrameInput& input, const gl::FrameInput& host, float maskMode,
                              float lumaKey) {
  gl::ScopedDrawTarget draw(maskWork_);
  gl::ScopedProgramBinding program(maskProgram_.id());
  gl::ScopedTextureBinding tex(kPictureUnit, input.texture);
  maskProgram_.set(host, fieldTexelY(), maskMode, lumaKey);
  quad_->draw();
}

// Two gathering draws instead of a read-back: the main pass fetches the one
// texel, so nothing waits on the GPU. The block step reads each field texel
// once; the last step reads one texel per block.
// The floor's gathers take texels in pairs: a block must hold whole pairs.
static_assert(AnalysisFields::kAlphaFloorBlock % 2 == 0, "alpha floor blocks must be even");

void AnalysisFields::alphaFloorPass() {
  gl::ScopedProgramBinding program(alphaFloorProgram_.id());
  {
    gl::ScopedDrawTarget draw(alphaBlocks_);
    gl::ScopedTextureBinding src(kReductionUnit, maskWork_.texture());
    // Each texel of alphaBlocks_ gathers one square block of the mask.
    alphaFloorProgram_.set(kAlphaFloorBlock, kAlphaFloorBlock);
    quad_->draw();
  }
  // The inner scope has ended, so alphaBlocks_ is no longer the draw target when it is read here.
  gl::ScopedDrawTarget draw(alphaFloor_);
  gl::ScopedTextureBinding src(kReductionUnit, alphaBlocks_.texture());
  // The second step treats the whole block image as a single block, which reduces it to the one
  // texel of alphaFloor_.
  alphaFloorProgram_.set(alphaBlocks_.width(), alphaBlocks_.height());
  quad_->draw();
}

// Reads the floor back over several calls without stalling. With no copy under way, a call starts
// one and returns nothing; later calls poll its fence until the value has arrived. The value
// therefore belongs to the moment the copy was started, and the call after it is delivered begins
// a new copy.
std::optional<float> AnalysisFields::pollAlphaFloor() {
  if (!alphaFloor_.exists()) return std::nullopt;
  if (floorFence_) {
    // A zero timeout only polls. The flush bit makes sure the fence reaches the GPU, as an
    // unsubmitted one might never signal.
    const GLenum state = glClientWaitSync(floorFence_.get(), GL_SYNC_FLUSH_COMMANDS_BIT, 0);
    if (state != GL_ALREADY_SIGNALED && state != GL_CONDITION_SATISFIED) return std::nullopt;
    // Dropping the fence is what lets the next call start a fresh copy.
    floorFence_.reset();
    float v = 0.f;
    gl::ScopedPixelPack pack(floorCopy_.get());
    glGetBufferSubData(GL_PIXEL_PACK_BUFFER, 0, sizeof v, &v);
    return v;
  }
  const bool fresh = !floorCopy_;
  if (fresh) floorCopy_.reset(gl::genBuffer());
  // The host's pack settings would move a one-texel copy off the buffer's start.
  gl::ScopedPixelPack pack(floorCopy_.get());
  // Storage is allocated once and reused; no copy can be pending here, because a live fence
  // returns earlier.
  if (fresh) glBufferData(GL_PIXEL_PACK_BUFFER, sizeof(float), nullptr, GL_STREAM_READ);
  GLint prevRead = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prevRead);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, alphaFloor_.framebuffer());
  // With a pack buffer bound, the null pointer means offset 0 in that buffer, so the pixel is
  // copied there and the call need not wait for it.
  glReadPixels(0, 0, 1, 1, GL_RED, GL_FLOAT, nullptr);
  // The fence covers only commands issued before it, so it has to follow the read.
  floorFence_.reset(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(prevRead));
  return std::nullopt;
}

// Blurs in two draws, across into blurScratch_ and then down into the mask pair. Only the second
// draw blends with the previous mask, so only it takes the smoothing rate and the warm flag.
void AnalysisFields::blurAndSmoothPasses(float amin) {
  gl::ScopedProgramBinding program(blurProgram_.id());
  {
    gl::ScopedDrawTarget draw(blurScratch_);
    gl::ScopedTextureBinding src(kMaskWorkUnit, maskWork_.texture());
    blurProgram_.setAcross();
    quad_->draw();
  }
  {
    gl::ScopedDrawTarget draw(mask_.writeTarget());
    gl::ScopedTextureBinding src(kMaskWorkUnit, blurScratch_.texture());
    gl::ScopedTextureBinding prev(kMaskFieldUnit, mask_.newestTarget().texture());
    blurProgram_.setDown(amin, warmFlag(maskWarm_));
    quad_->draw();
  }
  // From here the newest mask is this frame's, which physicsPass relies on.
  mask_.flip();
  countDown(maskWarm_);
}

void AnalysisFields::motionPass(const gl::FrameInput& input, const gl::FrameInput& host,
                                const FieldParams& params) {
  if (motionStale_) {
    // Frames went by unseen: start again as from new targets.
    for (gl::RenderTarget& member : motion_.member) {
      gl::ScopedDrawTarget draw(member);
      gl::clearToZero();
    }
    // The cleared pair holds no real history, so it warms up over two passes just as after
    // creation.
    motionWarm_ = 2;
    motionStale_ = false;
  }
  const float sens = params.motionSens;
  // Turns the decay setting into a factor for one frame of the current interval, so the fade does
  // not depend on the frame rate.
  const float decay = analysis::retentionPerFrame(params.motionDecay, clock_.dt());
  {
    gl::ScopedDrawTarget draw(motion_.writeTarget());
    gl::ScopedProgramBinding program(motionProgram_.id());
    gl::ScopedTextureBinding tex(kPictureUnit, input.texture);
    gl::ScopedTextureBinding prev(kHistoryUnit, motion_.newestTarget().texture());
    motionProgram_.set(host, fieldTexelY(), sens, decay, warmFlag(motionWarm_));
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
    // Both draws of this pass read the mask just flipped by blurAndSmoothPasses, so the order in
    // runFieldsStage matters.
    gl::ScopedTextureBinding field(kMaskFieldUnit, mask_.newestTarget().texture());
    gl::ScopedTextureBinding spring(kSpringUnit, spring_.newestTarget().texture());
    physicsSignalProgram_.set(fieldTexelY(), clock_.dt(), kSignalMargin);
    quad_->draw();
  }
  {
    // One draw writes the spring and the physics member that are not the newest,
    // reading the members that were newest before it.
    gl::ScopedFramebufferBinding target(physicsDraw_[1 - phys_.newest].get());
    // Binding a framebuffer does not change the viewport, and the signal target drawn before is
    // larger than the field, so the field size is set explicitly.
    gl::ScopedViewport viewport(0, 0, w, h);
    gl::ScopedProgramBinding program(physicsProgram_.id());
    gl::ScopedTextureBinding field(kMaskFieldUnit, mask_.newestTarget().texture());
    gl::ScopedTextureBinding phys(kPhysicsUnit, phys_.newestTarget().texture());
    gl::ScopedTextureBinding spring(kSpringUnit, spring_.newestTarget().texture());
    gl::ScopedTextureBinding signal(kSignalUnit, signal_.texture());
    physicsProgram_.set(w, h, kSignalMargin, clock_.dt(), warmFlag(physWarm_), inertia);
    quad_->draw();
  }
  // Both pairs must flip together: if their indices parted, the framebuffer chosen above would
  // write a spring texture that the same draw samples.
  phys_.flip();
  spring_.flip();
  countDown(physWarm_);
}

}  // namespace zv
