// A stand-in FFGL effect for the render tool's tests: two parameters, no GL
// work, and failures on demand through ZV_FAKE_PLUGIN_FAIL:
//   "initialise"   FF_INITIALISE_V2 fails
//   "instantiate"  FF_INSTANTIATE_GL fails (after a log message)
//   "frame:N"      FF_PROCESS_OPENGL fails from the instance's frame N on
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ffhost/ffgl_host_abi.h"

namespace {

namespace ffgl = ffhost::ffgl;

ffgl::LogFunction gLog = nullptr;

struct Param {
  const char* name;
  uint32_t type;
  float value;
  float min, max;
};

struct FakeInstance {
  Param params[2] = {{"Mode", ffgl::kParamOption, 0.0f, 0.0f, 1.0f},
                     {"Level_Amount", ffgl::kParamStandard, 5.0f, 0.0f, 10.0f}};
  int frames = 0;
};

const Param kDefaults[2] = {{"Mode", ffgl::kParamOption, 0.0f, 0.0f, 1.0f},
                            {"Level_Amount", ffgl::kParamStandard, 5.0f, 0.0f, 10.0f}};
const char* const kModeLabels[2] = {"Plain", "Fancy Mode"};

std::string failMode() {
  const char* v = std::getenv("ZV_FAKE_PLUGIN_FAIL");
  return v ? v : "";
}

ffgl::Mixed uintValue(uint32_t v) {
  ffgl::Mixed m;
  m.PointerValue = nullptr;
  m.UIntValue = v;
  return m;
}

ffgl::Mixed pointerValue(const void* p) {
  ffgl::Mixed m;
  m.PointerValue = const_cast<void*>(p);
  return m;
}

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

ffgl::PluginInfo gInfo = {2, 1, {'F', 'A', 'K', 'E'}, "Fake Effect", ffgl::kTypeEffect};

}  // namespace

extern "C" __attribute__((visibility("default"))) void SetLogCallback(ffgl::LogFunction log) {
  gLog = log;
}

extern "C" __attribute__((visibility("default"))) ffgl::Mixed plugMain(uint32_t code,
                                                                       ffgl::Mixed input,
                                                                       void* instanceId) {
  auto* instance = static_cast<FakeInstance*>(instanceId);
  const uint32_t index = input.UIntValue;
  switch (code) {
    case ffgl::kGetInfo: return pointerValue(&gInfo);
    case ffgl::kInitialiseV2:
      return uintValue(failMode() == "initialise" ? ffgl::kFail : ffgl::kSuccess);
    case ffgl::kDeinitialise: return uintValue(ffgl::kSuccess);
    case ffgl::kGetNumParameters: return uintValue(2);
    case ffgl::kGetParameterName: return pointerValue(index < 2 ? kDefaults[index].name : nullptr);
    case ffgl::kGetParameterType: return uintValue(index < 2 ? kDefaults[index].type : ffgl::kFail);
    case ffgl::kGetParameterDefault:
      return index < 2 ? floatValue(kDefaults[index].value) : uintValue(ffgl::kFail);
    case ffgl::kGetNumParameterElements: return uintValue(index == 0 ? 2 : 1);
    case ffgl::kGetParameterElementName: {
      const auto* ref = static_cast<const ffgl::ParameterElementRef*>(input.PointerValue);
      return pointerValue(ref && ref->parameter == 0 && ref->element < 2 ? kModeLabels[ref->element]
                                                                         : nullptr);
    }
    case ffgl::kGetParameterElementValue: {
      const auto* ref = static_cast<const ffgl::ParameterElementRef*>(input.PointerValue);
      return floatValue(ref ? static_cast<float>(ref->element) : 0.0f);
    }
    case ffgl::kGetRange: {
      auto* q = static_cast<ffgl::RangeQuery*>(input.PointerValue);
      if (!q || q->index >= 2) return uintValue(ffgl::kFail);
      q->min = kDefaults[q->index].min;
      q->max = kDefaults[q->index].max;
      return uintValue(ffgl::kSuccess);
    }
    case ffgl::kGetPluginCaps:
      return uintValue(index == ffgl::kCapSetTime || index == ffgl::kCapMinInputFrames ||
                               index == ffgl::kCapMaxInputFrames
                           ? 1
                           : 0);
    case ffgl::kInstantiateGL:
      if (failMode() == "instantiate") {
        if (gLog) {
          char message[] = "fake: no instance today";
          gLog(message);
        }
        return pointerValue(ffgl::failPointer());
      }
      return pointerValue(new FakeInstance);
    default: break;
  }
  if (!instance) return uintValue(ffgl::kFail);
  switch (code) {
    case ffgl::kDeinstantiateGL:
      delete instance;
      return uintValue(ffgl::kSuccess);
    case ffgl::kSetParameter: {
      const auto* r = static_cast<const ffgl::SetParameterRecord*>(input.PointerValue);
      if (!r || r->index >= 2) return uintValue(ffgl::kFail);
      instance->params[r->index].value = asFloat(r->value.UIntValue);
      return uintValue(ffgl::kSuccess);
    }
    case ffgl::kGetParameter:
      return index < 2 ? floatValue(instance->params[index].value) : uintValue(ffgl::kFail);
    case ffgl::kGetParamDisplayName: {
      const auto* r = static_cast<const ffgl::StringRequest*>(input.PointerValue);
      if (!r || r->parameterNumber >= 2 || r->maxToWrite == 0) return uintValue(ffgl::kFail);
      std::string shown = kDefaults[r->parameterNumber].name;
      for (char& c : shown)
        if (c == '_') c = ' ';
      std::memcpy(r->address, shown.c_str(), std::min<size_t>(shown.size(), r->maxToWrite));
      return uintValue(ffgl::kSuccess);
    }
    case ffgl::kProcessOpenGL: {
      const std::string mode = failMode();
      if (mode.rfind("frame:", 0) == 0 && instance->frames >= std::atoi(mode.c_str() + 6))
        return uintValue(ffgl::kFail);
      ++instance->frames;
      return uintValue(ffgl::kSuccess);
    }
    case ffgl::kSetTime:
    case ffgl::kSetBeatInfo:
    case ffgl::kSetHostInfo:
    case ffgl::kResize:
      return uintValue(ffgl::kSuccess);
    default: return uintValue(ffgl::kFail);
  }
}
