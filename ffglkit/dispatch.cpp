/*
 * Routes each FreeFrame function code to a handler and packs the answer into an FFMixed. dispatch
 * records the plug-in definition, then sends instance codes to instanceCall if the id is in
 * gInstances; other codes go to globalCall, where a prototype created on demand answers the
 * parameter queries. instantiate lists an instance once its GL set-up has succeeded, and
 * deinstantiate takes it off again. All of this state sits in plain globals without a lock, so
 * calls must not overlap.
 */
#include "ffglkit/dispatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "gl/gl.h"

namespace ffkit {
namespace {

// Answers global parameter queries before (and independently of) any instance.
std::unique_ptr<Plugin> gPrototype;
// The library's plug-in, as the exports hand it in with every call.
const PluginDefinition* gPlugin = nullptr;
// Pointers handed to the host; instance calls are honoured only for these.
std::vector<Plugin*> gInstances;
// Whether GLEW has loaded the GL entry points in this process.
bool gGlewReady = false;

// Clearing the pointer first zeroes the whole union. On a 64-bit build the number fills only half
// of it, and a host reading all of it would otherwise see stray bits.
FFMixed uintResult(uint32_t v) {
  FFMixed m;
  m.PointerValue = nullptr;
  m.UIntValue = v;
  return m;
}
FFMixed pointerResult(const void* p) {
  FFMixed m;
  m.PointerValue = const_cast<void*>(p);
  return m;
}
FFMixed fail() { return uintResult(ff::kFail); }
FFMixed success() { return uintResult(ff::kSuccess); }

// Floats cross the interface as raw bits in the 32-bit member. memcpy keeps the bits where a cast
// would convert the number: 1.0 travels as 0x3F800000, not as 1.
uint32_t floatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}
float bitsToFloat(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// A new instance that knows its plug-in's name.
Plugin* createInstance() {
  Plugin* instance = gPlugin->create();
  if (instance) {
    // A name may fill its whole field with no NUL, so the copy is zeroed and one byte longer,
    // which guarantees an end to the string.
    char name[sizeof gPlugin->info.PluginName + 1] = {0};
    std::memcpy(name, gPlugin->info.PluginName, sizeof gPlugin->info.PluginName);
    instance->setPluginName(name);
  }
  return instance;
}

// Built on first use, so parameter queries work whether or not the host initialised first, and a
// query after kDeinitialise builds a new one. It never gets initGL, so a plug-in's constructor
// must not need a GL context. Null when the factory returns null.
Plugin* prototype() {
  if (!gPrototype) gPrototype.reset(createInstance());
  return gPrototype.get();
}

// The host's id is only compared as an address and never dereferenced before it is found in the
// list, so an id that is not listed yields null.
Plugin* liveInstance(void* id) {
  if (!id) return nullptr;
  auto it = std::find(gInstances.begin(), gInstances.end(), static_cast<Plugin*>(id));
  return it == gInstances.end() ? nullptr : *it;
}

bool usableViewport(const FFViewportRecord* vp) {
  return vp && vp->width > 0 && vp->height > 0;
}

// GLEW is initialised once per process, on the first instantiation. A GLEW built
// for GLX reports "no GLX display" under EGL after it loaded every entry point,
// which is a success when GL 4.1 is there.
bool ensureGlew() {
  if (gGlewReady) return true;
  const GLenum result = glewInit();
  const bool loaded = result == GLEW_OK
#ifdef GLEW_ERROR_NO_GLX_DISPLAY
                      || result == GLEW_ERROR_NO_GLX_DISPLAY
#endif
      ;
  // Only success is remembered; after a failure the next instantiation tries again. glewInit needs
  // a current GL context, so the host must have one bound when it instantiates.
  gGlewReady = loaded && GLEW_VERSION_4_1;
  return gGlewReady;
}

// Every failure answers failPointer instead of null, and the unique_ptr frees a half-made instance
// on the way out.
FFMixed instantiate(const FFViewportRecord* vp) {
  if (!usableViewport(vp)) return pointerResult(ff::failPointer());
  std::unique_ptr<Plugin> instance(createInstance());
  if (!instance) return pointerResult(ff::failPointer());
  instance->resetParamsToDefaults();
  // The order matters: initGL may call GL functions, whose entry points exist only after
  // ensureGlew has loaded them.
  if (!ensureGlew() || !instance->initGL(*vp)) return pointerResult(ff::failPointer());
  // Listed while the unique_ptr still owns it, so the instance is freed if push_back throws. After
  // release the host's id is the only handle, and deinstantiate does the delete.
  gInstances.push_back(instance.get());
  return pointerResult(instance.release());
}

// The id leaves the list first, so it is no longer honoured once destruction begins. GL clean-up
// runs before the delete, while the derived object is still whole.
FFMixed deinstantiate(Plugin* instance) {
  gInstances.erase(std::remove(gInstances.begin(), gInstances.end(), instance), gInstances.end());
  instance->deinitGL();
  delete instance;
  return success();
}

// Null record: refused. Null pixels: the size. Pixels: a copy, but only into a
// buffer the host declared with exactly the thumbnail's size.
FFMixed thumbnail(FFThumbnailRecord* record) {
  const auto source = gPlugin->thumbnail;
  if (!record || !source) return fail();
  const Thumbnail picture = source();
  if (!picture.rgba || picture.width == 0 || picture.height == 0) return fail();
  if (!record->rgba) {
    record->width = picture.width;
    record->height = picture.height;
    return success();
  }
  if (record->width != picture.width || record->height != picture.height) return fail();
  // Widening the first factor makes the whole product a size_t, so a 64-bit build does not wrap it
  // at 32 bits. A 160 x 120 picture copies 76800 bytes.
  std::memcpy(record->rgba, picture.rgba, size_t{picture.width} * picture.height * 4);
  return success();
}

// Copies at most maxToWrite bytes of `text`, without a terminating NUL.
FFMixed copyString(const FFStringRequest* request, const std::string& text) {
  if (!request || !request->address || request->maxToWrite == 0) return fail();
  // The host is not told the length: "abcdef" with room for 4 writes "abcd" and still succeeds.
  // Bytes after a shorter text stay as they were, so the host has to clear its buffer beforehand.
  const size_t n = std::min<size_t>(text.size(), request->maxToWrite);
  std::memcpy(request->address, text.data(), n);
  return success();
}

FFMixed globalCall(uint32_t code, FFMixed input) {
  switch (code) {
    case ff::kGetInfo:
      // The host receives addresses inside the definition itself, so the definition must live as
      // long as the host may read them.
      return pointerResult(&gPlugin->info);
    case ff::kGetExtendedInfo:
      return pointerResult(&gPlugin->extendedInfo);
    case ff::kInitialiseV2:
      // Creating the prototype here reports a failing factory at initialisation.
      return prototype() ? success() : fail();
    case ff::kDeinitialise:
      // Names and labels handed out earlier point into the prototype and die with it. Live
      // instances are not touched.
      gPrototype.reset();
      return success();
    // Having none of these is an answer, not an error: null for text and 0 for counts. Only the
    // look-up by index fails.
    case ff::kGetPluginShortName:
    case ff::kGetFileParameterExtension:
      return pointerResult(nullptr);
    case ff::kGetNumFileParameterExtensions:
    case ff::kGetNumElementSeparators:
      return uintResult(0);
    case ff::kGetSeparatorElementIndex:
      return fail();
    case ff::kGetThumbnail:
      return thumbnail(static_cast<FFThumbnailRecord*>(input.PointerValue));
    case ff::kGetPluginCaps:
      // The two input capabilities answer with a count, the others with true or false. An unknown
      // capability reads as unsupported, not as a failed call.
      switch (input.UIntValue) {
        case ff::kCapSetTime: return uintResult(ff::kTrue);
        case ff::kCapMinInputs: return uintResult(prototype()->minInputs());
        case ff::kCapMaxInputs: return uintResult(prototype()->maxInputs());
        default: return uintResult(ff::kFalse);
      }
    case ff::kInstantiateGL:
      return instantiate(static_cast<const FFViewportRecord*>(input.PointerValue));
    default:
      break;
  }

  // Parameter queries, answered by the prototype.
  const Plugin* proto = prototype();
  // Past this check the cases below use proto without testing it again. A parameter number with no
  // parameter gives a null Param, which each case turns into a null pointer or a failure.
  if (!proto) return fail();
  switch (code) {
    case ff::kGetNumParameters:
      return uintResult(static_cast<uint32_t>(proto->paramCount()));
    case ff::kGetParameterName: {
      const Param* p = proto->param(input.UIntValue);
      return pointerResult(p ? p->name().c_str() : nullptr);
    }
    case ff::kGetParameterDefault: {
      const Param* p = proto->param(input.UIntValue);
      return p ? uintResult(floatBits(p->defaultValue())) : fail();
    }
    case ff::kGetParameterType: {
      const Param* p = proto->param(input.UIntValue);
      return p ? uintResult(p->ffType()) : fail();
    }
    case ff::kGetParameterUsage:
      return proto->param(input.UIntValue) ? uintResult(ff::kUsageStandard) : fail();
    case ff::kGetNumParameterElements: {
      const Param* p = proto->param(input.UIntValue);
      return p ? uintResult(p->elementCount()) : fail();
    }
    case ff::kGetParameterElementName: {
      const auto* ref = static_cast<const FFElementRef*>(input.PointerValue);
      const Param* p = ref ? proto->param(ref->ParameterNumber) : nullptr;
      // A range parameter counts as one element but has no labels, so the kind must be checked
      // before labels() is indexed.
      if (!p || p->kind() != Param::Kind::Option || ref->ElementNumber >= p->elementCount())
        return pointerResult(nullptr);
      return pointerResult(p->labels()[ref->ElementNumber].c_str());
    }
    case ff::kGetParameterElementValue: {
      const auto* ref = static_cast<const FFElementRef*>(input.PointerValue);
      const Param* p = ref ? proto->param(ref->ParameterNumber) : nullptr;
      if (!p || ref->ElementNumber >= p->elementCount()) return fail();
      // An option element's value is its position, so the third label answers 2.0. The single
      // element of a range parameter answers its default.
      const float v = p->kind() == Param::Kind::Option ? static_cast<float>(ref->ElementNumber)
                                                       : p->defaultValue();
      return uintResult(floatBits(v));
    }
    // The record works both ways: the host fills in the parameter number and reads the limits back
    // from the same record.
    case ff::kGetRange: {
      auto* range = static_cast<FFRangeRecord*>(input.PointerValue);
      const Param* p = range ? proto->param(range->parameterNumber) : nullptr;
      if (!p) return fail();
      range->min = p->minimum();
      range->max = p->maximum();
      return success();
    }
    case ff::kGetParamGroup: {
      const auto* request = static_cast<const FFStringRequest*>(input.PointerValue);
      const Param* p = request ? proto->param(request->parameterNumber) : nullptr;
      if (!p) return fail();
      // A parameter without a group succeeds with nothing written.
      return copyString(request, p->group());
    }
    case ff::kGetParameterVisibility:
      return uintResult(ff::kTrue);
    default:
      return fail();
  }
}

// dispatch has already matched the instance against the live list, so no case checks it for null.
// kDeinstantiateGL deletes it, so nothing may touch it after that call.
FFMixed instanceCall(uint32_t code, FFMixed input, Plugin* instance) {
  switch (code) {
    case ff::kGetParameterDisplay: {
      // Each parameter of each instance keeps its own text, so a host may hold
      // the texts of several parameters and instances at once.
      Param* p = instance->param(input.UIntValue);
      return pointerResult(p ? p->refreshDisplayText(instance->paramActive(*p)) : nullptr);
    }
    case ff::kSetParameter: {
      const auto* record = static_cast<const FFSetParameterRecord*>(input.PointerValue);
      Param* p = record ? instance->param(record->ParameterNumber) : nullptr;
      if (!p) return fail();
      // setValue refuses NaN and infinity but does not clamp: 1.5 sent to a 0 to 1 parameter is
      // stored as 1.5, and the effect has to limit it where that matters.
      return p->setValue(bitsToFloat(record->NewParameterValue.UIntValue)) ? success() : fail();
    }
    case ff::kGetParameter: {
      const Param* p = instance->param(input.UIntValue);
      return p ? uintResult(floatBits(p->value())) : fail();
    }
    case ff::kSetParameterElementValue:
      // Option elements keep their positions as values; nothing here is settable.
      return fail();
    case ff::kEnablePluginCap:
      // Accepts the same capability that kGetPluginCaps reports as true; keep the two together.
      return input.UIntValue == ff::kCapSetTime ? success() : fail();
    case ff::kGetInputStatus:
      // Judged by the index alone: an input below the maximum reads as in use whether or not a
      // texture is supplied.
      return input.UIntValue < instance->maxInputs() ? uintResult(ff::kInputInUse) : fail();
    case ff::kProcessOpenGL:
      return uintResult(
          instance->processOpenGL(static_cast<const FFProcessOpenGLRecord*>(input.PointerValue)));
    case ff::kDeinstantiateGL:
      return deinstantiate(instance);
    case ff::kSetTime: {
      const auto* seconds = static_cast<const double*>(input.PointerValue);
      // The time arrives through a pointer to a double. A refused time leaves the instance's
      // previous one in place.
      if (!seconds || !std::isfinite(*seconds)) return fail();
      instance->setHostTime(*seconds);
      return success();
    }
    // Acknowledged without storing anything.
    case ff::kConnect:
    case ff::kDisconnect:
    case ff::kSetHostInfo:
    case ff::kSetSampleRate:
      return success();
    case ff::kResize: {
      const auto* vp = static_cast<const FFViewportRecord*>(input.PointerValue);
      // An empty size is refused as it is in instantiate, and the instance keeps its earlier
      // viewport.
      if (!usableViewport(vp)) return fail();
      instance->setViewport(*vp);
      return success();
    }
    case ff::kSetBeatInfo: {
      const auto* beat = static_cast<const FFBeatInfoRecord*>(input.PointerValue);
      // Both numbers are checked before either is passed on, so a bad phase cannot arrive with a
      // good tempo.
      if (!beat || !std::isfinite(beat->bpm) || !std::isfinite(beat->barPhase)) return fail();
      instance->setBeatInfo(beat->bpm, beat->barPhase);
      return success();
    }
    case ff::kGetParamDisplayName: {
      const auto* request = static_cast<const FFStringRequest*>(input.PointerValue);
      const Param* p = request ? instance->param(request->parameterNumber) : nullptr;
      if (!p) return fail();
      return copyString(request, p->displayName());
    }
    case ff::kGetParameterEvents: {
      auto* events = static_cast<FFEventsRecord*>(input.PointerValue);
      if (!events) return fail();
      events->numEvents = 0;
      return success();
    }
    case ff::kGetParameterVisibility:
      return uintResult(ff::kTrue);
    default:
      return fail();
  }
}

// Has to list each code that instanceCall serves. One left out would go to globalCall, which has
// no case for it, and fail. Visibility is absent because dispatch answers it earlier.
bool isInstanceCode(uint32_t code) {
  switch (code) {
    case ff::kGetParameterDisplay:
    case ff::kSetParameter:
    case ff::kGetParameter:
    case ff::kSetParameterElementValue:
    case ff::kEnablePluginCap:
    case ff::kGetInputStatus:
    case ff::kProcessOpenGL:
    case ff::kDeinstantiateGL:
    case ff::kSetTime:
    case ff::kConnect:
    case ff::kDisconnect:
    case ff::kResize:
    case ff::kSetBeatInfo:
    case ff::kSetHostInfo:
    case ff::kSetSampleRate:
    case ff::kGetParamDisplayName:
    case ff::kGetParameterEvents:
      return true;
    default:
      return false;
  }
}

}  // namespace

size_t liveInstanceCount() { return gInstances.size(); }

FFMixed dispatch(const PluginDefinition& plugin, uint32_t functionCode, FFMixed input,
                 void* instanceId) {
  // Set before any routing, because createInstance, thumbnail and globalCall all read it.
  gPlugin = &plugin;
  // Visibility is answered with or without an instance.
  if (functionCode == ff::kGetParameterVisibility) return uintResult(ff::kTrue);
  if (isInstanceCode(functionCode)) {
    Plugin* instance = liveInstance(instanceId);
    if (instance) return instanceCall(functionCode, input, instance);
    // The one instance call answering a pointer fails with null, like the name look-ups.
    return functionCode == ff::kGetParameterDisplay ? pointerResult(nullptr) : fail();
  }
  return globalCall(functionCode, input);
}

}  // namespace ffkit
