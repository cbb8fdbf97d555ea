// Value texts and the thumbnail's stored form, below the entry point.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ffglkit/param.h"
#include "ffglkit/plugin.h"
#include "ffglkit/thumbnail.h"
#include "plugins/plugin_definition.h"

namespace {

using Format = ffkit::Param::Format;

TEST(ValueFormat, EdgesOfEachFormat) {
  const std::string deg = "\xC2\xB0";
  struct Case {
    Format format;
    float value;
    std::string text;
  };
  const Case cases[] = {
      {Format::Number, 0.375f, "0.375"},
      {Format::Whole, 2.49f, "2"},
      {Format::Whole, 2.5f, "3"},
      {Format::Percent, -0.001f, "0%"},  // no "-0%"
      {Format::Percent, 0.004f, "0%"},
      {Format::Percent, 0.995f, "100%"},
      {Format::Degrees, 359.6f, "360" + deg},
      {Format::Degrees, -10.0f, "-10" + deg},
      {Format::Hue, 0.999f, "0" + deg + " red"},   // rounds onto the wrap
      {Format::Hue, -0.25f, "270" + deg + " violet"},  // a host value below the range wraps too
      {Format::Hue, 0.0833f, "30" + deg + " orange"},
      {Format::Hue, 0.9167f, "330" + deg + " rose"},
      {Format::PictureHeight, 0.1f, "10% of height"},
      {Format::PictureHeight, 0.1234f, "12.3% of height"},
      {Format::PictureHeight, -0.0001f, "0% of height"},
      {Format::Pixels, -0.6f, "-1 px"},
      {Format::Pixels, -0.4f, "0 px"},  // no "-0 px"
      {Format::EdgeAt, 0.5f, "edge at p = 0.50"},
      {Format::EdgeAt, 0.996f, "edge at p = 1.00"},
      {Format::EdgeAt, -0.0001f, "edge at p = 0.00"},  // no "-0.00"
      {Format::EdgeSoftness, 1.f, "100% soft edge"},
      {Format::EdgeSoftness, 0.004f, "hard cut"},
      {Format::EdgeSoftness, -0.001f, "hard cut"},
      {Format::EdgeSoftness, 0.006f, "1% soft edge"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.format)) + " " + std::to_string(c.value));
    auto p = ffkit::Param::range("P", 0.f, -1.f, 1.f);
    p.setFormat(c.format);
    ASSERT_TRUE(p.setValue(c.value));
    EXPECT_EQ(p.valueText(), c.text);
    EXPECT_EQ(std::string(p.refreshDisplayText()), c.text);
  }
  // Options show their label whatever the format; a position off the list shows the number.
  auto option = ffkit::Param::option("O", {"A", "B"}, 0);
  option.setFormat(Format::Percent);
  ASSERT_TRUE(option.setValue(1.f));
  EXPECT_EQ(option.valueText(), "B");
  ASSERT_TRUE(option.setValue(7.f));
  EXPECT_EQ(option.valueText(), "7.000");
}

class ConditionPlugin : public ffkit::Plugin {
 public:
  FFResult render(const FFProcessOpenGLRecord&) override { return 0; }
};

