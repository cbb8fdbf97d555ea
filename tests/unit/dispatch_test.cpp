// The entry point's answers that need no GL context.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ffglkit/dispatch.h"
#include "plugins/plugin_definition.h"
#include "zv_version.h"

namespace {

// Sends host requests to ffkit::dispatch with the Veldra definition and checks the replies that
// can be given without a GL context. u() packs an integer and p() an address into FFMixed, and
// call() forwards it. The reply is then read through the member its code uses: PointerValue for
// records and text, UIntValue for counts and status, asFloat() for floats. What dispatch builds
// outlives a single call, so the order of queries, deinitialise and initialise is part of what is
// tested.
FFMixed u(uint32_t v) {
  FFMixed m;
  // Clears the full pointer width first, since on a 64-bit build UIntValue covers only half of it
  // and the rest would stay unset.
  m.PointerValue = nullptr;
  m.UIntValue = v;
  return m;
}
// Const is dropped because PointerValue is a plain void*. A code that writes its answer back, as
// kGetRange does, needs a non-const record here.
FFMixed p(const void* ptr) {
  FFMixed m;
  m.PointerValue = const_cast<void*>(ptr);
  return m;
}
FFMixed call(uint32_t code, FFMixed in = u(0), void* instance = nullptr) {
  return ffkit::dispatch(zv::veldraDefinition(), code, in, instance);
}
// Copies the bits instead of converting the number: 225.f travels as 0x43610000, which a cast
// would turn into 1130430464.
float asFloat(FFMixed m) {
  float f;
  std::memcpy(&f, &m.UIntValue, sizeof f);
  return f;
}

TEST(Dispatch, InformationRecords) {
  const auto* info = static_cast<const FFPluginInfoRecord*>(call(ff::kGetInfo).PointerValue);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->APIMajorVersion, 2u);
  EXPECT_EQ(info->APIMinorVersion, 1u);
  // The ID is four characters with no terminator, so the length is given explicitly.
  EXPECT_EQ(std::string(info->PluginUniqueID, 4), "QX7K");
  // A name that fills all 16 characters has no terminator, so the scan is bounded by the field
  // size.
  EXPECT_EQ(std::string(info->PluginName, strnlen(info->PluginName, 16)), "Zarvo Veldra");
  EXPECT_EQ(info->PluginType, ff::kTypeEffect);
  const auto* ext =
      static_cast<const FFPluginExtendedInfoRecord*>(call(ff::kGetExtendedInfo).PointerValue);
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->PluginMajorVersion, static_cast<uint32_t>(ZV_VERSION_MAJOR));
  EXPECT_EQ(ext->PluginMinorVersion, static_cast<uint32_t>(ZV_VERSION_MINOR));
  ASSERT_NE(ext->Description, nullptr);
  ASSERT_NE(ext->About, nullptr);
  EXPECT_NE(std::string(ext->About).find(ZV_VERSION_TEXT), std::string::npos);
  EXPECT_EQ(ext->FreeFrameExtendedDataSize, 0u);
}

TEST(Dispatch, GlobalQueriesWorkBeforeAndAfterInitialise) {
  // Queries build the prototype on demand, and again after FF_DEINITIALISE.
  for (int round = 0; round < 2; ++round) {
    // With 21 parameters the last valid index is 20, queried next; index 21 is the first one
    // refused in BadInputIsRefused.
    EXPECT_EQ(call(ff::kGetNumParameters).UIntValue, 21u);
    EXPECT_STREQ(static_cast<const char*>(call(ff::kGetParameterName, u(20)).PointerValue),
                 "Render_Scale");
    EXPECT_EQ(call(ff::kDeinitialise).UIntValue, ff::kSuccess);
  }
  EXPECT_EQ(call(ff::kInitialiseV2).UIntValue, ff::kSuccess);
  EXPECT_FLOAT_EQ(asFloat(call(ff::kGetParameterDefault, u(2))), 225.f);
  // Both limits start at 0, so the 0.15 read afterwards must have been written by dispatch.
  FFRangeRecord range{1, 0.f, 0.f};
  EXPECT_EQ(call(ff::kGetRange, p(&range)).UIntValue, ff::kSuccess);
  EXPECT_FLOAT_EQ(range.max, 0.15f);
  FFElementRef element{14, 4};
  EXPECT_STREQ(static_cast<const char*>(call(ff::kGetParameterElementName, p(&element)).PointerValue),
               "Leaf Paper");
  EXPECT_FLOAT_EQ(asFloat(call(ff::kGetParameterElementValue, p(&element))), 4.f);
  // A minimum and a maximum of 1 together mean exactly one input texture.
  EXPECT_EQ(call(ff::kGetPluginCaps, u(ff::kCapMinInputs)).UIntValue, 1u);
  EXPECT_EQ(call(ff::kGetPluginCaps, u(ff::kCapMaxInputs)).UIntValue, 1u);
  EXPECT_EQ(call(ff::kGetPluginCaps, u(ff::kCapSetTime)).UIntValue, ff::kTrue);
  EXPECT_EQ(call(ff::kGetPluginCaps, u(ff::kCapTopLeftTexture)).UIntValue, ff::kFalse);
}

