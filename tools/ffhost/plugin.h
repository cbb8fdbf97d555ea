#pragma once
// A host's view of one FFGL plug-in library: loads it (dlopen, LoadLibrary on
// Windows), speaks only the binary interface of ffgl_host_abi.h, and checks the
// GL context contract after every call it makes while a GL context is current.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ffgl_host_abi.h"
#include "gl_resources.h"
#include "gl_state.h"
#include "image.h"

namespace ffhost {

// Building FFMixed values (a float goes as its bit pattern, never converted).
ffgl::Mixed mixedUInt(uint32_t value);
ffgl::Mixed mixedFloat(float value);
ffgl::Mixed mixedPointer(const void* pointer);
float floatFromBits(uint32_t bits);
uint32_t bitsFromFloat(float value);

// "FF_PROCESS_OPENGL" for 17, "code 99" for anything unknown.
std::string codeName(uint32_t code);

// Human-readable parameter type ("range", "option", "colour", ...).
const char* parameterTypeName(uint32_t type);

struct PluginIdentity {
  std::string id;    // the 4 identifier characters
  std::string name;  // up to 16 characters
  uint32_t type = 0;
  uint32_t apiMajor = 0;
  uint32_t apiMinor = 0;
};

struct ExtendedIdentity {
  uint32_t versionMajor = 0;
  uint32_t versionMinor = 0;
  std::string description;
  std::string about;
  uint32_t extendedDataSize = 0;
};

struct OptionElement {
  std::string name;
  float value = 0.0f;
};

struct ParameterInfo {
  uint32_t index = 0;
  std::string name;
  uint32_t type = 0;
  uint32_t defaultBits = 0;
  float defaultValue = 0.0f;  // as sent: range parameters in their own range
  bool hasRange = false;      // FF_GET_RANGE answered FF_SUCCESS
  float min = 0.0f;
  float max = 0.0f;
  uint32_t elementCount = 0;           // FF_GET_NUM_PARAMETER_ELEMENTS
  std::vector<OptionElement> elements;  // option parameters only
  uint32_t usage = 0;
  std::string group;  // FF_GET_PARAM_GROUP; empty when none or refused
};

// Messages a plug-in sends to the log callback. The callback carries no
// context, so all plug-ins of the process share one list.
std::vector<std::string> takeLogMessages();

class Instance;

class Plugin {
 public:
  // Loads the library and installs the log callback. Null on failure (reason
  // in *error). Does not initialise.
  static std::unique_ptr<Plugin> load(const std::string& path, std::string* error = nullptr);
  // Deinitialises (when initialise() succeeded) and unloads. Instances must be
  // gone first.
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  // The raw entry point, for anything the wrappers below do not cover (and for
  // feeding bad input on purpose).
  ffgl::Mixed call(uint32_t code, ffgl::Mixed input, void* instance = nullptr);

  PluginIdentity info();  // empty id when FF_GET_INFO gives nothing
  ExtendedIdentity extendedInfo();
  uint32_t initialise();    // FF_INITIALISE_V2
  uint32_t deinitialise();  // FF_DEINITIALISE
  uint32_t caps(uint32_t capability);

  uint32_t parameterCount();
  ParameterInfo parameter(uint32_t index);
  std::vector<ParameterInfo> parameters();
  // Index of the parameter whose name matches exactly, -1 when none.
  int findParameter(const std::string& name);
  // Code 50 through a zeroed buffer; empty on FF_FAIL.
  std::string parameterGroup(uint32_t index);

  // FF_GET_THUMBNAIL as hosts call it: first without pixels for the size,
  // then into a buffer of that size. Empty when either call fails.
  Image thumbnail();

  // FF_INSTANTIATE_GL with the GL context current. Null when the plug-in
  // answers with the fail pointer (or null).
  std::unique_ptr<Instance> instantiate(ffgl::Viewport viewport);

  // Contract violations seen since the last take, each prefixed with the call.
  std::vector<std::string> takeViolations();
  // On by default; checks run only while a GL context is current.
  void setContractChecks(bool on) { checks_ = on; }
  // A host habit: one GL_INVALID_ENUM raised just before every
  // FF_PROCESS_OPENGL (after the checks' own drain of older errors) and left
  // for the plug-in to meet. The checks do not count it against the plug-in
  // when it is still pending afterwards.
  void setPendingErrorAtFrames(bool on) { pendingErrorAtFrames_ = on; }
  // Leaves the library mapped after destruction, as hosts that never unload
  // do. Leak checkers need it: once unmapped, the library's process-lifetime
  // state looks leaked and its frames cannot be named.
  void keepLoaded() { unload_ = false; }
  // Whether both were loaded from one library (the system maps it once, so
  // they share its global state).
  bool sameLibrary(const Plugin& other) const { return library_ == other.library_; }

 private:
  Plugin() = default;
  void* library_ = nullptr;
  ffgl::MainFunction main_ = nullptr;
  bool initialised_ = false;
  bool checks_ = true;
  bool pendingErrorAtFrames_ = false;
  bool unload_ = true;
  std::vector<std::string> violations_;
};

class Instance {
 public:
  // De-instantiates when still alive.
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  void* handle() const { return handle_; }
  Plugin& plugin() const { return *plugin_; }
  uint32_t deinstantiate();  // FF_DEINSTANTIATE_GL; the handle is gone afterwards

  uint32_t setTime(double seconds);
  uint32_t setBeatInfo(float bpm, float barPhase);
  uint32_t setHostInfo(const char* name, const char* version);
  uint32_t setParameter(uint32_t index, float value);
  // FF_FAIL without calling when no parameter has this exact name.
  uint32_t setParameter(const std::string& name, float value);
  uint32_t parameterBits(uint32_t index);  // FF_GET_PARAMETER as it comes
  float parameterValue(uint32_t index) { return floatFromBits(parameterBits(index)); }
  std::string parameterDisplay(uint32_t index);  // code 7; empty for null
  std::string displayName(uint32_t index);       // code 51; empty on FF_FAIL
  uint32_t inputStatus(uint32_t input);
  uint32_t enableCap(uint32_t capability);
  uint32_t resize(ffgl::Viewport viewport);

  // One frame: binds `target` (draw and read), sets `viewport`, hands over the
  // input (or none), calls FF_PROCESS_OPENGL.
  uint32_t process(const InputTexture* input, const Framebuffer& target,
                   ffgl::Viewport viewport);
  uint32_t process(const InputTexture* input, const Framebuffer& target);  // whole buffer
  // The same with any texture as the input (another plug-in's output in a
  // chain), or none.
  uint32_t processTexture(const ffgl::TextureInfo* input, const Framebuffer& target,
                          ffgl::Viewport viewport);
  uint32_t processTexture(const ffgl::TextureInfo* input, const Framebuffer& target);
  // The same host set-up around a record the caller built (bad-input tests).
  uint32_t processRecord(const ffgl::ProcessOpenGLRecord* record, const Framebuffer& target,
                         ffgl::Viewport viewport);

 private:
  friend class Plugin;
  Instance(Plugin* plugin, void* handle) : plugin_(plugin), handle_(handle) {}
  uint32_t callUInt(uint32_t code, ffgl::Mixed input);
  Plugin* plugin_;
  void* handle_;
};

}  // namespace ffhost
