/*
 * Fixes the numbers and memory layouts that the host and the plug-in share. A call brings a
 * function code and one FFMixed, which holds a number or points to one of the records below, and
 * another FFMixed goes back. The two sides are separate binaries, so field order, field widths and
 * code values must stay exactly as they are.
 */
#pragma once
// The FreeFrame GL 2.x binary interface as the plug-in speaks it: entry point
// signature, function codes, result codes and the records exchanged with hosts.
#include <cstdint>

#include "gl/gl.h"

#ifdef _WIN32
#define FF_EXPORT extern "C" __declspec(dllexport)
// Matters on 32-bit Windows, where the called function clears the stack; 64-bit builds ignore it.
#define FF_CALL __stdcall
#else
// Keeps the symbol exported even when the library is built with hidden visibility.
#define FF_EXPORT extern "C" __attribute__((visibility("default")))
#define FF_CALL
#endif

// Nothing in the union marks which member is valid; the function code alone decides.
union FFMixed {
  uint32_t UIntValue;
  void* PointerValue;
};

using FFResult = uint32_t;

namespace ff {

constexpr uint32_t kSuccess = 0;
// Read as float bits this is a NaN, so it cannot be confused with a value that Param::setValue
// accepted.
constexpr uint32_t kFail = 0xFFFFFFFFu;
constexpr uint32_t kTrue = 1;
constexpr uint32_t kFalse = 0;

// Plug-in types.
constexpr uint32_t kTypeEffect = 0;

// Parameter types.
constexpr uint32_t kParamStandard = 10;
constexpr uint32_t kParamOption = 11;

// Capabilities.
constexpr uint32_t kCapSetTime = 5;
// These numbers repeat the parameter types above; the function code tells which set applies.
constexpr uint32_t kCapMinInputs = 10;
constexpr uint32_t kCapMaxInputs = 11;
constexpr uint32_t kCapTopLeftTexture = 16;

constexpr uint32_t kUsageStandard = 0;
constexpr uint32_t kInputNotInUse = 0;
constexpr uint32_t kInputInUse = 1;

// A number missing here, such as 1 or 3, ends in the default cases of dispatch and fails.
enum Code : uint32_t {
  kGetInfo = 0,
  kDeinitialise = 2,
  kGetNumParameters = 4,
  kGetParameterName = 5,
  kGetParameterDefault = 6,
  kGetParameterDisplay = 7,
  kSetParameter = 8,
  kGetParameter = 9,
  kGetPluginCaps = 10,
  kGetExtendedInfo = 13,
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
  kGetSeparatorElementIndex = 48,
  kEnablePluginCap = 49,
  kGetParamGroup = 50,
  kGetParamDisplayName = 51,
};

// Failed FF_INSTANTIATE_GL answers with this pointer value.
inline void* failPointer() { return reinterpret_cast<void*>(static_cast<uintptr_t>(kFail)); }

}  // namespace ff

struct FFPluginInfoRecord {
  uint32_t APIMajorVersion;
  uint32_t APIMinorVersion;
  char PluginUniqueID[4];
  // A name of sixteen characters leaves no room for a NUL, so copy it with its length before using
  // it as a string.
  char PluginName[16];
  uint32_t PluginType;
};

struct FFPluginExtendedInfoRecord {
  uint32_t PluginMajorVersion;
  uint32_t PluginMinorVersion;
  const char* Description;
  const char* About;
  uint32_t FreeFrameExtendedDataSize;
  void* FreeFrameExtendedDataBlock;
};

struct FFViewportRecord {
  GLuint x, y, width, height;
};

struct FFTextureRecord {
  uint32_t Width;
  uint32_t Height;
  // The allocated size can exceed the picture: 1920 pixels in a 2048 wide texture end at
  // coordinate 0.9375.
  uint32_t HardwareWidth;
  uint32_t HardwareHeight;
  GLuint Handle;
};

struct FFProcessOpenGLRecord {
  uint32_t numInputTextures;
  FFTextureRecord** inputTextures;
  GLuint HostFBO;
};

struct FFSetParameterRecord {
  uint32_t ParameterNumber;
  // Carries the bits of a float in UIntValue, not a converted integer.
  FFMixed NewParameterValue;
};

struct FFElementRef {
  uint32_t ParameterNumber;
  uint32_t ElementNumber;
};

struct FFSetElementValueRecord {
  uint32_t ParameterNumber;
  uint32_t ElementNumber;
  FFMixed NewParameterValue;
};

struct FFRangeRecord {
  uint32_t parameterNumber;
  float min;
  float max;
};

struct FFBeatInfoRecord {
  float bpm;
  float barPhase;
};

struct FFHostInfoRecord {
  const char* name;
  const char* version;
};

struct FFStringRequest {
  uint32_t parameterNumber;
  char* address;
  uint32_t maxToWrite;
};

struct FFEventsRecord {
  uint32_t numEvents;
  void* events;
};

struct FFThumbnailRecord {
  uint32_t width;
  uint32_t height;
  void* rgba;
};

using FFLogFunction = void (*)(char* message);
