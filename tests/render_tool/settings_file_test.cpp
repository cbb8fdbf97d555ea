// Settings files in-process: what formatSettingsFile writes reads back as the
// same floats, whatever the chain's names and labels hold, and a file's
// errors name the line.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ffhost/ffgl_host_abi.h"
#include "param_settings.h"
#include "render_error.h"
#include "render_tool/tool_process.h"
#include "settings_file.h"

namespace {

using namespace zvr;
namespace ffgl = ffhost::ffgl;

// Fills in a numeric or text parameter as if a plug-in had reported it. The range flag is set here
// even for 0 .. 0, so option() has to clear it again.
ParamView param(uint32_t index, const char* name, uint32_t type, float lo, float hi, float def) {
  ParamView p;
  p.info.index = index;
  p.info.name = name;
  p.info.type = type;
  p.info.hasRange = true;
  p.info.min = lo;
  p.info.max = hi;
  p.info.defaultValue = def;
  return p;
}

// Each label's value is its position in the list, so in the four-label Material below " Padded" is
// 2 and "Glass" is 3.
ParamView option(uint32_t index, const char* name, std::vector<std::string> labels) {
  ParamView p = param(index, name, ffgl::kParamOption, 0, 0, 0);
  p.info.hasRange = false;
  for (size_t i = 0; i < labels.size(); ++i)
    p.info.elements.push_back({labels[i], static_cast<float>(i)});
  return p;
}

// Two plug-ins of one name (only positions tell them apart), a name a section
// cannot hold, labels inih would cut, and a text parameter the file skips.
std::vector<ChainPlugin> awkwardChain() {
  const std::vector<ParamView> shared = {
      param(0, "Depth", ffgl::kParamStandard, 0.0f, 1.0f, 0.075f),
      param(1, "Hue", ffgl::kParamStandard, 0.0f, 1.0f, 0.5f),
      option(2, "Material", {"Leaf Paper", "Tin; Foil", " Padded", "Glass"}),
      param(3, "Caption", ffgl::kParamText, 0, 0, 0),
  };
  // Sections count plug-ins from 1: the twins are [1] and [2], and [3] is the one with Gain and
  // Steps.
  return {{"Twin", shared},
          {"Twin", shared},
          {"Odd [One]", {param(0, "Gain", ffgl::kParamStandard, 1.0f, 4.0f, 2.0f),
                         param(1, "Steps", ffgl::kParamInteger, 0.0f, 100.0f, 10.0f)}}};
}

// The temporary stream closes at the end of the statement, so the text is on disk before a reader
// opens the path.
void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Comparing bit patterns is stricter than float equality, which would accept 0.0 for -0.0.
uint32_t bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

TEST(SettingsFile, WhatIsWrittenReadsBackAsTheSameFloats) {
  const std::vector<ChainPlugin> chain = awkwardChain();
  // Supplies the shape, one row per plug-in; every row is overwritten below.
  std::vector<std::vector<float>> values = chainValues(chain, {});
  // Values that need all nine digits, each label in turn, the ends of ranges.
  values[0] = {0.1f, 1.0f / 3.0f, 1.0f, 0.0f};
  // Caption stays 0 because the file carries no text parameter, so reading back can only give its
  // starting value.
  values[1] = {0.987654321f, 0.0f, 2.0f, 0.0f};
  values[2] = {4.0f, 37.0f};
  rtest::ScratchDir dir;
  // Only the second twin's Material changes while the first stays on 1, so settings landing on the
  // wrong twin show up as a mismatch.
  for (float material : {0.0f, 1.0f, 2.0f, 3.0f}) {
    values[1][2] = material;
    const std::string text = formatSettingsFile(chain, values);
    SCOPED_TRACE(text);
    write(dir / "s.ini", text);
    std::vector<std::string> warnings;
    const std::vector<ParameterSetting> read = readSettingsFile(dir / "s.ini", chain, &warnings);
    EXPECT_TRUE(warnings.empty());
    const std::vector<std::vector<float>> back = chainValues(chain, read);
    // Stops here on a size mismatch, since the loops index both sides by the same positions.
    ASSERT_EQ(back.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i)
      for (size_t k = 0; k < values[i].size(); ++k)
        EXPECT_EQ(bits(back[i][k]), bits(values[i][k])) << "plug-in " << i << " parameter " << k;
    // Every numeric and option parameter is in the file; the text one is not.
    EXPECT_EQ(read.size(), 8u);
  }
}

TEST(SettingsFile, ErrorsNameTheLine) {
  struct Case {
    const char* text;
    const char* problem;  // part of it
    int line;
  };
  const Case cases[] = {
      {"[1]\nDepth = 0.5\nDepth\n", "not a [plug-in] section", 3},
      {"[1]\nDepth = 0.5\n[2\n", "not a [plug-in] section", 3},
      {"\n\n[Twin]\nDepth = 1\n", "fits plug-ins 1 and 2", 4},
      {"[4]\nGain = 2\n", "no plug-in 4 in the chain", 2},
      {"[3]\nGain = 2\nSteps = many\n", "\"many\" is not a number for Steps", 3},
      {"[2]\nMaterial = Tin Foil\n", "not an option of Material", 2},
      {"[2]\nCaption = hello\n", "only numbers and options can be set", 2},
      {"Nothing = 1\n", "unknown parameter \"Nothing\"", 1},
  };
  const std::vector<ChainPlugin> chain = awkwardChain();
  rtest::ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    write(dir / "bad.ini", c.text);
    std::vector<std::string> warnings;
    try {
      readSettingsFile(dir / "bad.ini", chain, &warnings);
      // Reached only when nothing was thrown; the failure is non-fatal, so the remaining cases
      // still run.
      ADD_FAILURE() << "read without an error";
    } catch (const RenderError& e) {
      EXPECT_NE(e.problem().find(c.problem), std::string::npos) << e.problem();
      EXPECT_EQ(e.place(), dir / "bad.ini" + " line " + std::to_string(c.line));
    }
  }
}

TEST(SettingsFile, ClampedValuesWarnAndLaterLinesWin) {
  const std::vector<ChainPlugin> chain = awkwardChain();
  rtest::ScratchDir dir;
  // Section [3] is opened twice, and its second Steps replaces the first, 5 giving way to 7. The
  // text after the semicolon must not become part of the number.
  write(dir / "s.ini", "[3]\nGain = 9\nSteps = 5\n\n[3]\nSteps = 7 ; again\n");
  std::vector<std::string> warnings;
  const std::vector<std::vector<float>> v =
      chainValues(chain, readSettingsFile(dir / "s.ini", chain, &warnings));
  EXPECT_EQ(v[2][0], 4.0f);
  EXPECT_EQ(v[2][1], 7.0f);
  // Must hold before warnings[0] is read. The replaced Steps line adds no warning; only the
  // clamped Gain does.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], dir / "s.ini" + ": Gain=9 is outside 1 .. 4; using 4");
}

}  // namespace