// A parameter that acts only at some option positions carries a note in its
// text while none of them is set; the plain text otherwise.
TEST(ValueFormat, InactiveParametersCarryTheirNote) {
  using ffkit::Param;
  ConditionPlugin plugin;
  plugin.addParam(Param::option("Mode", {"Off", "On", "Wild"}, 0));
  plugin.addParam(Param::option("Kind", {"None", "Some"}, 0));
  Param onOnly = Param::range("OnOnly", 0.5f, 0.f, 1.f);
  onOnly.setActiveOnlyWhen({{"Mode", {1, 2}}}, " (needs Mode)");
  plugin.addParam(onOnly);
  Param either = Param::range("Either", 0.25f, 0.f, 1.f);
  either.setActiveOnlyWhen({{"Mode", {1}}, {"Kind", {1}}}, " (idle)");
  plugin.addParam(either);
  Param orphan = Param::range("Orphan", 0.75f, 0.f, 1.f);
  orphan.setActiveOnlyWhen({{"Missing", {1}}}, " (never shown)");
  plugin.addParam(orphan);
  Param onRange = Param::range("OnRange", 0.75f, 0.f, 1.f);
  onRange.setActiveOnlyWhen({{"OnOnly", {1}}}, " (never shown)");  // not an option
  plugin.addParam(onRange);

  struct Case {
    float mode, kind;
    const char* onOnly;
    const char* either;
  };
  const Case cases[] = {
      {0.f, 0.f, "0.500 (needs Mode)", "0.250 (idle)"},
      {1.f, 0.f, "0.500", "0.250"},
      {2.f, 0.f, "0.500", "0.250 (idle)"},
      {0.f, 1.f, "0.500 (needs Mode)", "0.250"},  // either condition will do
      {2.4f, 0.f, "0.500", "0.250 (idle)"},        // positions round like option values
      {5.f, 0.f, "0.500 (needs Mode)", "0.250 (idle)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("Mode " + std::to_string(c.mode) + ", Kind " + std::to_string(c.kind));
    ASSERT_TRUE(plugin.param(0)->setValue(c.mode));
    ASSERT_TRUE(plugin.param(1)->setValue(c.kind));
    for (uint32_t i : {2u, 3u}) {
      Param& p = *plugin.param(i);
      const std::string expected = i == 2 ? c.onOnly : c.either;
      EXPECT_EQ(std::string(p.refreshDisplayText(plugin.paramActive(p))), expected) << p.name();
      // The plain value text never carries the note.
      EXPECT_EQ(p.valueText(), expected.substr(0, 5)) << p.name();
    }
    // A condition on a missing or non-option parameter cannot tell, so no note.
    for (uint32_t i : {4u, 5u}) EXPECT_TRUE(plugin.paramActive(*plugin.param(i)));
    EXPECT_TRUE(plugin.paramActive(*plugin.param(0)));  // no conditions
  }
}

TEST(ThumbnailData, Base64DecodesAndRefusesDamage) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"", true, {}},
      {"AAEC", true, {0, 1, 2}},
      {"/+7d", true, {0xFF, 0xEE, 0xDD}},
      {"AAE=", true, {0, 1}},
      {"AA==", true, {0}},
      {"AAECAw==", true, {0, 1, 2, 3}},
      {"AAE", false, {}},        // not a multiple of four
      {"A===", false, {}},       // too much padding
      {"AA=A", false, {}},       // data after padding
      {"AA==AAEC", false, {}},   // padding before the end
      {"AA\nC", false, {}},      // whitespace
      {"AA-C", false, {}},       // URL alphabet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<uint8_t> bytes{9, 9};
    EXPECT_EQ(ffkit::decodeBase64(c.text, &bytes), c.ok);
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes);
    }
  }
}

TEST(ThumbnailData, GeneratedDataDecodesToItsSize) {
  const struct {
    const char* file;
    const ffkit::EncodedThumbnail& encoded;
  } thumbnails[] = {{"plugins/veldra/thumbnail_data.cpp", zv::kVeldraThumbnail},
                    {"plugins/alpha/thumbnail_data.cpp", zv::kAlphaThumbnail}};
  for (const auto& thumbnail : thumbnails) {
    const ffkit::ThumbnailPixels t = ffkit::decodeThumbnail(thumbnail.encoded);
    ASSERT_GT(t.width, 0u) << thumbnail.file << " is missing or damaged: "
                              "regenerate it with `bash scripts/update-thumbnail.sh`";
    EXPECT_EQ(t.rgba.size(), size_t{t.width} * t.height * 4);
    // Text that does not hold the size it claims decodes to nothing.
    ffkit::EncodedThumbnail wrongSize = thumbnail.encoded;
    wrongSize.height += 1;
    EXPECT_TRUE(ffkit::decodeThumbnail(wrongSize).rgba.empty());
  }
  const char* const damaged[] = {"AQID*", nullptr};
  EXPECT_TRUE(ffkit::decodeThumbnail({1, 1, damaged}).rgba.empty());
}

}  // namespace
