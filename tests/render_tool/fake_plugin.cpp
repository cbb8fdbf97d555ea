// A stand-in FFGL effect for the render tool's tests: two parameters, no GL
// work, and failures on demand through ZV_FAKE_PLUGIN_FAIL:
//   "initialise"   FF_INITIALISE_V2 fails
//   "instantiate"  FF_INSTANTIATE_GL fails (after a log message)
//   "frame:N"      FF_PROCESS_OPENGL fails from the instance's frame N on
// each also as "<plug-in name>/<failure>", for that plug-in of a chain only.
// Built with ZV_FAKE_OPERATION, it draws instead: a colour operation on the
// premultiplied input whose result a test works out by hand, for chains.
//   1 "Fake Invert"  rgb = a - rgb
//   2 "Fake Double"  rgb = min(Gain x rgb, a)
// Either mixes its result with the input by Strength; alpha passes unchanged.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef ZV_FAKE_OPERATION
#include <GL/glew.h>
#endif

#include "ffhost/ffgl_host_abi.h"

namespace {

namespace ffgl = ffhost::ffgl;

// Null until SetLogCallback stores a function, so both places that log test it first. One callback
// serves the whole loaded plug-in, not one per instance.
ffgl::LogFunction gLog = nullptr;

// A row of kDefaults and also of an instance's own copy. Only value changes in the copy; name,
// type and range are answered from kDefaults.
struct Param {
  const char* name;
  uint32_t type;
  float value;
  float min, max;
};

#if !defined(ZV_FAKE_OPERATION)
const Param kDefaults[] = {{"Mode", ffgl::kParamOption, 0.0f, 0.0f, 1.0f},
                           {"Level_Amount", ffgl::kParamStandard, 5.0f, 0.0f, 10.0f}};
// failMode compares PluginName with the text before the slash in ZV_FAKE_PLUGIN_FAIL, so renaming
// the plug-in changes which setting reaches it.
ffgl::PluginInfo gInfo = {2, 1, {'F', 'A', 'K', 'E'}, "Fake Effect", ffgl::kTypeEffect};
#elif ZV_FAKE_OPERATION == 1
// draw reads Strength as params[0], so it has to stay the first row in both drawing builds.
const Param kDefaults[] = {{"Strength", ffgl::kParamStandard, 1.0f, 0.0f, 1.0f}};
ffgl::PluginInfo gInfo = {2, 1, {'F', 'K', 'I', 'V'}, "Fake Invert", ffgl::kTypeEffect};
#elif ZV_FAKE_OPERATION == 2
// draw takes the last row as the gain, so a row added after Gain would be sent to the shader in
// its place.
const Param kDefaults[] = {{"Strength", ffgl::kParamStandard, 1.0f, 0.0f, 1.0f},
                           {"Gain", ffgl::kParamStandard, 2.0f, 1.0f, 4.0f}};
ffgl::PluginInfo gInfo = {2, 1, {'F', 'K', 'D', 'B'}, "Fake Double", ffgl::kTypeEffect};
#endif
// Sizes each instance's array and bounds each parameter index that comes from the host.
constexpr uint32_t kCount = sizeof kDefaults / sizeof kDefaults[0];
// The count of two is repeated as a literal in the kGetNumParameterElements and
// kGetParameterElementName cases; a third label needs both changed.
const char* const kModeLabels[2] = {"Plain", "Fancy Mode"};

// What the host holds as its instance id: made in kInstantiateGL, deleted in kDeinstantiateGL.
struct FakeInstance {
  // Each instance starts from its own copy of the defaults, so setting a parameter on one leaves
  // the others alone.
  FakeInstance() { std::copy(kDefaults, kDefaults + kCount, params); }
  Param params[kCount];
  // Frames let past the failure check, counted before drawing, so a frame whose draw fails counts
  // too.
  int frames = 0;
#ifdef ZV_FAKE_OPERATION
  // Zero until makeProgram fills it in, which lets dropProgram run on a half-made instance.
  GLuint program = 0;
  GLuint vertexArray = 0;
#endif
};

// Reads the environment afresh at each call, so a change takes effect without reloading. With
// "Fake Double/frame:2", Fake Double gets "frame:2" and Fake Invert gets an empty string, which
// matches no failure.
std::string failMode() {
  const char* v = std::getenv("ZV_FAKE_PLUGIN_FAIL");
  std::string mode = v ? v : "";
  // "Fake Double/instantiate": only the plug-in of that name fails.
  const size_t slash = mode.find('/');
  if (slash != std::string::npos) {
    // The whole text before the slash has to equal the name, case included; a mere prefix of the
    // name does not match.
    if (mode.compare(0, slash, gInfo.PluginName) != 0) return {};
    mode.erase(0, slash + 1);
  }
  return mode;
}

// The pointer member is wider than the number on a 64-bit platform, so it is cleared first and no
// stray bytes are left beside the 32 bits.
ffgl::Mixed uintValue(uint32_t v) {
  ffgl::Mixed m;
  m.PointerValue = nullptr;
  m.UIntValue = v;
  return m;
}

// The cast only fits the member's type. The names and labels handed out this way stay the
// plug-in's, and the host must not free them.
ffgl::Mixed pointerValue(const void* p) {
  ffgl::Mixed m;
  m.PointerValue = const_cast<void*>(p);
  return m;
}

// A float travels as its bit pattern in the integer member, not as a converted number: 1.0f goes
// out as 0x3F800000. asFloat undoes this.
ffgl::Mixed floatValue(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return uintValue(bits);
}

float asFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

#ifdef ZV_FAKE_OPERATION
// One triangle over the whole viewport; texture coordinates reach the
// picture's corner of a padded input.
const char* const kVertexShader = R"(#version 410 core
uniform vec2 pictureCorner;
out vec2 uv;
void main() {
  vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
  uv = p * pictureCorner;
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
})";

