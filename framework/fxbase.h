#pragma once
// The effect framework every effect of the family is built on: the shared
// parameters, the assembly of the effect's GLSL, the per-frame analysis fields
// and the frame pipeline that routes the main pass to the host.
#include <optional>
#include <string>

#include "debris/debris_stage.h"
#include "ffglkit/plugin.h"
#include "fields/analysis_fields.h"
#include "framework/frame_params.h"
#include "framework/param_lookup.h"
#include "framework/shader_assembly.h"
#include "finder/person_finder.h"
#include "framework/time_source.h"
#include "gl/target_pool.h"
#include "net/person_matte.h"
#include "perf/perf_log.h"

namespace zv {

// Where the main pass of a frame was drawn.
enum class MainRoute { None, Direct, Scaled, Debris };

// What the last rendered frame decided, for tests and tools.
struct FrameReport {
  MainRoute route = MainRoute::None;
  float renderScale = 1.f;
  int renderWidth = 0;
  int renderHeight = 0;
  int viewport[4] = {0, 0, 0, 0};
  // The specialised main program that drew (its mainVariantIndex), or -1 for
  // the kit's per-pixel one.
  int mainVariant = -1;
};

class FXBase : public ffkit::Plugin, public ParamLookup {
 public:
  FXBase();
  ~FXBase() override;

  // ParamLookup: the current value of the parameter named exactly `name`.
  std::optional<float> find(const char* name) const override;

  // ---- set up by the effect's constructor ----
  // Registers the framework's parameters after the effect's own, sets every
  // display name and assembles the main program's fragment text.
  // maskDefaults: 0 Person/alpha, 1 Person/luma key, 2 Full Frame/alpha (others as 0).
  void SetupEffect(const std::string& effectCode, int defaultMaterialPreset, int maskDefaults);

  bool frameworkOwnsMotion() const { return frameworkMotion_; }
  bool motionRevealEnabled() const { return motionReveal_; }
  int defaultMaterialPreset() const { return defaultMaterialPreset_; }
  // Debris material preset 0..9 chosen by `Material`, or -1 for "None" (debris off).
  int materialPreset() const;

  // ---- read-only inspection for tests and tools ----
  const AnalysisFields& fields() const { return fields_; }
  const FrameReport& lastFrame() const { return lastFrame_; }
  gl::PoolHandle scaledOutputTarget() const { return scaledOutput_; }
  const DebrisStage& debris() const { return debris_; }
  gl::PoolHandle fxTarget() const { return fxTarget_; }
  // Main variants built or building.
  int mainVariantsStarted() const;

 protected:
  bool onInitGL() override;
  FFResult render(const FFProcessOpenGLRecord& frame) override;
  void onCleanupGL() override;
  // The family's shader clock: the instance's own running time, or with
  // FX_DEMO_CLOCK the host's transport time.
  ffkit::ShaderClock advanceClock(const ffkit::ShaderClock& previous) override;
  // Reads the frame's parameters once and starts, or looks in on, the build
  // of the main variant they ask for.
  void beginFrame() override;
  // The specialised main program for the frame's parameters once it is built;
  // until then, or when it cannot be built, the kit's per-pixel one.
  const gl::ShaderProgram& programForFrame() const override;
  // The effect's values derived from its parameters that are the same over
  // the whole picture (a direction from an angle, a colour from a hue): worked
  // out once per frame and set as uniforms of `program`, the main pass's.
  virtual void setFrameValues(const gl::ShaderProgram& program) const { (void)program; }

 private:
  // The route the frame's parameters ask for; acquires nothing.
  MainRoute chooseRoute(float renderScale) const;
  // Acquires the targets of `route` and gives back those of the routes not
  // taken. A route whose program or target cannot be had falls back as the
  // chooser would have without it: debris to the scaled route (when the scale
  // asks for it), the scaled route to the direct one.
  MainRoute takeRouteTargets(MainRoute route, float renderScale, int renderWidth,
                             int renderHeight);
  void drawMainPass(const gl::FrameInput& input, const gl::FrameInput& host, MainRoute route,
                    int renderWidth, int renderHeight);
  void blitScaledOutput(const GLint viewport[4]);
  // Logs, once per instance, that the input has no alpha while the mask reads it.
  void noteOpaqueInputUnderAlphaMask();
  // The host's input cut out by the person network, or the input itself (and
  // a note, once) when the network is not available.
  gl::FrameInput personCutOut(const gl::FrameInput& host);
  // Waits, in the first frame, for the analysis programs GL initialisation
  // started; when they failed, says why (once) and every frame fails.
  bool analysisProgramsReady();
  void tellAnalysisFailed(const std::string& why) const;
  bool ensureBlitProgram();
  // Starts the wanted variant's build the first time a frame asks for it. A
  // driver that compiles in parallel is asked, without waiting, whether it is
  // done; any other finishes it here, in the frame that first needs it.
  void prepareMainVariant();
  void runDebris(const GLint viewport[4]);

  bool frameworkMotion_ = false;
  bool motionReveal_ = false;
  int defaultMaterialPreset_ = 0;

  TimeSource time_;
  AnalysisFields fields_;
  bool toldNoAnalysis_ = false;
  // Holds its pooled target's size; kept while the render size stays the same.
  gl::PoolHandle scaledOutput_ = nullptr;
  gl::PoolHandle fxTarget_ = nullptr;
  DebrisStage debris_;
  // The built-in person network for "Person (built-in)", made by the first
  // frame that chooses it (that frame waits for its programs).
  finder::PersonFinder finder_;
  net::PersonMatte person_;
  bool toldNoPerson_ = false;
  gl::ShaderProgram blit_;
  bool blitFailed_ = false;
  // Specialised main programs (mainVariantAt), each built when a frame first
  // wants it; a variant that fails to build stays with the kit's per-pixel program.
  gl::ShaderProgram mainVariants_[kMainVariantCount];
  bool variantFailed_[kMainVariantCount] = {};
  PerfLogState perf_;
  FrameReport lastFrame_;
  FrameParams frame_;  // this frame's parameters, read in beginFrame()
  int frameVariant_ = 0;  // the main variant they ask for (mainVariantIndex)
  // The note that an opaque input under the alpha mask is all figure, once per instance.
  bool toldNoAlpha_ = false;
};

}  // namespace zv
