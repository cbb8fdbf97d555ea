// What a host's effect browser shows: the thumbnail, the extended information,
// parameter groups and the value texts, all through plugMain.
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "e2e_host.h"

namespace {

using namespace ffhost;

const std::string kDegree = "\xC2\xB0";

uint32_t indexOf(Plugin& p, const char* name) {
  const int index = p.findParameter(name);
  EXPECT_GE(index, 0) << name;
  return static_cast<uint32_t>(index);
}

TEST(Thumbnail, SizeFirstThenPixelsOfTheEffectsOwnPicture) {
  E2E_REQUIRE_PLUGIN();
  Plugin& p = *e2e::plugin();

  // First call: no pixels, the size comes back.
  ffgl::Thumbnail sizeQuery{0, 0, nullptr};
  ASSERT_EQ(p.call(ffgl::kGetThumbnail, mixedPointer(&sizeQuery)).UIntValue, ffgl::kSuccess);
  const uint32_t w = sizeQuery.width, h = sizeQuery.height;
  EXPECT_EQ(w, h) << "a square for the browser";
  EXPECT_GE(w, 64u);
  EXPECT_LE(w, 256u);

  // Second call: exactly w x h RGBA8 pixels, nothing beyond.
  const size_t bytes = size_t{w} * h * 4;
  std::vector<uint8_t> buffer(bytes + 64, 0xA5);
  ffgl::Thumbnail fill{w, h, buffer.data()};
  ASSERT_EQ(p.call(ffgl::kGetThumbnail, mixedPointer(&fill)).UIntValue, ffgl::kSuccess);
  for (size_t i = bytes; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xA5) << "written past the end";

  // A picture of the effect on the sample figure found in its own picture (no
  // matte): opaque for any browser background, far from uniform, carrying the
  // default hue's cyan slab, with the backdrop around the person.
  Image picture(static_cast<int>(w), static_cast<int>(h));
  std::memcpy(picture.pixels.data(), buffer.data(), bytes);
  int cyan = 0, middle = 0, bright = 0;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      const Rgba8 c = picture.at(x, y);
      ASSERT_EQ(c.a, 255) << "at " << x << "," << y;
      if (c.g > c.r + 40 && c.b > c.r + 40) ++cyan;
      const int luma = (c.r + c.g + c.b) / 3;
      if (luma >= 40 && luma <= 150) ++middle;
      if (luma > 150) ++bright;
    }
  const int area = picture.width * picture.height;
  EXPECT_GT(cyan, area / 50) << "the slab's hue";
  EXPECT_GT(middle, area / 4) << "the backdrop";
  EXPECT_GT(bright, area / 100) << "the lit figure";

  // The wrapper does the same two calls and gets the same picture.
  const Image again = p.thumbnail();
  EXPECT_TRUE(e2e::imagesMatch(again, picture, 0));
  EXPECT_TRUE(e2e::contextClean());
}

