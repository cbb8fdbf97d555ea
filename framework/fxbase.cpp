/*
 * Runs one frame of an effect: parameters are read, analysis fields are updated from the input,
 * then the main pass is drawn to the host directly, through a smaller target, or through the
 * debris stage. beginFrame() must come before programForFrame() and render(), since both work from
 * the values and variant index it stores. Inside render() the stages share fields_, and the chosen
 * route decides which pooled target is held. Optional parts fall back when they fail (specialised
 * program, person network, debris, scaling), whereas a missing input, analysis program or field
 * target fails the frame.
 */
#include "framework/fxbase.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>

#include "framework/render_scale.h"
#include "gl/scoped_bindings.h"
#include "perf/pass_timer.h"
#include "platform/platform.h"
#include "zv_glsl.h"

namespace zv {
namespace {

// Texture units of the main pass and the scaled output's blit.
constexpr GLuint kMainInputUnit = 0;
constexpr GLuint kMainMaskUnit = 1;
constexpr GLuint kMainAlphaFloorUnit = 2;
constexpr GLuint kMainFigureReachUnit = 3;
constexpr GLuint kMainPhysicsUnit = 5;
constexpr GLuint kMainRevealUnit = 6;
// The main-pass units are bound together in drawMainPass(), so they must stay distinct. The blit
// can use unit 0 again because it runs after that pass has returned.
constexpr GLuint kBlitSourceUnit = 0;

}  // namespace

FXBase::FXBase() : time_(platform::monotonicNanoseconds()) {
  setInputLimits(1, 1);
}

FXBase::~FXBase() = default;

// The clock passed in is ignored, because time_ carries the running state from frame to frame. The
// host's time is handed over before update(), so a step that follows the host sees this frame's
// value and not the last one.
ffkit::ShaderClock FXBase::advanceClock(const ffkit::ShaderClock&) {
  time_.setHostTime(hostTime());
  time_.update(demoClockEnabled(), platform::monotonicNanoseconds());
  return {time_.time(), time_.deltaTime(), time_.frame()};
}

// Nullopt keeps "no such parameter" apart from a value of 0. readFrameParams() depends on this for
// Scope: absent means "Person", while 0 means "Full Frame".
std::optional<float> FXBase::find(const char* name) const {
  const ffkit::Param* p = findParam(name);
  return p ? std::optional<float>(p->value()) : std::nullopt;
}

bool FXBase::onInitGL() {
  perf_.pluginName = pluginName();
  // No main variant yet: a host adding the effect mid-show waits for none.
  // The kit's per-pixel program draws until the frame's variant is built.
  // The analysis programs are only started: the first frame waits for them.
  std::string why;
  if (fields_.init(quad(), frameworkMotion_, motionReveal_, &why)) return true;
  tellAnalysisFailed(why);
  return false;
}

// The order matters: the variant index is worked out from the values just read, and
// prepareMainVariant() then acts on that index.
void FXBase::beginFrame() {
  frame_ = readFrameParams(*this, defaultMaterialPreset_);
  frameVariant_ = mainVariantIndex(mainVariantFor(frame_.scope, frame_.maskSource,
                                                  frame_.volume3D, motionReveal_,
                                                  frame_.fields.motionMode, frame_.fields.motion));
  prepareMainVariant();
}

// Moves one variant a step per frame: not started, building, then ready or failed. Failure is
// remembered until onCleanupGL(), so a broken variant is not compiled again every frame.
void FXBase::prepareMainVariant() {
  const int i = frameVariant_;
  gl::ShaderProgram& variant = mainVariants_[i];
  if (variant.ready() || variantFailed_[i]) return;
  if (!variant.building()) {
    const std::string text = ffkit::mainFragmentText(
        params(), variantFrameworkText(fragmentCode(), mainVariantAt(i)));
    if (!variant.startBuild(vertexText().c_str(), text.c_str())) {
      variantFailed_[i] = true;
      return;
    }
  }
  // A build still running sets neither state, so the next frame that wants this variant asks
  // again. Only a build that has finished without a usable program counts as failed.
  if (variant.buildFinished() && !variant.ready()) variantFailed_[i] = true;
}

int FXBase::mainVariantsStarted() const {
  return int(std::count_if(std::begin(mainVariants_), std::end(mainVariants_),
                           [](const gl::ShaderProgram& v) { return v.ready() || v.building(); }));
}

const gl::ShaderProgram& FXBase::programForFrame() const {
  const gl::ShaderProgram& p = mainVariants_[frameVariant_];
  return p.ready() ? p : mainProgram();
}

// Failure flags are cleared along with the GL objects, so a later initialisation tries everything
// afresh. toldNoAlpha_ is left alone because that note is meant once per instance.
void FXBase::onCleanupGL() {
  fields_.release();
  person_.release();
  finder_.release();
  toldNoPerson_ = false;
  toldNoAnalysis_ = false;
  gl::poolRelease(scaledOutput_);
  gl::poolRelease(fxTarget_);
  debris_.release();
  blit_.release();
  blitFailed_ = false;
  for (gl::ShaderProgram& variant : mainVariants_) variant.release();
  std::fill(std::begin(variantFailed_), std::end(variantFailed_), false);
  perfRelease(perf_);
  lastFrame_ = FrameReport{};
}

bool FXBase::ensureBlitProgram() {
  if (blit_.ready()) return true;
  // Without this check a failed blit program would be compiled again in every scaled frame.
  // chooseRoute() reads the same flag and stops asking for the scaled route.
  if (blitFailed_) return false;
  if (!blit_.build(glsl::gl_pass_vert, glsl::framework_blit_frag)) blitFailed_ = true;
  return blit_.ready();
}

FFResult FXBase::render(const FFProcessOpenGLRecord& frame) {
  // Reset first, so a frame that returns early reports None. The other fields of the report then
  // still describe the last frame that succeeded.
  lastFrame_.route = MainRoute::None;
  std::optional<gl::FrameInput> host = ffkit::firstInput(frame);
  if (!host || !analysisProgramsReady()) return ff::kFail;

  const int fieldHeight =
      AnalysisFields::fieldHeightFor(static_cast<int>(viewport().width),
                                     static_cast<int>(viewport().height));
  if (!fields_.ensureFieldTargets(fieldHeight)) return ff::kFail;

  // Saved because the analysis stages and the off-screen pass change the viewport; it is put back
  // after each of them. It also sets the render size: 1920 x 1080 at "75%" gives 1440 x 810.
  GLint hostViewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, hostViewport);
  // Placed after the early failures: from here on render() has no return before perfFrameEnd(), so
  // begin and end stay paired.
  perfFrameBegin(perf_);
  const float scale = renderScaleFor(frame_.renderScale, hostViewport[2], hostViewport[3]);
  const int renderWidth = renderDimension(hostViewport[2], scale);
  const int renderHeight = renderDimension(hostViewport[3], scale);

