#include "plugin.h"

#include <EGL/egl.h>
#include <GL/glew.h>
#include <dlfcn.h>

#include <cstring>
#include <mutex>
#include <utility>

namespace ffhost {

// ---- values ----

abi::Mixed mixedUInt(uint32_t value) {
  abi::Mixed m;
  m.PointerValue = nullptr;  // clear the upper half on 64-bit targets
  m.UIntValue = value;
  return m;
}

abi::Mixed mixedFloat(float value) { return mixedUInt(bitsFromFloat(value)); }

abi::Mixed mixedPointer(const void* pointer) {
  abi::Mixed m;
  m.PointerValue = const_cast<void*>(pointer);
  return m;
}

float floatFromBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

uint32_t bitsFromFloat(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

std::string codeName(uint32_t code) {
  switch (code) {
    case abi::kGetInfo: return "FF_GET_INFO";
    case abi::kLegacyInitialise: return "FF_INITIALISE (1.x)";
    case abi::kDeinitialise: return "FF_DEINITIALISE";
    case abi::kLegacyProcessFrame: return "FF_PROCESS_FRAME (1.x)";
    case abi::kGetNumParameters: return "FF_GET_NUM_PARAMETERS";
    case abi::kGetParameterName: return "FF_GET_PARAMETER_NAME";
    case abi::kGetParameterDefault: return "FF_GET_PARAMETER_DEFAULT";
    case abi::kGetParameterDisplay: return "FF_GET_PARAMETER_DISPLAY";
    case abi::kSetParameter: return "FF_SET_PARAMETER";
    case abi::kGetParameter: return "FF_GET_PARAMETER";
    case abi::kGetPluginCaps: return "FF_GET_PLUGIN_CAPS";
    case abi::kLegacyInstantiate: return "FF_INSTANTIATE (1.x)";
    case abi::kLegacyDeinstantiate: return "FF_DEINSTANTIATE (1.x)";
    case abi::kGetExtendedInfo: return "FF_GET_EXTENDED_INFO";
    case abi::kLegacyProcessFrameCopy: return "FF_PROCESS_FRAME_COPY (1.x)";
    case abi::kGetParameterType: return "FF_GET_PARAMETER_TYPE";
    case abi::kGetInputStatus: return "FF_GET_INPUT_STATUS";
    case abi::kProcessOpenGL: return "FF_PROCESS_OPENGL";
    case abi::kInstantiateGL: return "FF_INSTANTIATE_GL";
    case abi::kDeinstantiateGL: return "FF_DEINSTANTIATE_GL";
    case abi::kSetTime: return "FF_SET_TIME";
    case abi::kConnect: return "FF_CONNECT";
    case abi::kDisconnect: return "FF_DISCONNECT";
    case abi::kResize: return "FF_RESIZE";
    case abi::kGetNumParameterElements: return "FF_GET_NUM_PARAMETER_ELEMENTS";
    case abi::kGetParameterUsage: return "FF_GET_PARAMETER_USAGE";
    case abi::kGetPluginShortName: return "FF_GET_PLUGIN_SHORT_NAME";
    case abi::kInitialiseV2: return "FF_INITIALISE_V2";
    case abi::kGetParameterElementName: return "FF_GET_PARAMETER_ELEMENT_NAME";
    case abi::kGetParameterElementValue: return "FF_GET_PARAMETER_ELEMENT_VALUE";
    case abi::kSetParameterElementValue: return "FF_SET_PARAMETER_ELEMENT_VALUE";
    case abi::kSetBeatInfo: return "FF_SET_BEATINFO";
    case abi::kSetHostInfo: return "FF_SET_HOSTINFO";
    case abi::kSetSampleRate: return "FF_SET_SAMPLERATE";
    case abi::kGetRange: return "FF_GET_RANGE";
    case abi::kGetThumbnail: return "FF_GET_THUMBNAIL";
    case abi::kGetNumFileParameterExtensions: return "FF_GET_NUM_FILE_PARAMETER_EXTENSIONS";
    case abi::kGetFileParameterExtension: return "FF_GET_FILE_PARAMETER_EXTENSION";
    case abi::kGetParameterVisibility: return "FF_GET_PARAMETER_VISIBILITY";
    case abi::kGetParameterEvents: return "FF_GET_PARAMETER_EVENTS";
    case abi::kGetNumElementSeparators: return "FF_GET_NUM_ELEMENT_SEPARATORS";
    case abi::kGetElementSeparator: return "FF_GET_ELEMENT_SEPARATOR";
    case abi::kEnablePluginCap: return "FF_ENABLE_PLUGIN_CAP";
    case abi::kGetParamGroup: return "FF_GET_PARAM_GROUP";
    case abi::kGetParamDisplayName: return "FF_GET_PARAM_DISPLAY_NAME";
    default: return "code " + std::to_string(code);
  }
}

// ---- log callback ----

namespace {

std::mutex& logMutex() {
  static std::mutex m;
  return m;
}

std::vector<std::string>& logMessages() {
  static std::vector<std::string> messages;
  return messages;
}

void receiveLog(char* message) {
  std::lock_guard<std::mutex> lock(logMutex());
  logMessages().emplace_back(message ? message : "");
}

std::string cString(const void* pointer) {
  return pointer ? std::string(static_cast<const char*>(pointer)) : std::string();
}

}  // namespace

std::vector<std::string> takeLogMessages() {
  std::lock_guard<std::mutex> lock(logMutex());
  return std::exchange(logMessages(), {});
}

// ---- Plugin ----

std::unique_ptr<Plugin> Plugin::load(const std::string& path, std::string* error) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    if (error) *error = dlerror();
    return nullptr;
  }
  auto main = reinterpret_cast<abi::MainFunction>(dlsym(library, abi::kMainSymbol));
  if (!main) {
    if (error) *error = path + " exports no plugMain";
    dlclose(library);
    return nullptr;
  }
  std::unique_ptr<Plugin> plugin(new Plugin);
  plugin->library_ = library;
  plugin->main_ = main;
  // SetLogCallback is optional for a plug-in; without it there is nothing to capture.
  if (auto setLog = reinterpret_cast<abi::SetLogCallbackFunction>(
          dlsym(library, abi::kSetLogCallbackSymbol)))
    setLog(&receiveLog);
  return plugin;
}

