// What a host learns about the plug-in before and right after instantiating it:
// identity records, capabilities and the published parameter list.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "e2e_host.h"

namespace {

using namespace ffhost;

// Works in two stages: the identity record and capabilities are read while this test holds no
// instance, then one instance is created to check what can only be asked of it. The GL context is
// checked after each stage, so a state leak can be pinned to the queries or to the instance's
// life.
TEST(Identity, RecordsAndCapabilitiesDescribeAOneInputEffect) {
  E2E_REQUIRE_PLUGIN();
  Plugin& p = *e2e::plugin();

  const PluginIdentity id = p.info();
  EXPECT_EQ(id.id, "QX7K");
  EXPECT_EQ(id.name, "Zarvo Veldra");
  EXPECT_EQ(id.type, ffgl::kTypeEffect);
  EXPECT_EQ(id.apiMajor, 2u);
  EXPECT_EQ(id.apiMinor, 1u);

  // The extended record's texts and version: presentation_test.cpp.

  EXPECT_EQ(p.caps(ffgl::kCapSetTime), ffgl::kTrue);
  EXPECT_EQ(p.caps(ffgl::kCapMinInputFrames), 1u);
  // Minimum and maximum are both 1, so a host must connect exactly one input; index 0 below is
  // therefore the only input to ask about.
  EXPECT_EQ(p.caps(ffgl::kCapMaxInputFrames), 1u);
  EXPECT_EQ(p.caps(ffgl::kCapTopLeftTextureOrientation), ffgl::kFalse);
  EXPECT_TRUE(e2e::contextClean());

  auto instance = p.instantiate(e2e::viewport(64, 48));
  // Fatal, because the lines below dereference the instance.
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->inputStatus(0), ffgl::kInputInUse);
  // The plug-in reads bottom-up textures only, so it must refuse the top-left mode.
  EXPECT_EQ(instance->enableCap(ffgl::kCapTopLeftTextureOrientation), ffgl::kFail);
  EXPECT_EQ(instance->deinstantiate(), ffgl::kSuccess);
  EXPECT_TRUE(e2e::contextClean());
}

// One expected row of the parameter list. The type decides which fields count: range rows leave
// options empty, option rows leave min and max at 0 and those zeros are not compared.
struct PublishedParameter {
  const char* name;
  const char* displayName;
  uint32_t type;
  float defaultValue;
  float min, max;                    // range parameters
  std::vector<const char*> options;  // option parameters, in position order
};

const uint32_t R = ffgl::kParamStandard;
const uint32_t O = ffgl::kParamOption;

// Row order is part of the expectation, since a row's position is compared with the plug-in's
// parameter at the same index. The table is built on the first call and lives until the process
// ends, so callers may keep the reference.
const std::vector<PublishedParameter>& publishedParameters() {
  static const std::vector<PublishedParameter> table = {
      {"Layers", "Layers", R, 14.0f, 2.0f, 24.0f, {}},
      {"Depth", "Depth", R, 0.075f, 0.0f, 0.15f, {}},
      {"Angle", "Angle", R, 225.0f, 0.0f, 360.0f, {}},
      {"Glow", "Glow", R, 0.6f, 0.0f, 1.0f, {}},
      {"Hue", "Hue", R, 0.5f, 0.0f, 1.0f, {}},
      {"Volume_3D", "Volume 3D", R, 0.0f, 0.0f, 1.0f, {}},
      {"Mix", "Mix", R, 1.0f, 0.0f, 1.0f, {}},
      {"Motion_Mode", "Motion Mode", O, 0.0f, 0, 0, {"No Motion", "Motion"}},
      {"Motion", "Motion", R, 1.0f, 0.0f, 1.0f, {}},
      {"Motion_Sens", "Motion Sens", R, 0.6f, 0.0f, 1.0f, {}},
      {"Motion_Decay", "Motion Decay", R, 0.92f, 0.0f, 0.99f, {}},
      {"Debris", "Debris", R, 0.35f, 0.0f, 1.0f, {}},
      {"Collide", "Collide", R, 1.0f, 0.0f, 1.0f, {}},
      {"Ground", "Ground", R, 1.0f, 0.0f, 1.0f, {}},
      {"Material", "Material", O, 0.0f, 0, 0,
       {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire",
        "Light", "Sparks", "Sand Dust", "Digital"}},
      {"Edge_Smooth", "Edge Smooth", R, 0.8f, 0.0f, 1.0f, {}},
      {"Inertia", "Inertia", R, 1.0f, 0.0f, 2.0f, {}},
      {"Scope", "Scope", O, 1.0f, 0, 0, {"Full Frame", "Person"}},
      {"Mask_Source", "Mask Source", O, 0.0f, 0, 0,
       {"Alpha (ZarvoAlpha)", "Luma Key", "Person (built-in)"}},
      {"Luma_Key", "Luma Key", R, 0.12f, 0.0f, 1.0f, {}},
      {"Render_Scale", "Render Scale", O, 0.0f, 0, 0, {"Auto", "Full", "75%", "50%"}},
  };
  return table;
}