  passTimerStart(kStageStab);
  // Replacing host itself, before the first stage, makes the fields stage and the main pass's
  // maxUV follow the cut-out as well.
  if (frame_.personMatte) host = personCutOut(*host);
  const gl::FrameInput input =
      fields_.runStabStage(*host, frame_.fields, scale, renderWidth, renderHeight);

  passTimerStart(kStageFields);
  fields_.runFieldsStage(input, *host, frame_.fields, hostTime());
  noteOpaqueInputUnderAlphaMask();
  glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);

  // Stages of the family's timing table with no work in this pipeline: they
  // keep their rows (and zero times) so that logs line up across effects.
  passTimerStart(kStageHist);
  passTimerStart(kStagePre);
  passTimerStart(kStageState);

  passTimerStart(kStageMain);
  const MainRoute route =
      takeRouteTargets(chooseRoute(scale), scale, renderWidth, renderHeight);
  {
    // Stays empty on the direct route, which draws into the host's frame buffer with the host's
    // viewport and without clearing it.
    std::optional<gl::ScopedFramebufferBinding> offscreen;
    if (route == MainRoute::Debris) offscreen.emplace(fxTarget_->target.framebuffer());
    if (route == MainRoute::Scaled) offscreen.emplace(scaledOutput_->target.framebuffer());
    if (offscreen) {
      glViewport(0, 0, renderWidth, renderHeight);
      gl::clearToZero();
    }
    drawMainPass(input, *host, route, renderWidth, renderHeight);
  }  // leaving the off-screen binding re-binds the host's frame buffer
  glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);

  passTimerStart(kStageBlit);
  if (route == MainRoute::Scaled) blitScaledOutput(hostViewport);
  passTimerStart(kStageDebris);
  if (route == MainRoute::Debris) runDebris(hostViewport);

  passTimerFrameEnd();
  perfFrameEnd(perf_, hostViewport[2], hostViewport[3], scale);

  lastFrame_.route = route;
  // Compared by address, since programForFrame() returns either a slot of mainVariants_ or
  // mainProgram() itself.
  lastFrame_.mainVariant = &frameProgram() == &mainProgram() ? -1 : frameVariant_;
  lastFrame_.renderScale = scale;
  lastFrame_.renderWidth = renderWidth;
  lastFrame_.renderHeight = renderHeight;
  std::memcpy(lastFrame_.viewport, hostViewport, sizeof hostViewport);
  return ff::kSuccess;
}