const char* const kFragmentShader = R"(#version 410 core
uniform sampler2D picture;
uniform int operation;
uniform float strength;
uniform float gain;
in vec2 uv;
out vec4 colour;
void main() {
  vec4 c = texture(picture, uv);
  vec3 done = operation == 1 ? vec3(c.a) - c.rgb : min(c.rgb * gain, vec3(c.a));
  colour = vec4(mix(c.rgb, done, strength), c.a);
})";

// Does nothing without a callback. The text is a local copy, so the pointer is good only until the
// callback returns.
void sendLog(const std::string& text) {
  if (!gLog) return;
  std::string message = "fake: " + text;
  gLog(&message[0]);
}

// Returns 0 after logging the driver's message if the source does not compile; otherwise the
// caller owns the shader.
GLuint compile(GLenum kind, const char* source) {
  const GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok) return shader;
  // The zeroed buffer keeps the text terminated even if the driver writes nothing; a longer
  // message is cut to fit.
  char text[512] = {};
  glGetShaderInfoLog(shader, sizeof text - 1, nullptr, text);
  sendLog(text);
  glDeleteShader(shader);
  return 0;
}

// Needs a current GL context. On false the instance may already hold a program, so the caller has
// to pass it to dropProgram.
bool makeProgram(FakeInstance* instance) {
  // Under EGL, GLEW reports the missing GLX display after loading everything.
  glewInit();
  const GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader);
  const GLuint fs = compile(GL_FRAGMENT_SHADER, kFragmentShader);
  // Both shaders are compiled before this test, so the errors of both reach the log. Deleting the
  // name 0 is ignored by GL, so whichever one compiled is freed.
  if (!vs || !fs) {
    glDeleteShader(vs);
    glDeleteShader(fs);
    return false;
  }
  instance->program = glCreateProgram();
  glAttachShader(instance->program, vs);
  glAttachShader(instance->program, fs);
  glLinkProgram(instance->program);
  // GL only marks an attached shader for deletion, so the two live on with the program and go when
  // it goes.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = GL_FALSE;
  glGetProgramiv(instance->program, GL_LINK_STATUS, &ok);
  if (!ok) {
    sendLog("the program does not link");
    return false;
  }
  glGenVertexArrays(1, &instance->vertexArray);
  return true;
}

// GL ignores zero names here, so this also serves an instance whose program or vertex array was
// never made. The context has to be current.
void dropProgram(FakeInstance* instance) {
  glDeleteProgram(instance->program);
  glDeleteVertexArrays(1, &instance->vertexArray);
}