Plugin::~Plugin() {
  if (initialised_) deinitialise();
  if (library_) dlclose(library_);
}

abi::Mixed Plugin::call(uint32_t code, abi::Mixed input, void* instance) {
  const bool check = checks_ && eglGetCurrentContext() != EGL_NO_CONTEXT;
  HostBinding host;
  if (check) {
    // Errors already pending are not the plug-in's.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    host = captureHostBinding();
  }
  const abi::Mixed result = main_(code, input, instance);
  if (check)
    for (const std::string& v : checkContract(host)) violations_.push_back(codeName(code) + ": " + v);
  return result;
}

std::vector<std::string> Plugin::takeViolations() { return std::exchange(violations_, {}); }

PluginIdentity Plugin::info() {
  PluginIdentity id;
  const auto* record =
      static_cast<const abi::PluginInfo*>(call(abi::kGetInfo, mixedUInt(0)).PointerValue);
  if (!record || record == abi::failPointer()) return id;
  id.id.assign(record->PluginUniqueID, sizeof record->PluginUniqueID);
  id.name.assign(record->PluginName,
                 strnlen(record->PluginName, sizeof record->PluginName));
  id.type = record->PluginType;
  id.apiMajor = record->APIMajorVersion;
  id.apiMinor = record->APIMinorVersion;
  return id;
}

ExtendedIdentity Plugin::extendedInfo() {
  ExtendedIdentity ext;
  const auto* record = static_cast<const abi::PluginExtendedInfo*>(
      call(abi::kGetExtendedInfo, mixedUInt(0)).PointerValue);
  if (!record || record == abi::failPointer()) return ext;
  ext.versionMajor = record->PluginMajorVersion;
  ext.versionMinor = record->PluginMinorVersion;
  ext.description = cString(record->Description);
  ext.about = cString(record->About);
  ext.extendedDataSize = record->FreeFrameExtendedDataSize;
  return ext;
}

uint32_t Plugin::initialise() {
  const uint32_t result = call(abi::kInitialiseV2, mixedUInt(0)).UIntValue;
  if (result == abi::kSuccess) initialised_ = true;
  return result;
}

uint32_t Plugin::deinitialise() {
  initialised_ = false;
  return call(abi::kDeinitialise, mixedUInt(0)).UIntValue;
}

uint32_t Plugin::caps(uint32_t capability) {
  return call(abi::kGetPluginCaps, mixedUInt(capability)).UIntValue;
}

uint32_t Plugin::parameterCount() {
  return call(abi::kGetNumParameters, mixedUInt(0)).UIntValue;
}

ParameterInfo Plugin::parameter(uint32_t index) {
  ParameterInfo p;
  p.index = index;
  p.name = cString(call(abi::kGetParameterName, mixedUInt(index)).PointerValue);
  p.type = call(abi::kGetParameterType, mixedUInt(index)).UIntValue;
  p.defaultBits = call(abi::kGetParameterDefault, mixedUInt(index)).UIntValue;
  p.defaultValue = floatFromBits(p.defaultBits);
  abi::RangeQuery range{index, 0.0f, 0.0f};
  if (call(abi::kGetRange, mixedPointer(&range)).UIntValue == abi::kSuccess) {
    p.hasRange = true;
    p.min = range.min;
    p.max = range.max;
  }
  p.elementCount = call(abi::kGetNumParameterElements, mixedUInt(index)).UIntValue;
  if (p.type == abi::kParamOption && p.elementCount != abi::kFail) {
    for (uint32_t e = 0; e < p.elementCount; ++e) {
      abi::ParameterElementRef ref{index, e};
      OptionElement element;
      element.name = cString(call(abi::kGetParameterElementName, mixedPointer(&ref)).PointerValue);
      element.value =
          floatFromBits(call(abi::kGetParameterElementValue, mixedPointer(&ref)).UIntValue);
      p.elements.push_back(std::move(element));
    }
  }
  p.usage = call(abi::kGetParameterUsage, mixedUInt(index)).UIntValue;
  return p;
}

