// The parameter table as the framework builds it, and the setup rules that shape it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "effects/kova_veldra.h"
#include "framework/frame_params.h"

namespace zv {
namespace {

// A family member that handles motion itself.
class OwnMotionEffect : public FXBase {
 public:
  // The effect's own parameter goes in before SetupEffect, because setup decides from the
  // parameters already there whether to add the framework's motion controls. Preset 42 and mask
  // default 7 are both out of range on purpose: the preset is checked to come back as 9, and the
  // mask value to act like 0.
  explicit OwnMotionEffect(const char* ownParam, const std::string& code = "void main() {}") {
    addParam(ffkit::Param::range(ownParam, 0.5f, 0.f, 1.f));
    SetupEffect(code, 42, 7);
  }
  FFResult render(const FFProcessOpenGLRecord&) override { return 0; }
};

std::vector<std::string> names(const FXBase& fx) {
  std::vector<std::string> out;
  for (const auto& p : fx.params()) out.push_back(p.name());
  return out;
}

TEST(SetupEffect, VeldraGetsTwentyOneParametersInHostOrder) {
  KOVA_Veldra fx;
  // Positions count as well as names: MaterialSelectsPreset below reaches Material as param(14),
  // so a parameter inserted ahead of it breaks that test too.
  const std::vector<std::string> expected = {
      "Layers", "Depth", "Angle", "Glow", "Hue", "Volume_3D", "Mix",
      "Motion_Mode", "Motion", "Motion_Sens", "Motion_Decay", "Debris", "Collide", "Ground",
      "Material", "Edge_Smooth", "Inertia", "Scope", "Mask_Source", "Luma_Key", "Render_Scale"};
  EXPECT_EQ(names(fx), expected);
  EXPECT_TRUE(fx.frameworkOwnsMotion());
  EXPECT_TRUE(fx.motionRevealEnabled());
  EXPECT_EQ(fx.defaultMaterialPreset(), 1);
  EXPECT_EQ(fx.find("Volume_3D").value(), 0.f);
  // Lookup goes by the underscore name, while the host shows the same name with spaces.
  EXPECT_EQ(fx.findParam("Volume_3D")->displayName(), "Volume 3D");
  EXPECT_EQ(fx.findParam("Motion_Sens")->displayName(), "Motion Sens");
  // "Luma Key" is both a display name and an option label; they are different things.
  EXPECT_EQ(fx.findParam("Luma_Key")->displayName(), "Luma Key");
  EXPECT_EQ(fx.findParam("Mask_Source")->labels().at(1), "Luma Key");
}

TEST(SetupEffect, MotionParametersDependOnAnExactMotionSens) {
  struct Case {
    const char* ownParam;
    bool frameworkMotion;
  };
  const Case cases[] = {
      {"Motion_Sens", false},        // the effect owns its motion
      {"Motion_Sensitivity", true},  // only begins with the name
      {"motion_sens", true},         // case matters
      {"Motion_Sen", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ownParam);
    OwnMotionEffect fx(c.ownParam);
    EXPECT_EQ(fx.frameworkOwnsMotion(), c.frameworkMotion);
    EXPECT_EQ(fx.motionRevealEnabled(), c.frameworkMotion);
    // Motion_Sens is left out of this list because in the first case it exists as the effect's own
    // parameter, so its presence would prove nothing.
    for (const char* name : {"Motion_Mode", "Motion", "Motion_Decay"})
      EXPECT_EQ(fx.findParam(name) != nullptr, c.frameworkMotion) << name;
    // One own parameter plus the ten from Debris to Render_Scale make 11; the four framework
    // motion parameters bring it to 15.
    EXPECT_EQ(fx.paramCount(), c.frameworkMotion ? 15u : 11u);
    const std::string& text = fx.fragmentCode();
    EXPECT_NE(text.find(c.frameworkMotion ? "#define FX_MOTION_REVEAL 1"
                                          : "#define FX_MOTION_REVEAL 0"),
              std::string::npos);
  }
}

TEST(SetupEffect, MaskDefaultsAndMaterialPresetClamp) {
  struct Case {
    int maskDefaults;
    float scope, maskSource;
  };
  // Mask default 1 turns Mask_Source to 1 and 2 turns Scope to 0. Values outside 0..2, here 7 and
  // -1, give the same defaults as 0.
  const Case cases[] = {{0, 1.f, 0.f}, {1, 1.f, 1.f}, {2, 0.f, 0.f}, {7, 1.f, 0.f}, {-1, 1.f, 0.f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maskDefaults);
    struct Effect : FXBase {
      Effect(int mask, int preset) { SetupEffect("void main() {}", preset, mask); }
      FFResult render(const FFProcessOpenGLRecord&) override { return 0; }
    } fx(c.maskDefaults, 3);
    EXPECT_EQ(fx.findParam("Scope")->defaultValue(), c.scope);
    EXPECT_EQ(fx.findParam("Mask_Source")->defaultValue(), c.maskSource);
  }
  // 42 is clamped to the last preset, 9, and not replaced by a default.
  OwnMotionEffect fx("Motion_Sens");  // asks for preset 42
  EXPECT_EQ(fx.defaultMaterialPreset(), 9);
}

TEST(SetupEffect, MaterialSelectsPreset) {
  struct Case {
    float material;
    int preset;
  };
  // "None" off, "Auto" the effect's default (Solid = 1), then presets 0..9 in list order.
  const Case cases[] = {{0.f, -1}, {1.f, 1}, {2.f, 0}, {3.f, 1}, {4.f, 2}, {11.f, 9}, {1.4f, 1}, {0.4f, -1}};
  // The value is rounded before it is mapped: 1.4 becomes 1 (Auto) and 0.4 becomes 0 (off). From 2
  // upwards the preset is the rounded value minus 2, so 11 gives preset 9.
  KOVA_Veldra fx;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.material);
    ASSERT_TRUE(fx.param(14)->setValue(c.material));
    EXPECT_EQ(fx.materialPreset(), c.preset);
  }
}