// Draws into the frame buffer the host bound, and hands the context back as
// it came: program 0, vertex array 0, no texture on unit 0.
uint32_t draw(const FakeInstance& instance, const ffgl::ProcessOpenGLRecord* frame) {
  // Refused before any GL state is touched, so a bad record leaves the context as it was.
  if (!frame || frame->numInputTextures < 1 || !frame->inputTextures[0]) return ffgl::kFail;
  const ffgl::TextureInfo& in = *frame->inputTextures[0];
  // The sizes are divisors just below.
  if (in.HardwareWidth == 0 || in.HardwareHeight == 0) return ffgl::kFail;
  glUseProgram(instance.program);
  // The picture may fill only a corner of its texture: 6 pixels in a width of 8 give 0.75.
  // Uniforms go to the program in use, so glUseProgram has to come first.
  glUniform2f(glGetUniformLocation(instance.program, "pictureCorner"),
              static_cast<float>(in.Width) / in.HardwareWidth,
              static_cast<float>(in.Height) / in.HardwareHeight);
  // No texture unit is selected here, so the host has to leave unit 0 active for the bind below to
  // reach this sampler.
  glUniform1i(glGetUniformLocation(instance.program, "picture"), 0);
  glUniform1i(glGetUniformLocation(instance.program, "operation"), ZV_FAKE_OPERATION);
  glUniform1f(glGetUniformLocation(instance.program, "strength"), instance.params[0].value);
  glUniform1f(glGetUniformLocation(instance.program, "gain"),
              kCount > 1 ? instance.params[kCount - 1].value : 1.0f);
  glBindTexture(GL_TEXTURE_2D, in.Handle);
  glBindVertexArray(instance.vertexArray);
  // Vertices 0, 1 and 2 land at (-1,-1), (3,-1) and (-1,3), which covers the viewport without a
  // vertex buffer; the vertex array is bound because a core profile will not draw without one.
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glUseProgram(0);
  return ffgl::kSuccess;
}
#endif

}  // namespace

extern "C" __attribute__((visibility("default"))) void SetLogCallback(ffgl::LogFunction log) {
  gLog = log;
}