std::vector<ParameterInfo> Plugin::parameters() {
  std::vector<ParameterInfo> list;
  const uint32_t count = parameterCount();
  if (count == abi::kFail) return list;
  for (uint32_t i = 0; i < count; ++i) list.push_back(parameter(i));
  return list;
}

int Plugin::findParameter(const std::string& name) {
  const uint32_t count = parameterCount();
  if (count == abi::kFail) return -1;
  for (uint32_t i = 0; i < count; ++i) {
    const void* p = call(abi::kGetParameterName, mixedUInt(i)).PointerValue;
    if (p && name == static_cast<const char*>(p)) return static_cast<int>(i);
  }
  return -1;
}

std::unique_ptr<Instance> Plugin::instantiate(abi::Viewport viewport) {
  void* handle = call(abi::kInstantiateGL, mixedPointer(&viewport)).PointerValue;
  if (!handle || handle == abi::failPointer()) return nullptr;
  return std::unique_ptr<Instance>(new Instance(this, handle));
}

// ---- Instance ----

Instance::~Instance() {
  if (handle_) deinstantiate();
}

uint32_t Instance::callUInt(uint32_t code, abi::Mixed input) {
  return plugin_->call(code, input, handle_).UIntValue;
}

uint32_t Instance::deinstantiate() {
  const uint32_t result = callUInt(abi::kDeinstantiateGL, mixedUInt(0));
  handle_ = nullptr;
  return result;
}

uint32_t Instance::setTime(double seconds) {
  return callUInt(abi::kSetTime, mixedPointer(&seconds));
}

uint32_t Instance::setBeatInfo(float bpm, float barPhase) {
  abi::BeatInfo beat{bpm, barPhase};
  return callUInt(abi::kSetBeatInfo, mixedPointer(&beat));
}

uint32_t Instance::setHostInfo(const char* name, const char* version) {
  abi::HostInfo info{name, version};
  return callUInt(abi::kSetHostInfo, mixedPointer(&info));
}

uint32_t Instance::setParameter(uint32_t index, float value) {
  abi::SetParameterRecord record{index, mixedFloat(value)};
  return callUInt(abi::kSetParameter, mixedPointer(&record));
}

uint32_t Instance::setParameter(const std::string& name, float value) {
  const int index = plugin_->findParameter(name);
  if (index < 0) return abi::kFail;
  return setParameter(static_cast<uint32_t>(index), value);
}

uint32_t Instance::parameterBits(uint32_t index) {
  return callUInt(abi::kGetParameter, mixedUInt(index));
}

std::string Instance::parameterDisplay(uint32_t index) {
  return cString(plugin_->call(abi::kGetParameterDisplay, mixedUInt(index), handle_).PointerValue);
}

std::string Instance::displayName(uint32_t index) {
  char buffer[256] = {};  // the plug-in writes no terminating NUL
  abi::StringRequest request{index, buffer, sizeof buffer - 1};
  if (callUInt(abi::kGetParamDisplayName, mixedPointer(&request)) != abi::kSuccess) return {};
  return buffer;
}

uint32_t Instance::inputStatus(uint32_t input) {
  return callUInt(abi::kGetInputStatus, mixedUInt(input));
}

uint32_t Instance::enableCap(uint32_t capability) {
  return callUInt(abi::kEnablePluginCap, mixedUInt(capability));
}

uint32_t Instance::resize(abi::Viewport viewport) {
  return callUInt(abi::kResize, mixedPointer(&viewport));
}

uint32_t Instance::process(const InputTexture* input, const Framebuffer& target,
                           abi::Viewport viewport) {
  abi::TextureInfo record{};
  abi::TextureInfo* inputs[1] = {&record};
  abi::ProcessOpenGLRecord frame{0, nullptr, target.name()};
  if (input) {
    record = input->record();
    frame.numInputTextures = 1;
    frame.inputTextures = inputs;
  }
  return processRecord(&frame, target, viewport);
}

uint32_t Instance::process(const InputTexture* input, const Framebuffer& target) {
  return process(input, target,
                 abi::Viewport{0, 0, static_cast<uint32_t>(target.width()),
                               static_cast<uint32_t>(target.height())});
}

uint32_t Instance::processRecord(const abi::ProcessOpenGLRecord* record, const Framebuffer& target,
                                 abi::Viewport viewport) {
  glBindFramebuffer(GL_FRAMEBUFFER, target.name());
  glViewport(static_cast<GLint>(viewport.x), static_cast<GLint>(viewport.y),
             static_cast<GLsizei>(viewport.width), static_cast<GLsizei>(viewport.height));
  return callUInt(abi::kProcessOpenGL, mixedPointer(record));
}

}  // namespace ffhost