// After a failure finishPrograms() is still asked in every frame; toldNoAnalysis_ silences only
// the message.
bool FXBase::analysisProgramsReady() {
  if (fields_.programsReady()) return true;
  std::string why;
  if (fields_.finishPrograms(&why)) return true;
  if (!toldNoAnalysis_) tellAnalysisFailed(why);
  toldNoAnalysis_ = true;
  return false;
}

void FXBase::tellAnalysisFailed(const std::string& why) const {
  ffkit::logMessage(pluginName() + ": the analysis programs could not be built: " + why);
}

gl::FrameInput FXBase::personCutOut(const gl::FrameInput& host) {
  // The network is made by the first frame that asks for it: an instance that
  // never uses "Person (built-in)" compiles none of its programs.
  if ((!person_.ready() || !finder_.ready()) && !toldNoPerson_) {
    std::string why;
    // The finder goes first, and if it fails the matte is not tried, so `why` holds the reason of
    // the one that failed. Setting toldNoPerson_ also stops further attempts until onCleanupGL().
    if (!finder_.init(&why) || !person_.init(&why)) {
      ffkit::logMessage(pluginName() + ": \"Person (built-in)\" is not available: " + why);
      toldNoPerson_ = true;
    }
  }
  // Every person the tracked finder sees, at the matte's fixed defaults.
  std::string note;
  if (finder_.find(host, finder::FinderMode::Tracked, finder::People::Everyone, &note)) {
    if (!note.empty())
      ffkit::logMessage(pluginName() + ": people are found in the whole frame only: " + note);
    // The matte is cut from the finder's probability map and seeds, so it runs only after find()
    // has succeeded for this same input.
    if (const std::optional<gl::FrameInput> cut = person_.cutOut(
            host, finder_.probability(), finder_.seeds(), finder_.width(), finder_.height()))
      return *cut;
  }
  if (!toldNoPerson_) {
    ffkit::logMessage(pluginName() +
                      ": \"Person (built-in)\" could not run; the input's own alpha is used");
    toldNoPerson_ = true;
  }
  // The mask mode was already set to alpha for "Person (built-in)", so the untouched input is
  // simply read by its own alpha.
  return host;
}

void FXBase::noteOpaqueInputUnderAlphaMask() {
  if (toldNoAlpha_ || frame_.personMatte) return;
  // Only the mask mode of the result is used, so the volume and motion arguments are neutral
  // fillers.
  const MainVariant v = mainVariantFor(frame_.scope, frame_.maskSource, 0.f, false, 0.f, 0.f);
  if (v.maskMode != 0) return;
  // A frame or two late: the floor comes back without stalling the frame.
  const std::optional<float> floor = fields_.pollAlphaFloor();
  if (!floor || *floor < AnalysisFields::kOpaqueFloor) return;
  ffkit::logMessage(pluginName() +
                    ": the input has no alpha, so the \"Alpha\" mask source takes the whole frame "
                    "as the figure; set Mask Source to \"Person (built-in)\" to find the person "
                    "(or \"Luma Key\" on a dark backdrop)");
  toldNoAlpha_ = true;
}

MainRoute FXBase::chooseRoute(float renderScale) const {
  // The 0.001 limit matches the one readFrameParams() uses for motionHistory. Change them
  // together, or debris could run in frames whose motion history pass was skipped.
  if (frame_.materialRow >= 0 && frame_.debris > 0.001f && !debris_.programFailed())
    return MainRoute::Debris;
  if (renderScale < kFullScaleThreshold && !blitFailed_) return MainRoute::Scaled;
  return MainRoute::Direct;
}