// Codes that need no instance are answered in the first switch; the rest fall through its default
// to the null check and the second switch. Which member of the input and of the answer counts
// depends on the code.
extern "C" __attribute__((visibility("default"))) ffgl::Mixed plugMain(uint32_t code,
                                                                       ffgl::Mixed input,
                                                                       void* instanceId) {
  auto* instance = static_cast<FakeInstance*>(instanceId);
  // Meaningful only for codes that pass a number; where the input is a pointer, these are just
  // some of its bits and are not used.
  const uint32_t index = input.UIntValue;
  switch (code) {
    case ffgl::kGetInfo: return pointerValue(&gInfo);
    case ffgl::kInitialiseV2:
      return uintValue(failMode() == "initialise" ? ffgl::kFail : ffgl::kSuccess);
    case ffgl::kDeinitialise: return uintValue(ffgl::kSuccess);
    case ffgl::kGetNumParameters: return uintValue(kCount);
    case ffgl::kGetParameterName:
      return pointerValue(index < kCount ? kDefaults[index].name : nullptr);
    case ffgl::kGetParameterType:
      return uintValue(index < kCount ? kDefaults[index].type : ffgl::kFail);
    case ffgl::kGetParameterDefault:
      return index < kCount ? floatValue(kDefaults[index].value) : uintValue(ffgl::kFail);
    case ffgl::kGetNumParameterElements:
      // An index past the table also answers 1 rather than failing.
      return uintValue(index < kCount && kDefaults[index].type == ffgl::kParamOption ? 2 : 1);
    case ffgl::kGetParameterElementName: {
      const auto* ref = static_cast<const ffgl::ParameterElementRef*>(input.PointerValue);
      const bool option = ref && ref->parameter < kCount &&
                          kDefaults[ref->parameter].type == ffgl::kParamOption;
      return pointerValue(option && ref->element < 2 ? kModeLabels[ref->element] : nullptr);
    }
    case ffgl::kGetParameterElementValue: {
      const auto* ref = static_cast<const ffgl::ParameterElementRef*>(input.PointerValue);
      // An element's value is its own position, so "Fancy Mode" is 1, in line with the 0 to 1
      // range of Mode.
      return floatValue(ref ? static_cast<float>(ref->element) : 0.0f);
    }
    case ffgl::kGetRange: {
      // The answer is written into the host's record; the returned word tells only whether it was
      // filled in.
      auto* q = static_cast<ffgl::RangeQuery*>(input.PointerValue);
      if (!q || q->index >= kCount) return uintValue(ffgl::kFail);
      q->min = kDefaults[q->index].min;
      q->max = kDefaults[q->index].max;
      return uintValue(ffgl::kSuccess);
    }
    case ffgl::kGetPluginCaps:
      // For the two input counts the 1 is a number, so the plug-in takes exactly one input; for
      // kCapSetTime it means yes.
      return uintValue(index == ffgl::kCapSetTime || index == ffgl::kCapMinInputFrames ||
                               index == ffgl::kCapMaxInputFrames
                           ? 1
                           : 0);
    case ffgl::kInstantiateGL:
      if (failMode() == "instantiate") {
        if (gLog) {
          // An array rather than a literal, because the callback is given a writable pointer.
          // sendLog exists only in the drawing builds, so the message is sent by hand here.
          char message[] = "fake: no instance today";
          gLog(message);
        }
        return pointerValue(ffgl::failPointer());
      }
#ifdef ZV_FAKE_OPERATION
      {
        auto* made = new FakeInstance;
        // The host never learns of an instance that fails here, so its GL objects and memory have
        // to be released on the spot.
        if (!makeProgram(made)) {
          dropProgram(made);
          delete made;
          return pointerValue(ffgl::failPointer());
        }
        return pointerValue(made);
      }
#else
      return pointerValue(new FakeInstance);
#endif
    default: break;
  }
  // From here on the codes work on an instance, so a null id fails instead of being dereferenced.
  if (!instance) return uintValue(ffgl::kFail);
  switch (code) {
    case ffgl::kDeinstantiateGL:
#ifdef ZV_FAKE_OPERATION
      dropProgram(instance);
#endif
      delete instance;
      return uintValue(ffgl::kSuccess);
    case ffgl::kSetParameter: {
      const auto* r = static_cast<const ffgl::SetParameterRecord*>(input.PointerValue);
      if (!r || r->index >= kCount) return uintValue(ffgl::kFail);
      // Stored as given, without clamping to the range.
      instance->params[r->index].value = asFloat(r->value.UIntValue);
      return uintValue(ffgl::kSuccess);
    }
    case ffgl::kGetParameter:
      return index < kCount ? floatValue(instance->params[index].value) : uintValue(ffgl::kFail);
    case ffgl::kGetParamDisplayName: {
      const auto* r = static_cast<const ffgl::StringRequest*>(input.PointerValue);
      if (!r || r->parameterNumber >= kCount || r->maxToWrite == 0) return uintValue(ffgl::kFail);
      std::string shown = kDefaults[r->parameterNumber].name;
      for (char& c : shown)
        if (c == '_') c = ' ';
      // Copies the characters without a terminating zero: "Level Amount" with room for 16 writes
      // 12 bytes. The reader has to start from a zeroed buffer or know the length.
      std::memcpy(r->address, shown.c_str(), std::min<size_t>(shown.size(), r->maxToWrite));
      return uintValue(ffgl::kSuccess);
    }
    case ffgl::kProcessOpenGL: {
      const std::string mode = failMode();
      // With "frame:2" the frames 0 and 1 pass and the third call fails. A refused frame is not
      // counted, so later calls go on failing.
      if (mode.rfind("frame:", 0) == 0 && instance->frames >= std::atoi(mode.c_str() + 6))
        return uintValue(ffgl::kFail);
      ++instance->frames;
#ifdef ZV_FAKE_OPERATION
      return uintValue(draw(*instance, static_cast<const ffgl::ProcessOpenGLRecord*>(input.PointerValue)));
#else
      return uintValue(ffgl::kSuccess);
#endif
    }
    // Accepted without effect: the drawing uses no time or beat, and it takes its sizes from each
    // frame's texture, so a resize leaves nothing to update.
    case ffgl::kSetTime:
    case ffgl::kSetBeatInfo:
    case ffgl::kSetHostInfo:
    case ffgl::kResize:
      return uintValue(ffgl::kSuccess);
    default: return uintValue(ffgl::kFail);
  }
}