TEST(Param, HostValuesAndTexts) {
  auto option = ffkit::Param::option("Render_Scale", {"Auto", "Full", "75%", "50%"}, 9);
  EXPECT_EQ(option.defaultValue(), 0.f);  // out-of-list default falls back to the first
  // Four labels give the indices 0 to 3, so the maximum is the last index and not the count.
  EXPECT_EQ(option.elementCount(), 4u);
  EXPECT_EQ(option.maximum(), 3.f);
  EXPECT_TRUE(option.setValue(2.f));
  EXPECT_EQ(option.valueText(), "75%");

  auto range = ffkit::Param::range("Angle", 225.f, 0.f, 360.f);
  EXPECT_EQ(range.elementCount(), 1u);
  EXPECT_EQ(range.valueText(), "225.000");
  // A non-finite value is refused and the previous value stays, so a bad host value can't reach
  // the shaders through the parameter.
  for (float bad : {std::nanf(""), INFINITY, -INFINITY}) {
    EXPECT_FALSE(range.setValue(bad));
    EXPECT_EQ(range.value(), 225.f);
  }
}

}  // namespace
}  // namespace zv

// "Person (built-in)" is Mask_Source 2 as the shaders round it, and only under
// Scope "Person"; the stages then read the cut-out's alpha (mask mode 0).
TEST(FrameParams, PersonMaskSourceCutsOutAndReadsAlpha) {
  struct Lookup : zv::ParamLookup {
    float scope, source;
    // Names other than these two report nothing, so readFrameParams has to cope with a lookup that
    // lacks the rest.
    std::optional<float> find(const char* name) const override {
      if (std::string(name) == "Scope") return scope;
      if (std::string(name) == "Mask_Source") return source;
      return std::nullopt;
    }
  };
  struct Case {
    float scope, source;
    bool person;
    float maskMode;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 1.6 and 2.4 round to 2 and select the person matte; 2.6 rounds to 3 and passes through
  // unchanged. NaN and 3.4e38 must come through as they are, which rules out a plain conversion to
  // int, undefined for both. With Scope 0 a source of 2 is just passed on.
  const Case cases[] = {
      {1.f, 0.f, false, 0.f},  {1.f, 1.f, false, 1.f},   {1.f, 2.f, true, 0.f},
      {1.f, 1.6f, true, 0.f},  {1.f, 2.4f, true, 0.f},   {1.f, 2.6f, false, 2.6f},
      {0.f, 2.f, false, 2.f},  {1.f, nan, false, nan},   {1.f, 3.4e38f, false, 3.4e38f},
      {1.f, -2.f, false, -2.f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("Scope " + std::to_string(c.scope) + ", Mask_Source " + std::to_string(c.source));
    Lookup params;
    params.scope = c.scope;
    params.source = c.source;
    const zv::FrameParams p = zv::readFrameParams(params, 1);
    EXPECT_EQ(p.personMatte, c.person);
    // NaN compares unequal even to itself, so EXPECT_EQ would fail on a correct result.
    if (std::isnan(c.maskMode))
      EXPECT_TRUE(std::isnan(p.fields.maskMode));
    else
      EXPECT_EQ(p.fields.maskMode, c.maskMode);
  }
}
