#pragma once
// One plug-in instance as the entry point sees it: parameters, host state
// (viewport, time, beat), the main program built from the effect's fragment
// text, the full-target quad, and the hooks the effect framework overrides.
#include <optional>
#include <string>
#include <vector>

#include "ffglkit/ffgl_abi.h"
#include "ffglkit/param.h"
#include "gl/frame_input.h"
#include "gl/quad.h"
#include "gl/shader_program.h"

namespace ffkit {

// What the main program's `time`, `deltaTime` and `frame` uniforms carry.
struct ShaderClock {
  float time = 0.f;
  float deltaTime = 0.f;
  int frame = 0;
};

class Plugin {
 public:
  Plugin();
  virtual ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  // ---- parameters ----
  void addParam(Param param) { params_.push_back(std::move(param)); }
  size_t paramCount() const { return params_.size(); }
  Param* param(uint32_t index) { return index < params_.size() ? &params_[index] : nullptr; }
  const Param* param(uint32_t index) const {
    return index < params_.size() ? &params_[index] : nullptr;
  }
  // The parameter whose name equals `name` exactly, or nullptr.
  const Param* findParam(const char* name) const;
  // False when none of the option positions `p` acts at is set now. An option
  // it names that is missing (or no option) cannot tell, so counts as set.
  bool paramActive(const Param& p) const;
  void resetParamsToDefaults();
  const std::vector<Param>& params() const { return params_; }

  // The plug-in's name as hosts list it (set when the kit creates the instance).
  void setPluginName(std::string name) { pluginName_ = std::move(name); }
  const std::string& pluginName() const { return pluginName_; }

  // ---- inputs ----
  void setInputLimits(uint32_t minimum, uint32_t maximum) { minInputs_ = minimum; maxInputs_ = maximum; }
  uint32_t minInputs() const { return minInputs_; }
  uint32_t maxInputs() const { return maxInputs_; }

  // ---- host state ----
  void setHostTime(double seconds) { hostTime_ = seconds; }
  double hostTime() const { return hostTime_; }
  void setBeatInfo(float bpm, float barPhase) { bpm_ = bpm; phase_ = barPhase; }
  float bpm() const { return bpm_; }
  float barPhase() const { return phase_; }
  const FFViewportRecord& viewport() const { return viewport_; }
  void setViewport(const FFViewportRecord& vp) { viewport_ = vp; }

  // ---- GL lifecycle ----
  // Builds the main program (or, when this process has built it before,
  // leaves its load to the first frame that draws with it) and the quad, then
  // runs the init hook; on any failure releases what was built (running the
  // clean-up hook) and returns false.
  bool initGL(const FFViewportRecord& viewport);
  // Releases the main program and the quad, then runs the clean-up hook.
  void deinitGL();
  bool glReady() const { return glReady_; }

  // One frame: time update, the frame hook, the program the effect draws with
  // bound with the standard and parameter uniforms uploaded, the render hook,
  // program 0.
  FFResult processOpenGL(const FFProcessOpenGLRecord* frame);

  // Fragment text of the main program = kit header + effect header + one uniform
  // per parameter + the effect's code (set by the effect before GL init). An
  // effect that draws only with programs of its own sets no code: then the kit
  // builds no main program and binds none in a frame.
  std::string mainFragmentText() const;
  void setFragmentCode(std::string code) { fragmentCode_ = std::move(code); }
  const std::string& fragmentCode() const { return fragmentCode_; }
  // Code of the effect's own for the vertex stage (defining effectVertex());
  // none by default. Set before GL init.
  void setVertexCode(std::string code) { vertexCode_ = std::move(code); }
  std::string vertexText() const;

  const gl::ShaderProgram& mainProgram() const { return mainProgram_; }
  const gl::Quad& quad() const { return quad_; }
  // The program of the frame in progress (programForFrame's answer); the kit's
  // own outside a frame.
  const gl::ShaderProgram& frameProgram() const { return *frameProgram_; }

 protected:
  // Hooks for the effect framework.
  virtual bool onInitGL() { return true; }
  virtual FFResult render(const FFProcessOpenGLRecord& frame) = 0;
  virtual void onCleanupGL() {}
  // Advances the shader clock by one processed frame. The kit's own clock
  // follows the host time; an effect family may keep its own.
  virtual ShaderClock advanceClock(const ShaderClock& previous);
  // Runs once at the start of every frame, after the clock, before the program
  // is chosen: the place to read the frame's parameters.
  virtual void beginFrame() {}
  // The program the frame's main pass draws with; the kit uploads the standard
  // and parameter uniforms to it. The kit's own unless the effect has others.
  virtual const gl::ShaderProgram& programForFrame() const { return mainProgram_; }

 private:
  // Finishes the main program's build where GL initialisation left it to the
  // first frame that draws with it; false (the frame fails) when it has none.
  bool mainProgramLoaded();
  // `time`, `deltaTime`, `frame`, `resolution`, `bpm`, `phase` and one float
  // per parameter, into the program in use.
  void uploadUniforms(const gl::ShaderProgram& program) const;

  std::vector<Param> params_;
  std::string pluginName_;
  uint32_t minInputs_ = 1;
  uint32_t maxInputs_ = 1;
  FFViewportRecord viewport_{0, 0, 0, 0};
  float bpm_ = 120.f;
  float phase_ = 0.f;
  double hostTime_ = 0.0;
  ShaderClock clock_;
  std::string fragmentCode_;
  std::string vertexCode_;
  gl::ShaderProgram mainProgram_;
  const gl::ShaderProgram* frameProgram_ = &mainProgram_;
  gl::Quad quad_;
  bool glReady_ = false;
};

// The host's first input texture as a frame input, or nullopt when there is
// none usable: no record, a null or unknown texture name, an empty picture or
// one larger than its texture.
std::optional<gl::FrameInput> firstInput(const FFProcessOpenGLRecord& frame);

// The effect vertex shader of the main program.
const char* effectVertexShader();
// The vertex shader with an effect's own vertex code (see effect.vert); the
// kit's alone when `code` is empty.
std::string effectVertexText(const std::string& code);

// Complete fragment text of a main program: kit header, effect header, one
// "uniform float" per parameter in order, then `code`.
std::string mainFragmentText(const std::vector<Param>& params, const std::string& code);

// Messages for the host's log callback (dropped when the host set none).
void setLogCallback(FFLogFunction callback);
void logMessage(const std::string& message);

}  // namespace ffkit
