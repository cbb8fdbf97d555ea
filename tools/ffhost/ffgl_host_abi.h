#pragma once
// The FreeFrame GL 2.x binary interface as the host sees it: numbers and record
// layouts only. The host talks to a plug-in through nothing else, so this header
// deliberately knows nothing about how any particular plug-in is built.
#include <cstddef>
#include <cstdint>

namespace ffhost {
namespace ffgl {

// The one value type of the entry point: 8 bytes on 64-bit targets. Floats
// travel as their bit pattern in UIntValue.
union Mixed {
  uint32_t UIntValue;
  void* PointerValue;
};

using MainFunction = Mixed (*)(uint32_t functionCode, Mixed inputValue, void* instance);
using LogFunction = void (*)(char* message);
using SetLogCallbackFunction = void (*)(LogFunction log);

constexpr const char* kMainSymbol = "plugMain";
constexpr const char* kSetLogCallbackSymbol = "SetLogCallback";

// Result values.
constexpr uint32_t kSuccess = 0;
constexpr uint32_t kFail = 0xFFFFFFFFu;
constexpr uint32_t kTrue = 1;
constexpr uint32_t kFalse = 0;
// FF_INSTANTIATE_GL reports failure with this pointer value.
inline void* failPointer() { return reinterpret_cast<void*>(static_cast<uintptr_t>(kFail)); }

// Plug-in types.
constexpr uint32_t kTypeEffect = 0;
constexpr uint32_t kTypeSource = 1;
constexpr uint32_t kTypeMixer = 2;

// Parameter types.
constexpr uint32_t kParamBoolean = 0;
constexpr uint32_t kParamEvent = 1;
constexpr uint32_t kParamRed = 2;
constexpr uint32_t kParamGreen = 3;
constexpr uint32_t kParamBlue = 4;
constexpr uint32_t kParamXPos = 5;
constexpr uint32_t kParamYPos = 6;
constexpr uint32_t kParamStandard = 10;
constexpr uint32_t kParamOption = 11;
constexpr uint32_t kParamBuffer = 12;
constexpr uint32_t kParamInteger = 13;
constexpr uint32_t kParamFile = 14;
constexpr uint32_t kParamText = 100;
constexpr uint32_t kParamHue = 200;
constexpr uint32_t kParamSaturation = 201;
constexpr uint32_t kParamBrightness = 202;
constexpr uint32_t kParamAlpha = 203;

// Capabilities (FF_GET_PLUGIN_CAPS / FF_ENABLE_PLUGIN_CAP).
constexpr uint32_t kCapSetTime = 5;
constexpr uint32_t kCapMinInputFrames = 10;
constexpr uint32_t kCapMaxInputFrames = 11;
constexpr uint32_t kCapTopLeftTextureOrientation = 16;

constexpr uint32_t kUsageStandard = 0;
constexpr uint32_t kUsageFft = 1;

constexpr uint32_t kInputNotInUse = 0;
constexpr uint32_t kInputInUse = 1;

// Function codes.
enum Code : uint32_t {
  kGetInfo = 0,
  kLegacyInitialise = 1,  // FreeFrame 1.x; a 2.x plug-in answers FF_FAIL
  kDeinitialise = 2,
  kLegacyProcessFrame = 3,  // FreeFrame 1.x
  kGetNumParameters = 4,
  kGetParameterName = 5,
  kGetParameterDefault = 6,
  kGetParameterDisplay = 7,
  kSetParameter = 8,
  kGetParameter = 9,
  kGetPluginCaps = 10,
  kLegacyInstantiate = 11,    // FreeFrame 1.x
  kLegacyDeinstantiate = 12,  // FreeFrame 1.x
  kGetExtendedInfo = 13,
  kLegacyProcessFrameCopy = 14,  // FreeFrame 1.x
  kGetParameterType = 15,
  kGetInputStatus = 16,
  kProcessOpenGL = 17,
  kInstantiateGL = 18,
  kDeinstantiateGL = 19,
  kSetTime = 20,
  kConnect = 21,
  kDisconnect = 22,
  kResize = 23,
  kGetNumParameterElements = 31,
  kGetParameterUsage = 32,
  kGetPluginShortName = 33,
  kInitialiseV2 = 34,
  kGetParameterElementName = 35,
  kGetParameterElementValue = 36,
  kSetParameterElementValue = 37,
  kSetBeatInfo = 38,
  kSetHostInfo = 39,
  kSetSampleRate = 40,
  kGetRange = 41,
  kGetThumbnail = 42,
  kGetNumFileParameterExtensions = 43,
  kGetFileParameterExtension = 44,
  kGetParameterVisibility = 45,
  kGetParameterEvents = 46,
  kGetNumElementSeparators = 47,
  kGetElementSeparator = 48,
  kEnablePluginCap = 49,
  kGetParamGroup = 50,
  kGetParamDisplayName = 51,
};

// ---- records (natural C alignment) ----

struct PluginInfo {
  uint32_t APIMajorVersion;
  uint32_t APIMinorVersion;
  char PluginUniqueID[4];  // not NUL-terminated
  char PluginName[16];     // NUL-padded, not necessarily terminated
  uint32_t PluginType;
};

struct PluginExtendedInfo {
  uint32_t PluginMajorVersion;
  uint32_t PluginMinorVersion;
  const char* Description;
  const char* About;
  uint32_t FreeFrameExtendedDataSize;
  void* FreeFrameExtendedDataBlock;
};

struct Viewport {
  uint32_t x;
  uint32_t y;
  uint32_t width;
  uint32_t height;
};

struct TextureInfo {
  uint32_t Width;
  uint32_t Height;
  uint32_t HardwareWidth;
  uint32_t HardwareHeight;
  uint32_t Handle;  // GL_TEXTURE_2D name
};

struct ProcessOpenGLRecord {
  uint32_t numInputTextures;
  TextureInfo** inputTextures;  // one pointer per input
  uint32_t HostFBO;
};

struct SetParameterRecord {
  uint32_t index;
  Mixed value;
};

struct ParameterElementRef {
  uint32_t parameter;
  uint32_t element;
};

struct SetParameterElementRecord {
  uint32_t parameter;
  uint32_t element;
  Mixed value;
};

struct BeatInfo {
  float bpm;
  float barPhase;
};

struct HostInfo {
  const char* name;
  const char* version;
};

struct RangeQuery {
  uint32_t index;
  float min;
  float max;
};

// Codes 50 and 51: the plug-in copies at most maxToWrite bytes, without a
// terminating NUL, so the host zeroes its buffer first.
struct StringRequest {
  uint32_t parameterNumber;
  char* address;
  uint32_t maxToWrite;
};

struct Thumbnail {
  uint32_t width;
  uint32_t height;
  void* rgba;
};

struct ParameterEvents {
  uint32_t count;
  void* events;
};

// The layouts the interface fixes for 64-bit builds.
static_assert(sizeof(Mixed) == sizeof(void*), "FFMixed is pointer-sized");
static_assert(sizeof(PluginInfo) == 32, "plug-in information record");
static_assert(offsetof(PluginInfo, PluginName) == 12, "plug-in information record");
static_assert(sizeof(TextureInfo) == 20, "texture record");
static_assert(sizeof(Viewport) == 16, "viewport record");
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
static_assert(offsetof(StringRequest, address) == 8, "string request");
static_assert(offsetof(SetParameterRecord, value) == 8, "set-parameter record");
static_assert(offsetof(ProcessOpenGLRecord, HostFBO) == 16, "process record");
#endif

}  // namespace ffgl
}  // namespace ffhost