TEST(Thumbnail, BadRecordsAreRefusedWithoutWriting) {
  E2E_REQUIRE_PLUGIN();
  Plugin& p = *e2e::plugin();
  EXPECT_EQ(p.call(ffgl::kGetThumbnail, mixedPointer(nullptr)).UIntValue, ffgl::kFail);

  ffgl::Thumbnail sizeQuery{0, 0, nullptr};
  ASSERT_EQ(p.call(ffgl::kGetThumbnail, mixedPointer(&sizeQuery)).UIntValue, ffgl::kSuccess);
  // A buffer declared smaller (or larger) than the picture gets nothing.
  struct Case {
    const char* label;
    uint32_t width, height;
  };
  const Case cases[] = {{"narrower", sizeQuery.width - 1, sizeQuery.height},
                        {"shorter", sizeQuery.width, sizeQuery.height / 2},
                        {"empty", 0, 0},
                        {"larger", sizeQuery.width * 2, sizeQuery.height * 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> buffer(size_t{sizeQuery.width} * sizeQuery.height * 16, 0x5A);
    ffgl::Thumbnail record{c.width, c.height, buffer.data()};
    EXPECT_EQ(p.call(ffgl::kGetThumbnail, mixedPointer(&record)).UIntValue, ffgl::kFail);
    for (uint8_t b : buffer) ASSERT_EQ(b, 0x5A);
  }
}

TEST(ExtendedInfo, VersionDescriptionAndAbout) {
  E2E_REQUIRE_PLUGIN();
  const ExtendedIdentity ext = e2e::plugin()->extendedInfo();
  const std::string version = ZV_VERSION;  // the build's project version
  const std::string major = version.substr(0, version.find('.'));
  const std::string minor = version.substr(version.find('.') + 1);
  EXPECT_EQ(std::to_string(ext.versionMajor), major);
  EXPECT_EQ(std::to_string(ext.versionMinor), minor.substr(0, minor.find('.')));

  // One sentence saying what the effect does.
  ASSERT_GT(ext.description.size(), 40u);
  EXPECT_EQ(ext.description.back(), '.');
  EXPECT_EQ(ext.description.find(". "), std::string::npos) << ext.description;
  EXPECT_NE(ext.description.find("slab"), std::string::npos) << ext.description;
  // The about line: name, version, holder, licence.
  for (const std::string& part :
       {std::string("Zarvo Veldra ") + version, std::string("The Zarvo Veldra developers"),
        std::string("MIT")})
    EXPECT_NE(ext.about.find(part), std::string::npos) << ext.about << " lacks " << part;
  EXPECT_EQ(ext.extendedDataSize, 0u);
}

TEST(Groups, EveryParameterFoldsIntoItsGroupInHostOrder) {
  E2E_REQUIRE_PLUGIN();
  Plugin& p = *e2e::plugin();
  // Indices are what hosts store settings by: the groups must not reorder anything.
  const char* const expected[][2] = {
      {"Layers", "Slab"},         {"Depth", "Slab"},          {"Angle", "Slab"},
      {"Glow", "Slab"},           {"Hue", "Slab"},            {"Volume_3D", "Slab"},
      {"Mix", "Slab"},            {"Motion_Mode", "Motion"},  {"Motion", "Motion"},
      {"Motion_Sens", "Motion"},  {"Motion_Decay", "Motion"}, {"Debris", "Debris"},
      {"Collide", "Debris"},      {"Ground", "Debris"},       {"Material", "Debris"},
      {"Edge_Smooth", "Figure"},  {"Inertia", "Motion"},      {"Scope", "Figure"},
      {"Mask_Source", "Figure"},  {"Luma_Key", "Figure"},     {"Render_Scale", "Output"},
  };
  const std::vector<ParameterInfo> listed = p.parameters();
  ASSERT_EQ(listed.size(), std::size(expected));
  for (size_t i = 0; i < listed.size(); ++i) {
    SCOPED_TRACE(expected[i][0]);
    EXPECT_EQ(listed[i].name, expected[i][0]);
    EXPECT_EQ(listed[i].group, expected[i][1]);
  }

  // A short buffer gets the first bytes and no NUL; a bad index gets FF_FAIL.
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  ffgl::StringRequest request{indexOf(p, "Render_Scale"), buffer, 3};
  ASSERT_EQ(p.call(ffgl::kGetParamGroup, mixedPointer(&request)).UIntValue, ffgl::kSuccess);
  EXPECT_EQ(std::string(buffer, 4), "Out#");
  request.parameterNumber = static_cast<uint32_t>(listed.size());
  EXPECT_EQ(p.call(ffgl::kGetParamGroup, mixedPointer(&request)).UIntValue, ffgl::kFail);
}

TEST(ValueText, ReadsInTheUnitsAPersonExpects) {
  E2E_REQUIRE_PLUGIN();
  Plugin& p = *e2e::plugin();
  auto instance = p.instantiate(e2e::viewport(64, 48));
  ASSERT_NE(instance, nullptr);
  struct Case {
    const char* name;
    float value;
    std::string text;
  };
  const Case cases[] = {
      {"Angle", 225.0f, "225" + kDegree},
      {"Angle", 90.4f, "90" + kDegree},
      {"Depth", 0.075f, "7.5% of height"},
      {"Depth", 0.15f, "15% of height"},
      {"Depth", 0.0f, "0% of height"},
      {"Layers", 14.0f, "14"},
      {"Layers", 14.6f, "15"},  // the shader rounds the count the same way
      {"Hue", 0.5f, "180" + kDegree + " cyan"},
      {"Hue", 0.0f, "0" + kDegree + " red"},
      {"Hue", 1.0f, "0" + kDegree + " red"},  // a full turn is red again
      {"Hue", 0.66f, "238" + kDegree + " blue"},
      {"Mix", 1.0f, "100%"},
      {"Glow", 0.6f, "60%"},
      {"Volume_3D", 0.0f, "0%"},
      {"Motion_Mode", 1.0f, "Motion"},  // first: Motion_Decay reads plainly in Motion mode
      {"Motion_Decay", 0.92f, "92%"},
      {"Inertia", 2.0f, "200%"},
      {"Luma_Key", 0.12f, "12%"},
      {"Material", 4.0f, "Leaf Paper"},
      {"Mask_Source", 0.0f, "Alpha (ZarvoAlpha)"},
      {"Mask_Source", 2.0f, "Person (built-in)"},
      {"Render_Scale", 2.0f, "75%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(c.value));
    const uint32_t index = indexOf(p, c.name);
    ASSERT_EQ(instance->setParameter(index, c.value), ffgl::kSuccess);
    EXPECT_EQ(instance->parameterDisplay(index), c.text);
  }
  EXPECT_EQ(p.call(ffgl::kGetParameterDisplay, mixedUInt(21), instance->handle()).PointerValue,
            nullptr);
  EXPECT_EQ(instance->deinstantiate(), ffgl::kSuccess);
  EXPECT_TRUE(e2e::contextClean());
}

// Motion acts only in Motion mode; Motion_Sens and Motion_Decay also steer
// where debris breaks off, so a material puts them to work too. While they
// do nothing, their texts say what would make them act.
TEST(ValueText, MotionParametersSayWhenOnlyMotionModeUsesThem) {
  E2E_REQUIRE_PLUGIN();
  Plugin& p = *e2e::plugin();
  auto instance = p.instantiate(e2e::viewport(64, 48));
  ASSERT_NE(instance, nullptr);
  struct Case {
    float mode;      // "No Motion", "Motion"
    float material;  // "None", "Auto", ... "Solid" = 3
    const char* name;
    float value;
    std::string text;
  };
  const Case cases[] = {
      {0.f, 0.f, "Motion", 0.6f, "60% (Motion mode)"},
      {0.f, 0.f, "Motion_Sens", 0.6f, "60% (Motion mode)"},
      {0.f, 0.f, "Motion_Decay", 0.92f, "92% (Motion mode)"},
      {0.f, 0.f, "Inertia", 1.f, "100%"},  // in the Motion group, but always at work
      {0.f, 0.f, "Motion_Mode", 0.f, "No Motion"},
      {1.f, 0.f, "Motion", 0.6f, "60%"},
      {1.f, 0.f, "Motion_Sens", 0.6f, "60%"},
      {1.f, 0.f, "Motion_Decay", 0.92f, "92%"},
      {0.f, 3.f, "Motion", 0.6f, "60% (Motion mode)"},
      {0.f, 3.f, "Motion_Sens", 0.6f, "60%"},
      {0.f, 1.f, "Motion_Decay", 0.92f, "92%"},
      {1.f, 3.f, "Motion", 1.f, "100%"},
  };
  const uint32_t mode = indexOf(p, "Motion_Mode"), material = indexOf(p, "Material");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in mode " + std::to_string(c.mode) + ", material " +
                 std::to_string(c.material));
    ASSERT_EQ(instance->setParameter(mode, c.mode), ffgl::kSuccess);
    ASSERT_EQ(instance->setParameter(material, c.material), ffgl::kSuccess);
    const uint32_t index = indexOf(p, c.name);
    ASSERT_EQ(instance->setParameter(index, c.value), ffgl::kSuccess);
    EXPECT_EQ(instance->parameterDisplay(index), c.text);
  }
  EXPECT_EQ(instance->deinstantiate(), ffgl::kSuccess);
  EXPECT_TRUE(e2e::contextClean());
}