// Global queries come first, with no instance in the process (the plug-in
// answers them from its prototype); display names and current values need one.
TEST(Parameters, ListMatchesThePublishedTable) {
  E2E_REQUIRE_PLUGIN();
  Plugin& p = *e2e::plugin();
  const auto& table = publishedParameters();
  // Fatal, so that a missing or extra parameter ends the test here instead of pairing rows with
  // the wrong entries below.
  ASSERT_EQ(p.parameterCount(), table.size());

  const std::vector<ParameterInfo> listed = p.parameters();
  for (size_t i = 0; i < table.size(); ++i) {
    const PublishedParameter& want = table[i];
    const ParameterInfo& got = listed[i];
    SCOPED_TRACE(std::string("parameter ") + std::to_string(i) + " " + want.name);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.type, want.type);
    EXPECT_EQ(got.defaultValue, want.defaultValue);  // raw, not normalised: the same float
    EXPECT_EQ(got.usage, ffgl::kUsageStandard);
    EXPECT_EQ(p.call(ffgl::kGetParameterVisibility, mixedUInt(got.index)).UIntValue, ffgl::kTrue);
    if (want.type == R) {
      EXPECT_TRUE(got.hasRange);
      EXPECT_EQ(got.min, want.min);
      EXPECT_EQ(got.max, want.max);
      EXPECT_EQ(got.elementCount, 1u);
    } else {
      // Both the reported count and the collected list must match before the loop indexes the
      // elements; otherwise it could read past the end.
      ASSERT_EQ(got.elementCount, want.options.size());
      ASSERT_EQ(got.elements.size(), want.options.size());
      for (size_t e = 0; e < want.options.size(); ++e) {
        EXPECT_EQ(got.elements[e].name, want.options[e]) << "element " << e;
        // An option's value is its position as a float: for Render_Scale, "Auto" is 0, "Full" 1,
        // "75%" 2 and "50%" 3.
        EXPECT_EQ(got.elements[e].value, static_cast<float>(e)) << "element " << e;
      }
    }
  }
  EXPECT_TRUE(e2e::contextClean());

  auto instance = p.instantiate(e2e::viewport(64, 48));
  ASSERT_NE(instance, nullptr);
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(std::string("parameter ") + std::to_string(i) + " " + table[i].name);
    const uint32_t index = static_cast<uint32_t>(i);
    EXPECT_EQ(instance->displayName(index), table[i].displayName);
    // Must run before the setParameter calls below, as it expects a new instance to start from the
    // published defaults.
    EXPECT_EQ(instance->parameterValue(index), table[i].defaultValue);
    EXPECT_FALSE(instance->parameterDisplay(index).empty());
  }
  // Values come back as sent, in the parameter's own range.
  const uint32_t angle = static_cast<uint32_t>(p.findParameter("Angle"));
  // 90.5 differs from the default 225, so an ignored call would show, and it is exact in binary,
  // so equality is a fair test. A value scaled to 0..1 would come back as about 0.25.
  ASSERT_EQ(instance->setParameter(angle, 90.5f), ffgl::kSuccess);
  EXPECT_EQ(instance->parameterValue(angle), 90.5f);
  const uint32_t scale = static_cast<uint32_t>(p.findParameter("Render_Scale"));
  // Selects "75%", away from the default 0.
  ASSERT_EQ(instance->setParameter(scale, 2.0f), ffgl::kSuccess);
  EXPECT_EQ(instance->parameterValue(scale), 2.0f);
  EXPECT_EQ(instance->deinstantiate(), ffgl::kSuccess);
  EXPECT_TRUE(e2e::contextClean());
}

// The display name request copies at most maxToWrite bytes and adds no NUL.
TEST(Parameters, DisplayNameRequestHonoursTheBufferLimit) {
  E2E_REQUIRE_PLUGIN();
  Plugin& p = *e2e::plugin();
  auto instance = p.instantiate(e2e::viewport(64, 48));
  ASSERT_NE(instance, nullptr);
  const uint32_t index = static_cast<uint32_t>(p.findParameter("Motion_Sens"));
  char buffer[16];
  // The filler marks bytes the plug-in has not written, which makes an overrun or an added NUL
  // visible.
  std::fill(std::begin(buffer), std::end(buffer), '#');
  // The limit of 6 is shorter than both the 11 characters of "Motion Sens" and the 16-byte buffer,
  // so the name has to be cut.
  ffgl::StringRequest request{index, buffer, 6};
  ASSERT_EQ(p.call(ffgl::kGetParamDisplayName, mixedPointer(&request), instance->handle()).UIntValue,
            ffgl::kSuccess);
  // Reads one byte past the limit: six copied characters, then the untouched filler. The explicit
  // length is needed because the text has no terminator.
  EXPECT_EQ(std::string(buffer, 7), "Motion#");
  EXPECT_EQ(instance->deinstantiate(), ffgl::kSuccess);
  EXPECT_TRUE(e2e::contextClean());
}

}  // namespace