// Bad input without an instance or GL: always a clean refusal, never a crash.
TEST(Dispatch, BadInputIsRefused) {
  // Parameter 14 exists, so only element 12 is at fault here; badParam instead breaks the
  // parameter index and keeps element 0.
  const FFElementRef badElement{14, 12};
  const FFElementRef badParam{21, 0};
  FFStringRequest nullAddress{0, nullptr, 16};
  char buffer[8] = {0};
  FFStringRequest zeroLength{0, buffer, 0};
  const double time = 1.0;
  struct Case {
    const char* label;
    uint32_t code;
    FFMixed input;
    void* instance;
    // Selects the member that carries the failure: a null PointerValue when true, kFail in
    // UIntValue when false.
    bool pointerResult;
  };
  // A readable address that no instantiate call returned, so a null check alone would not refuse
  // it.
  int notAnInstance = 0;
  const Case cases[] = {
      {"name of index 21", ff::kGetParameterName, u(21), nullptr, true},
      {"name of huge index", ff::kGetParameterName, u(0xFFFFFFFFu), nullptr, true},
      {"default of index 21", ff::kGetParameterDefault, u(21), nullptr, false},
      {"type of index 21", ff::kGetParameterType, u(21), nullptr, false},
      {"usage of index 21", ff::kGetParameterUsage, u(21), nullptr, false},
      {"element count of index 21", ff::kGetNumParameterElements, u(21), nullptr, false},
      {"element name out of range", ff::kGetParameterElementName, p(&badElement), nullptr, true},
      {"element name null request", ff::kGetParameterElementName, p(nullptr), nullptr, true},
      {"element value of bad param", ff::kGetParameterElementValue, p(&badParam), nullptr, false},
      {"element value null request", ff::kGetParameterElementValue, p(nullptr), nullptr, false},
      {"range null record", ff::kGetRange, p(nullptr), nullptr, false},
      {"group null request", ff::kGetParamGroup, p(nullptr), nullptr, false},
      {"group null address", ff::kGetParamGroup, p(&nullAddress), nullptr, false},
      {"group zero length", ff::kGetParamGroup, p(&zeroLength), nullptr, false},
      {"instantiate null viewport", ff::kInstantiateGL, p(nullptr), nullptr, true},
      {"thumbnail", ff::kGetThumbnail, p(nullptr), nullptr, false},
      {"legacy code 1", 1, u(0), nullptr, false},
      {"legacy code 3", 3, u(0), nullptr, false},
      {"legacy code 11", 11, u(0), nullptr, false},
      {"legacy code 12", 12, u(0), nullptr, false},
      {"legacy code 14", 14, u(0), nullptr, false},
      {"unknown code", 9999, u(0), nullptr, false},
      {"set time without instance", ff::kSetTime, p(&time), nullptr, false},
      {"process without instance", ff::kProcessOpenGL, p(nullptr), nullptr, false},
      {"deinstantiate without instance", ff::kDeinstantiateGL, u(0), nullptr, false},
      {"display text without instance", ff::kGetParameterDisplay, u(0), nullptr, true},
      {"get parameter with a stray pointer", ff::kGetParameter, u(0), &notAnInstance, false},
      {"display name with a stray pointer", ff::kGetParamDisplayName, p(&zeroLength),
       &notAnInstance, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const FFMixed result = call(c.code, c.input, c.instance);
    // Tested first because a failed instantiate answers failPointer() and not null, although its
    // row also has pointerResult set.
    if (c.code == ff::kInstantiateGL)
      EXPECT_EQ(result.PointerValue, ff::failPointer());
    else if (c.pointerResult)
      EXPECT_EQ(result.PointerValue, nullptr);
    else
      EXPECT_EQ(result.UIntValue, ff::kFail);
  }
}

}  // namespace