// A host may keep the text pointers of several parameters and instances while
// it draws its list: each must stay intact until that parameter is asked again.
TEST(ValueText, TextsOfSeveralInstancesLiveSideBySide) {
  E2E_REQUIRE_PLUGIN();
  Plugin& p = *e2e::plugin();
  auto a = p.instantiate(e2e::viewport(64, 48));
  auto b = p.instantiate(e2e::viewport(32, 32));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const uint32_t angle = indexOf(p, "Angle"), depth = indexOf(p, "Depth");
  ASSERT_EQ(a->setParameter(angle, 90.0f), ffgl::kSuccess);
  ASSERT_EQ(b->setParameter(angle, 180.0f), ffgl::kSuccess);
  auto text = [&](Instance& i, uint32_t index) {
    return static_cast<const char*>(
        p.call(ffgl::kGetParameterDisplay, mixedUInt(index), i.handle()).PointerValue);
  };
  const char* angleA = text(*a, angle);
  const char* depthA = text(*a, depth);
  const char* angleB = text(*b, angle);
  const char* depthB = text(*b, depth);
  ASSERT_TRUE(angleA && depthA && angleB && depthB);
  EXPECT_STREQ(angleA, ("90" + kDegree).c_str());
  EXPECT_STREQ(angleB, ("180" + kDegree).c_str());
  EXPECT_STREQ(depthA, "7.5% of height");
  EXPECT_STREQ(depthB, "7.5% of height");
  // Asking again refreshes only that parameter's own text.
  ASSERT_EQ(b->setParameter(angle, 45.0f), ffgl::kSuccess);
  EXPECT_STREQ(text(*b, angle), ("45" + kDegree).c_str());
  EXPECT_STREQ(angleA, ("90" + kDegree).c_str());
  EXPECT_STREQ(depthA, "7.5% of height");
  EXPECT_EQ(b->deinstantiate(), ffgl::kSuccess);
  EXPECT_STREQ(angleA, ("90" + kDegree).c_str()) << "another instance going away";
  EXPECT_EQ(a->deinstantiate(), ffgl::kSuccess);
  EXPECT_TRUE(e2e::contextClean());
}

}  // namespace
