/*
 * Loads an FFGL plug-in library and turns its single entry point, which takes a code, a value and
 * an instance handle, into typed C++ calls. Requests from Plugin and Instance alike go through
 * Plugin::call, which can also compare GL state around them and collect contract violations until
 * takeViolations() fetches them. The order is load, initialise, instantiate, process, then release
 * in reverse; an Instance keeps a plain pointer to its Plugin, which must outlive it. Log messages
 * from loaded plug-ins share one list guarded by a mutex.
 */
#include "plugin.h"

#include <GL/glew.h>

#include <cstring>
#include <mutex>
#include <utility>

#include "native.h"

namespace ffhost {

// ---- values ----

ffgl::Mixed mixedUInt(uint32_t value) {
  ffgl::Mixed m;
  m.PointerValue = nullptr;  // clear the upper half on 64-bit targets
  m.UIntValue = value;
  return m;
}

// A float travels as its bit pattern in the integer member, not as a converted number: 1.0f is
// sent as 0x3F800000.
ffgl::Mixed mixedFloat(float value) { return mixedUInt(bitsFromFloat(value)); }

// The const is dropped only to fit the member's type. What it points to must stay alive for the
// length of the call, which is why callers below can pass the address of a local.
ffgl::Mixed mixedPointer(const void* pointer) {
  ffgl::Mixed m;
  m.PointerValue = const_cast<void*>(pointer);
  return m;
}

float floatFromBits(uint32_t bits) {
  float f;
  // Copying the bytes is the defined way to reinterpret them; reading through a cast pointer would
  // break the aliasing rules.
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

uint32_t bitsFromFloat(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Several types share a word: the colour and alpha components all read "colour", and both axes
// read "position".
const char* parameterTypeName(uint32_t type) {
  switch (type) {
    case ffgl::kParamBoolean: return "boolean";
    case ffgl::kParamEvent: return "event";
    case ffgl::kParamStandard: return "range";
    case ffgl::kParamOption: return "option";
    case ffgl::kParamInteger: return "integer";
    case ffgl::kParamText: return "text";
    case ffgl::kParamFile: return "file";
    case ffgl::kParamBuffer: return "buffer";
    case ffgl::kParamRed: case ffgl::kParamGreen: case ffgl::kParamBlue:
    case ffgl::kParamHue: case ffgl::kParamSaturation: case ffgl::kParamBrightness:
    case ffgl::kParamAlpha: return "colour";
    case ffgl::kParamXPos: case ffgl::kParamYPos: return "position";
    default: return "other";
  }
}

// Names a call in messages, and prefixes the violations that Plugin::call records. An unlisted
// code still gives its number, so nothing goes unnamed.
std::string codeName(uint32_t code) {
  switch (code) {
    case ffgl::kGetInfo: return "FF_GET_INFO";
    case ffgl::kLegacyInitialise: return "FF_INITIALISE (1.x)";
    case ffgl::kDeinitialise: return "FF_DEINITIALISE";
    case ffgl::kLegacyProcessFrame: return "FF_PROCESS_FRAME (1.x)";
    case ffgl::kGetNumParameters: return "FF_GET_NUM_PARAMETERS";
    case ffgl::kGetParameterName: return "FF_GET_PARAMETER_NAME";
    case ffgl::kGetParameterDefault: return "FF_GET_PARAMETER_DEFAULT";
    case ffgl::kGetParameterDisplay: return "FF_GET_PARAMETER_DISPLAY";
    case ffgl::kSetParameter: return "FF_SET_PARAMETER";
    case ffgl::kGetParameter: return "FF_GET_PARAMETER";
    case ffgl::kGetPluginCaps: return "FF_GET_PLUGIN_CAPS";
    case ffgl::kLegacyInstantiate: return "FF_INSTANTIATE (1.x)";
    case ffgl::kLegacyDeinstantiate: return "FF_DEINSTANTIATE (1.x)";
    case ffgl::kGetExtendedInfo: return "FF_GET_EXTENDED_INFO";
    case ffgl::kLegacyProcessFrameCopy: return "FF_PROCESS_FRAME_COPY (1.x)";
    case ffgl::kGetParameterType: return "FF_GET_PARAMETER_TYPE";
    case ffgl::kGetInputStatus: return "FF_GET_INPUT_STATUS";
    case ffgl::kProcessOpenGL: return "FF_PROCESS_OPENGL";
    case ffgl::kInstantiateGL: return "FF_INSTANTIATE_GL";
    case ffgl::kDeinstantiateGL: return "FF_DEINSTANTIATE_GL";
    case ffgl::kSetTime: return "FF_SET_TIME";
    case ffgl::kConnect: return "FF_CONNECT";
    case ffgl::kDisconnect: return "FF_DISCONNECT";
    case ffgl::kResize: return "FF_RESIZE";
    case ffgl::kGetNumParameterElements: return "FF_GET_NUM_PARAMETER_ELEMENTS";
    case ffgl::kGetParameterUsage: return "FF_GET_PARAMETER_USAGE";
    case ffgl::kGetPluginShortName: return "FF_GET_PLUGIN_SHORT_NAME";
    case ffgl::kInitialiseV2: return "FF_INITIALISE_V2";
    case ffgl::kGetParameterElementName: return "FF_GET_PARAMETER_ELEMENT_NAME";
    case ffgl::kGetParameterElementValue: return "FF_GET_PARAMETER_ELEMENT_VALUE";
    case ffgl::kSetParameterElementValue: return "FF_SET_PARAMETER_ELEMENT_VALUE";
    case ffgl::kSetBeatInfo: return "FF_SET_BEATINFO";
    case ffgl::kSetHostInfo: return "FF_SET_HOSTINFO";
    case ffgl::kSetSampleRate: return "FF_SET_SAMPLERATE";
    case ffgl::kGetRange: return "FF_GET_RANGE";
    case ffgl::kGetThumbnail: return "FF_GET_THUMBNAIL";
    case ffgl::kGetNumFileParameterExtensions: return "FF_GET_NUM_FILE_PARAMETER_EXTENSIONS";
    case ffgl::kGetFileParameterExtension: return "FF_GET_FILE_PARAMETER_EXTENSION";
    case ffgl::kGetParameterVisibility: return "FF_GET_PARAMETER_VISIBILITY";
    case ffgl::kGetParameterEvents: return "FF_GET_PARAMETER_EVENTS";
    case ffgl::kGetNumElementSeparators: return "FF_GET_NUM_ELEMENT_SEPARATORS";
    case ffgl::kGetElementSeparator: return "FF_GET_ELEMENT_SEPARATOR";
    case ffgl::kEnablePluginCap: return "FF_ENABLE_PLUGIN_CAP";
    case ffgl::kGetParamGroup: return "FF_GET_PARAM_GROUP";
    case ffgl::kGetParamDisplayName: return "FF_GET_PARAM_DISPLAY_NAME";
    default: return "code " + std::to_string(code);
  }
}

// ---- log callback ----

namespace {

// A local static is built on first use, so the lock exists whenever a plug-in first logs.
std::mutex& logMutex() {
  static std::mutex m;
  return m;
}

// Read or change this list only while holding logMutex().
std::vector<std::string>& logMessages() {
  static std::vector<std::string> messages;
  return messages;
}

// The callback gets no hint of which plug-in is speaking, so messages from several libraries land
// in one list in order of arrival. The text is copied at once, and a null message is kept as an
// empty entry.
void receiveLog(char* message) {
  std::lock_guard<std::mutex> lock(logMutex());
  logMessages().emplace_back(message ? message : "");
}

// Null, or FF_FAIL where a pointer was due (some plug-ins answer every
// refusal that way), reads as no text.
std::string cString(const void* pointer) {
  if (!pointer || pointer == ffgl::failPointer()) return {};
  return std::string(static_cast<const char*>(pointer));
}

}  // namespace

// Empties the list under the same lock that receiveLog takes, so a message is handed out once and
// none is lost between reading and clearing.
std::vector<std::string> takeLogMessages() {
  std::lock_guard<std::mutex> lock(logMutex());
  return std::exchange(logMessages(), {});
}

// ---- Plugin ----

std::unique_ptr<Plugin> Plugin::load(const std::string& path, std::string* error) {
  void* library = native::openLibrary(path, error);
  if (!library) return nullptr;
  auto main = reinterpret_cast<ffgl::MainFunction>(native::findSymbol(library, ffgl::kMainSymbol));
  if (!main) {
    if (error) *error = path + " exports no plugMain";
    // No Plugin owns the library yet, so it has to be closed by hand on this path.
    native::closeLibrary(library);
    return nullptr;
  }
  std::unique_ptr<Plugin> plugin(new Plugin);
  // From here the destructor is responsible for the library. The log callback is set before any
  // call reaches the entry point, so messages from initialisation are captured too.
  plugin->library_ = library;
  plugin->main_ = main;
  // SetLogCallback is optional for a plug-in; without it there is nothing to capture.
  if (auto setLog = reinterpret_cast<ffgl::SetLogCallbackFunction>(
          native::findSymbol(library, ffgl::kSetLogCallbackSymbol)))
    setLog(&receiveLog);
  return plugin;
}

// De-initialisation runs code inside the library, so it must come before the library is closed. It
// is skipped unless initialise() succeeded and deinitialise() has not been called since. With
// unload_ false the library stays mapped.
Plugin::~Plugin() {
  if (initialised_) deinitialise();
  if (library_ && unload_) native::closeLibrary(library_);
}

ffgl::Mixed Plugin::call(uint32_t code, ffgl::Mixed input, void* instance) {
  // The checks use GL functions, which need a current context, so a call made without one goes
  // through unchecked.
  const bool check = checks_ && native::glContextCurrent();
  HostBinding host;
  // Old errors are drained first so they are not blamed on this call. The limit of 16 keeps a
  // context that goes on reporting errors from looping forever. The host's bindings are then
  // recorded for checkContract to compare against.
  if (check) {
    // Errors already pending are not the plug-in's.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    host = captureHostBinding();
  }
  bool planted = false;
  // This must follow the drain above, which would otherwise swallow the planted error before the
  // plug-in met it. It is limited to frames, and works with the checks turned off as well.
  if (pendingErrorAtFrames_ && code == ffgl::kProcessOpenGL && native::glContextCurrent()) {
    // A legacy enable in a core context: the error hosts leave most often.
    glEnable(GL_TEXTURE_2D);
    planted = true;
  }
  const ffgl::Mixed result = main_(code, input, instance);
  if (check) {
    // The comparison below relies on checkContract's exact wording; 0x0500 is GL_INVALID_ENUM, the
    // error planted above. Clearing the flag excuses one such report, so a second one in the same
    // call would be recorded.
    for (const std::string& v : checkContract(host)) {
      // The host's own error, still there, is not the plug-in's.
      if (planted && v == "GL error 0x0500 left pending") {
        planted = false;
        continue;
      }
      // Entries add up over calls, for example "FF_RESIZE: GL error 0x0502 left pending", until
      // takeViolations() empties them.
      violations_.push_back(codeName(code) + ": " + v);
    }
  }
  return result;
}

std::vector<std::string> Plugin::takeViolations() { return std::exchange(violations_, {}); }

// Copies the plug-in's record into strings of our own. A refusal gives a default identity, not an
// error.
PluginIdentity Plugin::info() {
  PluginIdentity id;
  const auto* record =
      static_cast<const ffgl::PluginInfo*>(call(ffgl::kGetInfo, mixedUInt(0)).PointerValue);
  if (!record || record == ffgl::failPointer()) return id;
  // The id is a fixed-width field taken whole, since it need not end in a NUL. The name may also
  // fill its field completely, hence the bounded length below.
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
  const auto* record = static_cast<const ffgl::PluginExtendedInfo*>(
      call(ffgl::kGetExtendedInfo, mixedUInt(0)).PointerValue);
  if (!record || record == ffgl::failPointer()) return ext;
  ext.versionMajor = record->PluginMajorVersion;
  ext.versionMinor = record->PluginMinorVersion;
  // Both texts are optional: cString turns a null pointer into an empty string.
  ext.description = cString(record->Description);
  ext.about = cString(record->About);
  ext.extendedDataSize = record->FreeFrameExtendedDataSize;
  return ext;
}

uint32_t Plugin::initialise() {
  const uint32_t result = call(ffgl::kInitialiseV2, mixedUInt(0)).UIntValue;
  // Only success sets the flag, so a plug-in that refused is not de-initialised by the destructor.
  if (result == ffgl::kSuccess) initialised_ = true;
  return result;
}

uint32_t Plugin::deinitialise() {
  // Cleared before the call and whatever the answer, so the destructor does not repeat it.
  initialised_ = false;
  return call(ffgl::kDeinitialise, mixedUInt(0)).UIntValue;
}

uint32_t Plugin::caps(uint32_t capability) {
  return call(ffgl::kGetPluginCaps, mixedUInt(capability)).UIntValue;
}

uint32_t Plugin::parameterCount() {
  return call(ffgl::kGetNumParameters, mixedUInt(0)).UIntValue;
}

// Builds the full description from a series of separate questions to the plug-in. A refused
// question does not stop the rest: its field keeps an empty or failure value.
ParameterInfo Plugin::parameter(uint32_t index) {
  ParameterInfo p;
  p.index = index;
  p.name = cString(call(ffgl::kGetParameterName, mixedUInt(index)).PointerValue);
  p.type = call(ffgl::kGetParameterType, mixedUInt(index)).UIntValue;
  p.defaultBits = call(ffgl::kGetParameterDefault, mixedUInt(index)).UIntValue;
  p.defaultValue = floatFromBits(p.defaultBits);
  // The record works both ways: the index goes in, and the plug-in writes min and max back through
  // the pointer. Without success they are not copied and hasRange is left alone.
  ffgl::RangeQuery range{index, 0.0f, 0.0f};
  if (call(ffgl::kGetRange, mixedPointer(&range)).UIntValue == ffgl::kSuccess) {
    p.hasRange = true;
    p.min = range.min;
    p.max = range.max;
  }
  p.elementCount = call(ffgl::kGetNumParameterElements, mixedUInt(index)).UIntValue;
  // The count is stored raw and may be FF_FAIL, which as a loop limit would run through billions
  // of elements. Only option parameters have their elements listed.
  if (p.type == ffgl::kParamOption && p.elementCount != ffgl::kFail) {
    for (uint32_t e = 0; e < p.elementCount; ++e) {
      ffgl::ParameterElementRef ref{index, e};
      OptionElement element;
      element.name = cString(call(ffgl::kGetParameterElementName, mixedPointer(&ref)).PointerValue);
      // The value comes back as float bits in the integer member, like the default above.
      element.value =
          floatFromBits(call(ffgl::kGetParameterElementValue, mixedPointer(&ref)).UIntValue);
      p.elements.push_back(std::move(element));
    }
  }
  p.usage = call(ffgl::kGetParameterUsage, mixedUInt(index)).UIntValue;
  p.group = parameterGroup(index);
  return p;
}

std::string Plugin::parameterGroup(uint32_t index) {
  char buffer[256] = {};  // the plug-in writes no terminating NUL
  // Offering one byte less than the buffer keeps its last zero in place, so a group name of the
  // full 255 characters still ends properly.
  ffgl::StringRequest request{index, buffer, sizeof buffer - 1};
  if (call(ffgl::kGetParamGroup, mixedPointer(&request)).UIntValue != ffgl::kSuccess) return {};
  return buffer;
}

// Asks twice: the first call has no pixel buffer and only learns the size, the second fills a
// buffer allocated to fit. Any refusal gives an empty picture. The 4096 limit keeps the buffer to
// 64 MiB at most.
Image Plugin::thumbnail() {
  ffgl::Thumbnail record{0, 0, nullptr};
  if (call(ffgl::kGetThumbnail, mixedPointer(&record)).UIntValue != ffgl::kSuccess) return {};
  // A size a browser could never show is refused rather than allocated.
  if (record.width == 0 || record.height == 0 || record.width > 4096 || record.height > 4096)
    return {};
  Image image(static_cast<int>(record.width), static_cast<int>(record.height));
  // The plug-in writes straight into the picture's own storage, so `image` must not be resized
  // before the second call.
  record.rgba = image.pixels.data();
  if (call(ffgl::kGetThumbnail, mixedPointer(&record)).UIntValue != ffgl::kSuccess) return {};
  return image;
}

std::vector<ParameterInfo> Plugin::parameters() {
  std::vector<ParameterInfo> list;
  const uint32_t count = parameterCount();
  // FF_FAIL is an answer, not a count; taken as one it would set off a near-endless loop.
  if (count == ffgl::kFail) return list;
  for (uint32_t i = 0; i < count; ++i) list.push_back(parameter(i));
  return list;
}

// Matches the exact name, case included, and the first of several equal names wins. It asks only
// for names, which is far fewer calls than parameters() makes.
int Plugin::findParameter(const std::string& name) {
  const uint32_t count = parameterCount();
  if (count == ffgl::kFail) return -1;
  for (uint32_t i = 0; i < count; ++i) {
    const void* p = call(ffgl::kGetParameterName, mixedUInt(i)).PointerValue;
    if (p && name == static_cast<const char*>(p)) return static_cast<int>(i);
  }
  return -1;
}

// The viewport is a local copy whose address is valid only during the call. Null or the failure
// pointer both mean refusal and give a null result.
std::unique_ptr<Instance> Plugin::instantiate(ffgl::Viewport viewport) {
  void* handle = call(ffgl::kInstantiateGL, mixedPointer(&viewport)).PointerValue;
  if (!handle || handle == ffgl::failPointer()) return nullptr;
  return std::unique_ptr<Instance>(new Instance(this, handle));
}

// ---- Instance ----

Instance::~Instance() {
  // The handle is null once deinstantiate() has run, so an instance released by hand is not
  // released twice. The Plugin must still exist here.
  if (handle_) deinstantiate();
}

// Adds this instance's handle and keeps just the 32-bit part of the answer. Requests answered with
// a pointer, such as parameterDisplay(), have to use plugin_->call directly.
uint32_t Instance::callUInt(uint32_t code, ffgl::Mixed input) {
  return plugin_->call(code, input, handle_).UIntValue;
}

uint32_t Instance::deinstantiate() {
  const uint32_t result = callUInt(ffgl::kDeinstantiateGL, mixedUInt(0));
  // Forgotten even when the plug-in reports failure, so the instance cannot be used or released
  // through this handle again.
  handle_ = nullptr;
  return result;
}

// The time is a double and is passed by address, not in the value itself.
uint32_t Instance::setTime(double seconds) {
  return callUInt(ffgl::kSetTime, mixedPointer(&seconds));
}

uint32_t Instance::setBeatInfo(float bpm, float barPhase) {
  ffgl::BeatInfo beat{bpm, barPhase};
  return callUInt(ffgl::kSetBeatInfo, mixedPointer(&beat));
}

uint32_t Instance::setHostInfo(const char* name, const char* version) {
  ffgl::HostInfo info{name, version};
  return callUInt(ffgl::kSetHostInfo, mixedPointer(&info));
}

uint32_t Instance::setParameter(uint32_t index, float value) {
  ffgl::SetParameterRecord record{index, mixedFloat(value)};
  return callUInt(ffgl::kSetParameter, mixedPointer(&record));
}

// Looks the name up afresh on each call, asking the plug-in for names one by one. Code that sets
// values every frame does better to find the index once. An unknown name answers FF_FAIL without
// sending anything.
uint32_t Instance::setParameter(const std::string& name, float value) {
  const int index = plugin_->findParameter(name);
  if (index < 0) return ffgl::kFail;
  return setParameter(static_cast<uint32_t>(index), value);
}

// Returns the raw bits: a float parameter needs floatFromBits(), and FF_FAIL comes back through
// the same number.
uint32_t Instance::parameterBits(uint32_t index) {
  return callUInt(ffgl::kGetParameter, mixedUInt(index));
}

std::string Instance::parameterDisplay(uint32_t index) {
  return cString(plugin_->call(ffgl::kGetParameterDisplay, mixedUInt(index), handle_).PointerValue);
}

// Uses the same request record as Plugin::parameterGroup, but is sent with this instance's handle.
// A refusal gives an empty string.
std::string Instance::displayName(uint32_t index) {
  char buffer[256] = {};  // the plug-in writes no terminating NUL
  ffgl::StringRequest request{index, buffer, sizeof buffer - 1};
  if (callUInt(ffgl::kGetParamDisplayName, mixedPointer(&request)) != ffgl::kSuccess) return {};
  return buffer;
}

uint32_t Instance::inputStatus(uint32_t input) {
  return callUInt(ffgl::kGetInputStatus, mixedUInt(input));
}

uint32_t Instance::enableCap(uint32_t capability) {
  return callUInt(ffgl::kEnablePluginCap, mixedUInt(capability));
}

uint32_t Instance::resize(ffgl::Viewport viewport) {
  return callUInt(ffgl::kResize, mixedPointer(&viewport));
}

// A null input means a frame without any input texture, as for a source.
uint32_t Instance::process(const InputTexture* input, const Framebuffer& target,
                           ffgl::Viewport viewport) {
  return processTexture(input ? &input->record() : nullptr, target, viewport);
}

uint32_t Instance::process(const InputTexture* input, const Framebuffer& target) {
  return processTexture(input ? &input->record() : nullptr, target);
}

uint32_t Instance::processTexture(const ffgl::TextureInfo* input, const Framebuffer& target,
                                  ffgl::Viewport viewport) {
  // The plug-in receives a pointer it could write through, so it gets a copy and the caller's
  // const record stays untouched. The copy, the list and the frame record live until the call
  // returns.
  ffgl::TextureInfo record{};
  ffgl::TextureInfo* inputs[1] = {&record};
  // Starts as a frame with no inputs, a count of 0 and a null list, and is completed only when
  // there is a texture. The target's name goes in as well, matching the framebuffer bound in
  // processRecord.
  ffgl::ProcessOpenGLRecord frame{0, nullptr, target.name()};
  if (input) {
    record = *input;
    frame.numInputTextures = 1;
    frame.inputTextures = inputs;
  }
  return processRecord(&frame, target, viewport);
}

// Covers the whole target: one of 1920 x 1080 gives the viewport {0, 0, 1920, 1080}.
uint32_t Instance::processTexture(const ffgl::TextureInfo* input, const Framebuffer& target) {
  return processTexture(input, target,
                        ffgl::Viewport{0, 0, static_cast<uint32_t>(target.width()),
                                      static_cast<uint32_t>(target.height())});
}

uint32_t Instance::processRecord(const ffgl::ProcessOpenGLRecord* record, const Framebuffer& target,
                                 ffgl::Viewport viewport) {
  // Binding and viewport are set before the call so that the plug-in starts with the target in
  // place and Plugin::call records them as the host's state. They are not restored afterwards. A
  // caller that builds its own record must name the same framebuffer in it as `target`.
  glBindFramebuffer(GL_FRAMEBUFFER, target.name());
  glViewport(static_cast<GLint>(viewport.x), static_cast<GLint>(viewport.y),
             static_cast<GLsizei>(viewport.width), static_cast<GLsizei>(viewport.height));
  return callUInt(ffgl::kProcessOpenGL, mixedPointer(record));
}

}  // namespace ffhost
