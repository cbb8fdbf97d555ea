/*
 * Assembles the shader text of an effect's main program and drives one plug-in instance through GL
 * set-up, frames and clean-up. The effect's code and parameters must be in place before initGL,
 * which turns them into program text once. When GL is ready, processOpenGL steps the clock, lets
 * the effect read its parameters, asks which program to draw with, uploads the uniforms and hands
 * over to render. The text builders and uploadUniforms must agree on uniform names, so a change to
 * one side needs the other.
 */
#include "ffglkit/plugin.h"

#include <cmath>
#include <cstring>

#include "gl/scoped_bindings.h"
#include "zv_glsl.h"

namespace ffkit {
namespace {

FFLogFunction gLogCallback = nullptr;

// GLSL wants #version ahead of other directives and declarations, so this text goes first; its
// closing newline lets the next part be appended directly.
constexpr const char* kKitHeader =
    "#version 410 core\n"
    "out vec4 fragColor;\n"
    "uniform vec2 resolution;\n"
    "uniform float time;\n"
    "uniform float deltaTime;\n"
    "uniform int frame;\n"
    "uniform float bpm;\n"
    "uniform float phase;\n";

constexpr const char* kEffectHeader =
    "in vec2 i_uv;\n"
    "uniform sampler2D inputTexture;\n";

}  // namespace

void setLogCallback(FFLogFunction callback) { gLogCallback = callback; }

void logMessage(const std::string& message) {
  if (!gLogCallback) return;
  // The callback gets a writable, null-terminated copy that lives only until it returns.
  std::vector<char> text(message.begin(), message.end());
  text.push_back('\0');
  gLogCallback(text.data());
}

const char* effectVertexShader() { return zv::glsl::ffglkit_effect_vert; }

std::string effectVertexText(const std::string& code) {
  const std::string kit = effectVertexShader();
  if (code.empty()) return kit;
  const size_t afterVersion = kit.find('\n') + 1;
  // The define goes right after the first line: #version has to stay first, yet the rest of the
  // kit text must see the macro. With a first line of 17 characters, find gives 17 and the define
  // starts at offset 18.
  return kit.substr(0, afterVersion) + "#define FX_VERTEX_CODE 1\n" + kit.substr(afterVersion) +
         code;
}

Plugin::Plugin() = default;

Plugin::~Plugin() = default;

const Param* Plugin::findParam(const char* name) const {
  if (!name) return nullptr;
  for (const Param& p : params_) {
    if (p.name() == name) return &p;
  }
  return nullptr;
}

bool Plugin::paramActive(const Param& p) const {
  if (p.activeWhen().empty()) return true;
  for (const Param::ActiveWhen& condition : p.activeWhen()) {
    const Param* option = findParam(condition.option.c_str());
    if (!option || option->kind() != Param::Kind::Option) return true;
    // Option values are floats, so 1.9999 counts as position 2; one match in any condition is
    // enough.
    const long at = std::lround(option->value());
    for (int position : condition.positions)
      if (at == position) return true;
  }
  return false;
}

void Plugin::resetParamsToDefaults() {
  for (Param& p : params_) p.resetToDefault();
}

std::string mainFragmentText(const std::vector<Param>& params, const std::string& code) {
  std::string text = kKitHeader;
  text += kEffectHeader;
  // The name enters the GLSL unchanged, so it must be a valid identifier that the headers have not
  // declared.
  for (const Param& p : params) text += "uniform float " + p.name() + ";\n";
  text += code;
  return text;
}

std::string Plugin::vertexText() const { return effectVertexText(vertexCode_); }

std::string Plugin::mainFragmentText() const {
  return ffkit::mainFragmentText(params_, fragmentCode_);
}

std::optional<gl::FrameInput> firstInput(const FFProcessOpenGLRecord& frame) {
  if (frame.numInputTextures < 1 || !frame.inputTextures || !frame.inputTextures[0])
    return std::nullopt;
  const FFTextureRecord& t = *frame.inputTextures[0];
  // A picture larger than its texture, or an empty one, cannot be addressed.
  if (t.Handle == 0 || t.Width == 0 || t.Height == 0 || t.HardwareWidth < t.Width ||
      t.HardwareHeight < t.Height)
    return std::nullopt;
  // A name the host deleted, or never made, would leave GL_INVALID_OPERATION
  // in the host's context at the first bind.
  if (glIsTexture(t.Handle) != GL_TRUE) return std::nullopt;
  gl::FrameInput input;
  input.texture = t.Handle;
  input.width = t.Width;
  input.height = t.Height;
  input.hardwareWidth = t.HardwareWidth;
  input.hardwareHeight = t.HardwareHeight;
  return input;
}

bool Plugin::initGL(const FFViewportRecord& viewport) {
  bool ok = true;
  if (!fragmentCode_.empty()) {
    std::string error;
    const std::string fragment = mainFragmentText();
    // A program this process has not built before is waited for, so that
    // effect code that does not compile fails here; one it has is loaded
    // by the first frame that draws with it.
    const std::string vertex = vertexText();
    ok = mainProgram_.startBuild(vertex.c_str(), fragment.c_str(), &error) &&
         (mainProgram_.loadingFromCache() || mainProgram_.finishBuild(&error));
    if (!ok) logMessage(error);
  }
  ok = ok && quad_.init();
  ok = ok && onInitGL();
  if (!ok) {
    // onCleanupGL runs here even when onInitGL was never reached, so an override must cope with
    // nothing having been made.
    deinitGL();
    return false;
  }
  viewport_ = viewport;
  glReady_ = true;
  return true;
}

void Plugin::deinitGL() {
  mainProgram_.release();
  quad_.release();
  onCleanupGL();
  glReady_ = false;
}

void Plugin::uploadUniforms(const gl::ShaderProgram& p) const {
  p.setFloat("time", clock_.time);
  p.setFloat("deltaTime", clock_.deltaTime);
  p.setInt("frame", clock_.frame);
  p.setVec2("resolution", static_cast<float>(viewport_.width),
            static_cast<float>(viewport_.height));
  p.setFloat("bpm", bpm_);
  p.setFloat("phase", phase_);
  for (const Param& param : params_) p.setFloat(param.name().c_str(), param.value());
}

ShaderClock Plugin::advanceClock(const ShaderClock& previous) {
  const float t = static_cast<float>(hostTime_);
  // Host time 2.5 after 2.0 gives deltaTime 0.5; a host that jumps back gives a negative one.
  return {t, t - previous.time, previous.frame + 1};
}

bool Plugin::mainProgramLoaded() {
  if (fragmentCode_.empty() || mainProgram_.ready()) return true;
  std::string error;
  if (mainProgram_.building() && mainProgram_.finishBuild(&error)) return true;
  // With no build pending the error stays empty, and the frame fails without a log line.
  if (!error.empty()) logMessage(error);
  return false;
}

FFResult Plugin::processOpenGL(const FFProcessOpenGLRecord* frame) {
  if (!glReady_ || !frame) return ff::kFail;
  clock_ = advanceClock(clock_);
  beginFrame();
  frameProgram_ = &programForFrame();
  if (frameProgram_ == &mainProgram_ && !mainProgramLoaded()) return ff::kFail;
  FFResult result;
  // An effect without fragment code has no ready main program, so render then runs with nothing
  // bound or uploaded here.
  if (frameProgram_->ready()) {
    gl::ScopedProgramBinding bind(frameProgram_->id());
    uploadUniforms(*frameProgram_);
    result = render(*frame);
  } else {
    result = render(*frame);
  }
  frameProgram_ = &mainProgram_;
  return result;
}

}  // namespace ffkit