// The checks run in this order so that a debris route turned into Scaled still has its own needs
// checked. At scale 0.5, a failed debris prepare gives Scaled, and a failed blit program or target
// then gives Direct, with both pooled targets released.
MainRoute FXBase::takeRouteTargets(MainRoute route, float renderScale, int renderWidth,
                                   int renderHeight) {
  if (route == MainRoute::Debris && !debris_.prepare(renderWidth, renderHeight, fxTarget_))
    route = renderScale < kFullScaleThreshold ? MainRoute::Scaled : MainRoute::Direct;
  if (route == MainRoute::Scaled &&
      !(ensureBlitProgram() && gl::poolAcquire(scaledOutput_, renderWidth, renderHeight)))
    route = MainRoute::Direct;
  // A route not taken gives its pooled target back: kept, it would hold a
  // picture of the size it was last used at, however the output changes.
  if (route != MainRoute::Debris) gl::poolRelease(fxTarget_);
  if (route != MainRoute::Scaled) gl::poolRelease(scaledOutput_);
  return route;
}

void FXBase::drawMainPass(const gl::FrameInput& input, const gl::FrameInput& host, MainRoute route,
                          int renderWidth, int renderHeight) {
  // Bound by the kit, with its uniforms, for the whole frame; the stages
  // before this pass bound their own and left program 0.
  const gl::ShaderProgram& program = frameProgram();
  gl::ScopedProgramBinding useProgram(program.id());
  gl::ScopedTextureBinding inputUnit(kMainInputUnit, input.texture);
  gl::ScopedTextureBinding maskUnit(kMainMaskUnit, fields_.maskFieldTexture());
  gl::ScopedTextureBinding physUnit(kMainPhysicsUnit, fields_.physFieldTexture());
  gl::ScopedTextureBinding floorUnit(kMainAlphaFloorUnit, fields_.alphaFloorTexture());
  gl::ScopedTextureBinding reachUnit(kMainFigureReachUnit, fields_.figureReachTexture());
  const GLuint reveal = motionReveal_ ? fields_.revealFieldTexture() : 0;
  std::optional<gl::ScopedTextureBinding> revealUnit;
  // With no reveal texture both the unit and, further down, the revealField uniform are left
  // untouched.
  if (reveal != 0) revealUnit.emplace(kMainRevealUnit, reveal);

  program.setInt("inputTexture", kMainInputUnit);
  program.setVec2("maxUV", host.maxU(), host.maxV());
  program.setVec2("fieldTexel", analysis::kFieldTexelX, fields_.fieldTexelY());
  // Off-screen routes draw at the render size, so the resolution must say so; the direct route
  // keeps the value already set.
  if (route != MainRoute::Direct)
    program.setVec2("resolution", static_cast<float>(renderWidth), static_cast<float>(renderHeight));
  program.setInt("maskField", kMainMaskUnit);
  program.setInt("physField", kMainPhysicsUnit);
  program.setInt("alphaFloor", kMainAlphaFloorUnit);
  program.setInt("figureReach", kMainFigureReachUnit);
  program.setInt("figureReachLevels", fields_.figureReachLevels());
  if (reveal != 0) program.setInt("revealField", kMainRevealUnit);
  setFrameValues(program);
  quad().draw();
}

// Needs the main pass finished in fxTarget_, which takeRouteTargets() holds only for this route.
// An effect that handles its own motion passes texture 0 and useMotion false.
void FXBase::runDebris(const GLint viewport[4]) {
  DebrisFrame frame;
  frame.materialRow = frame_.materialRow;
  frame.amount = frame_.debris;
  frame.collide = frame_.collide;
  frame.ground = frame_.ground;
  frame.inertia = frame_.debrisInertia;
  frame.dt = fields_.frameDt();
  frame.maskField = fields_.maskFieldTexture();
  frame.physField = fields_.physFieldTexture();
  frame.useMotion = frameworkMotion_;
  frame.motionField = frameworkMotion_ ? fields_.motionFieldTexture() : 0;
  std::memcpy(frame.viewport, viewport, sizeof frame.viewport);
  debris_.run(frame, fxTarget_->target, quad());
}

// Relies on takeRouteTargets() having built blit_ and acquired scaledOutput_. A 960 x 540 picture
// is stretched over a 1920 x 1080 viewport, at that viewport's own offset.
void FXBase::blitScaledOutput(const GLint viewport[4]) {
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  gl::ScopedProgramBinding useProgram(blit_.id());
  gl::ScopedTextureBinding srcUnit(kBlitSourceUnit, scaledOutput_->target.texture());
  blit_.setInt("src", kBlitSourceUnit);
  quad().draw();
}

}  // namespace zv
