// The render tool's parsers and helpers, in-process: --set and --sheet texts
// against a parameter table shaped like the plug-in's, numbered names, output
// kinds, folders of pictures, outputs under temporary names, layout and text,
// and the backdrops laid under the output.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "backdrop.h"
#include "contact_sheet.h"
#include "ffhost/ffgl_host_abi.h"
#include "frame_sink.h"
#include "media_files.h"
#include "param_settings.h"
#include "progress.h"
#include "render_error.h"
#include "render_tool/tool_process.h"

namespace {

using namespace zvr;
namespace ffgl = ffhost::ffgl;

// Calls the render tool's parsers and helpers directly and compares what they return, or the
// RenderError they throw, with values written out beside each input. The parser tests share two
// fixtures: table() holds one plug-in's parameters, and chain() puts a different plug-in in front
// of that table taken twice. Many expected indices, labels and messages depend on the order and
// ranges in those fixtures, so a parameter changed there has to be followed through the cases.
// Many tests are a list of cases run through one loop, where SCOPED_TRACE names the case that
// failed. The tests that write files do so in scratch folders, apart from the ones aimed at device
// files.
ParamView range(uint32_t index, const char* name, float lo, float hi, float def,
                const char* shown = nullptr) {
  ParamView p;
  p.info.index = index;
  p.info.name = name;
  p.info.type = ffgl::kParamStandard;
  p.info.hasRange = true;
  p.info.min = lo;
  p.info.max = hi;
  p.info.defaultValue = def;
  p.displayName = shown ? shown : name;
  return p;
}

// Sets no range, so the limits of an option have to come from its labels: with Material's five,
// position 99 is brought down to 4.
ParamView option(uint32_t index, const char* name, std::vector<std::string> labels,
                 const char* shown = nullptr) {
  ParamView p;
  p.info.index = index;
  p.info.name = name;
  p.info.type = ffgl::kParamOption;
  p.info.elementCount = static_cast<uint32_t>(labels.size());
  // A label's value is its position, counted from 0: "Leaf Paper", the fifth label of Material,
  // has the value 4.
  for (size_t i = 0; i < labels.size(); ++i)
    p.info.elements.push_back({labels[i], static_cast<float>(i)});
  p.displayName = shown ? shown : name;
  return p;
}

// Leaves the range and the display name at their defaults. For such a parameter the parser must
// supply its own limits, which is what the Flag cases rely on.
ParamView plain(uint32_t index, const char* name, uint32_t type) {
  ParamView p;
  p.info.index = index;
  p.info.name = name;
  p.info.type = type;
  return p;
}

// Shaped like the plug-in's table where it matters: a display name with a
// space, "Luma Key" both as a display name and as an option label, a
// parameter without a range answer, one that takes no number, and Hue.
const std::vector<ParamView>& table() {
  // Built once and handed out by reference for the whole run. Each index equals the position in
  // this list, and the cases below name parameters by these numbers.
  static const std::vector<ParamView> params = {
      range(0, "Depth", 0.0f, 0.15f, 0.075f),
      range(1, "Angle", 0.0f, 360.0f, 225.0f),
      range(2, "Volume_3D", 0.0f, 1.0f, 0.0f, "Volume 3D"),
      option(3, "Material", {"None", "Auto", "Fragment", "Solid", "Leaf Paper"}),
      option(4, "Mask_Source", {"Alpha (ZarvoAlpha)", "Luma Key"}, "Mask Source"),
      range(5, "Luma_Key", 0.0f, 1.0f, 0.12f, "Luma Key"),
      plain(6, "Flag", ffgl::kParamBoolean),
      plain(7, "Caption", ffgl::kParamText),
      range(8, "Hue", 0.0f, 1.0f, 0.5f),
  };
  return params;
}

TEST(SetOption, ParsesNamesValuesAndLabels) {
  struct Case {
    const char* text;
    uint32_t index;
    float value;
    // The text kept for display. For an option this is the label as the table spells it, whether
    // the user typed a position or the label in other letters.
    const char* shown;
    // Set where the value used is not the one given. "Material=1.6" is rounded to 2, shown as
    // Fragment, and must produce exactly one warning; "Material=3" is used as it stands and
    // produces none.
    bool warns;
  };
  const Case cases[] = {
      {"Depth=0.1", 0, 0.1f, "0.1", false},
      {"Angle= 90 ", 1, 90.0f, "90", false},
      {"depth=0.05", 0, 0.05f, "0.05", false},                // name, ignoring case
      {"Volume 3D=0.5", 2, 0.5f, "0.5", false},               // display name
      {"Depth=0.5", 0, 0.15f, "0.15", true},                  // above the range
      {"Angle=-10", 1, 0.0f, "0", true},                      // below the range
      {"Material=Leaf Paper", 3, 4.0f, "Leaf Paper", false},  // label
      {"Material=leaf paper", 3, 4.0f, "Leaf Paper", false},  // label, ignoring case
      {"Material=3", 3, 3.0f, "Solid", false},                // position
      {"Material=99", 3, 4.0f, "Leaf Paper", true},           // position past the end
      {"Material=1.6", 3, 2.0f, "Fragment", true},            // not a whole position
      {"Mask_Source=Luma Key", 4, 1.0f, "Luma Key", false},   // the option label...
      {"Luma Key=0.3", 5, 0.3f, "0.3", false},                // ...and the display name
      {"Flag=on", 6, 1.0f, "1", false},                       // no range answer: 0..1
      {"Flag=2", 6, 1.0f, "1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> warnings;
    const ParameterSetting s = parseSetting(table(), c.text, &warnings);
    EXPECT_EQ(s.index, c.index);
    EXPECT_FLOAT_EQ(s.value, c.value);
    EXPECT_EQ(s.shownValue, c.shown);
    EXPECT_EQ(warnings.size(), c.warns ? 1u : 0u);
  }
}

TEST(SetOption, RejectsWithTheValidChoices) {
  struct Case {
    const char* text;
    std::vector<const char*> mentions;  // in the message's "what"
  };
  const Case cases[] = {
      {"Foo=1", {"unknown parameter \"Foo\"", "Depth", "Volume_3D", "Caption"}},
      {"Depth", {"wants Name=value"}},
      {"=3", {"wants Name=value"}},
      {"Depth=abc", {"not a number", "0 .. 0.15"}},
      {"Depth=nan", {"not a number"}},
      {"Depth=", {"not a number"}},
      {"Material=Leafpaper", {"not an option of Material", "\"Leaf Paper\"", "\"None\""}},
      {"Mask_Source=Luma", {"\"Alpha (ZarvoAlpha)\"", "\"Luma Key\""}},
      {"Caption=hello", {"text parameter"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      // Null stands for a caller that does not want the warnings; the tests pass it where only the
      // result or the refusal matters.
      parseSetting(table(), c.text, nullptr);
      ADD_FAILURE() << "accepted";
    } catch (const RenderError& e) {
      for (const char* m : c.mentions) EXPECT_NE(e.problem().find(m), std::string::npos) << e.what();
      // The error keeps two things apart: place() repeats the option just as it was typed, and
      // problem() says what is wrong with it and which choices there are.
      EXPECT_EQ(e.place(), std::string("--set ") + c.text);
    }
  }
}

// Hue is a circle, so whole turns are taken off: -0.25 becomes 0.75 and 7.5 becomes 0.5. The upper
// end lies within the range, so "Hue=1" stays 1 and is not turned into 0. Angle is clamped
// although it is in degrees: -90 gives 0, not 270.
TEST(SetOption, HueWrapsRoundOthersClamp) {
  struct Case {
    const char* text;
    float value;
    const char* warning;  // in the one warning; null: none
  };
  const Case cases[] = {
      {"Hue=-3", 0.0f, "Hue=-3 is outside 0 .. 1; Hue wraps round the colour wheel: using 0"},
      {"Hue=-0.25", 0.75f, "wraps round the colour wheel: using 0.75"},
      {"Hue=1.25", 0.25f, "using 0.25"},
      {"hue=7.5", 0.5f, "using 0.5"},
      {"Hue=1", 1.0f, nullptr},
      {"Hue=0.3", 0.3f, nullptr},
      {"Volume 3D=1.25", 1.0f, "Volume_3D=1.25 is outside 0 .. 1; using 1"},
      {"Angle=-90", 0.0f, "Angle=-90 is outside 0 .. 360; using 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> warnings;
    EXPECT_NEAR(parseSetting(table(), c.text, &warnings).value, c.value, 1e-6);
    // An ASSERT, because warnings[0] is read next and an empty list has no such element.
    ASSERT_EQ(warnings.size(), c.warning ? 1u : 0u);
    if (c.warning) {
      EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
    }
  }
}

// Swapped letters, a missing underscore or one letter too many still lead to a suggestion, and
// case does not count. The suggested text is the name that came closest, so "Luma Keys" is
// answered with the display name and "Volume3D" with the plain one. Foo and Shiny are too far from
// everything.
TEST(SetOption, SuggestsTheClosestName) {
  struct Case {
    const char* text;
    const char* suggestion;  // null: nothing close enough
  };
  const Case cases[] = {
      {"Dpeth=1", "did you mean \"Depth\"? valid: Depth, Angle"},
      {"ANGEL=1", "did you mean \"Angle\"?"},
      {"Volume3D=1", "did you mean \"Volume_3D\"?"},
      {"Luma Keys=1", "did you mean \"Luma Key\"?"},
      {"Material=Leafpaper", "did you mean \"Leaf Paper\"?"},
      {"Material=soild", "did you mean \"Solid\"?"},
      {"Foo=1", nullptr},
      {"Material=Shiny", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parseSetting(table(), c.text, nullptr);
      ADD_FAILURE() << "accepted";
    } catch (const RenderError& e) {
      if (c.suggestion)
        EXPECT_NE(e.problem().find(c.suggestion), std::string::npos) << e.problem();
      else
        EXPECT_EQ(e.problem().find("did you mean"), std::string::npos) << e.problem();
      // The list of choices must be there with or without a suggestion, as a guess may be wrong or
      // missing.
      EXPECT_NE(e.problem().find("valid: "), std::string::npos) << e.problem();
    }
  }
}

// A plug-in without most of the table's names, then the table's plug-in twice.
const std::vector<ChainPlugin>& chain() {
  // Key Maker shares Mask_Source with the table, so that a bare name can fit several plug-ins.
  // Ratio:Zoom has a colon of its own, which must not be taken for the end of an address. Test
  // Effect stands here twice, so its name alone does not say which one is meant.
  static const std::vector<ChainPlugin> plugins = {
      {"Key Maker",
       {range(0, "Threshold", 0.0f, 1.0f, 0.5f), option(1, "Mask_Source", {"Alpha", "Luma Key"}),
        range(2, "Ratio:Zoom", 1.0f, 4.0f, 1.0f)}},
      {"Test Effect", table()},
      {"Test Effect", table()},
  };
  return plugins;
}

TEST(ChainAddressing, SetGoesToThePluginItNames) {
  struct Case {
    const char* text;
    // Counted from 0, while the address in the text counts from 1: "3:Depth=0.1" must end at stage
    // 2.
    size_t stage;
    uint32_t index;
  };
  const Case cases[] = {
      {"Threshold=0.4", 0, 0},
      {"Depth=0.1", 1, 0},             // bare: the first plug-in that has it
      {"Mask_Source=Luma Key", 0, 1},  // bare, in every plug-in: the first
      {"3:Depth=0.1", 2, 0},
      {"1:Threshold=0.4", 0, 0},
      {"Key Maker:Threshold=0.4", 0, 0},
      {"key maker:threshold=0.4", 0, 0},
      {" 2 : Volume 3D =0.5", 1, 2},  // spaces round both; a display name
      {"Ratio:Zoom=2", 0, 2},         // a parameter's own colon
      {"1:Ratio:Zoom=2", 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ParameterSetting s = parseSetting(chain(), c.text, nullptr);
    EXPECT_EQ(s.stage, c.stage);
    EXPECT_EQ(s.index, c.index);
  }
}

// An address that does not lead to exactly one parameter is refused, not guessed. "1:Depth" must
// not move on to the second plug-in, which has a Depth, and "Test Effect:Depth" fits two plug-ins,
// so the message offers the numbered form instead.
TEST(ChainAddressing, RefusesWhatTheChainDoesNotHave) {
  struct Case {
    const char* text;
    std::vector<const char*> mentions;
  };
  const Case cases[] = {
      {"4:Depth=1",
       {"no plug-in 4 in the chain (it has 1 \"Key Maker\", 2 \"Test Effect\", 3 \"Test Effect\")"}},
      {"Kay Maker:Threshold=1", {"no plug-in \"Kay Maker\"", "did you mean \"Key Maker\"?"}},
      {"Test Effect:Depth=1", {"\"Test Effect\" fits plug-ins 2 and 3 of the chain", "e.g. 2:Depth"}},
      {"test effect:Depth=1", {"fits plug-ins 2 and 3"}},
      {"1:Depth=1", {"unknown parameter \"Depth\" (valid: Threshold, Mask_Source, Ratio:Zoom)"}},
      {"Foo=1", {"unknown parameter \"Foo\" in the chain", "1 \"Key Maker\": Threshold"}},
      {":Depth=1", {"Plug-in:Name"}},
      {"2:=1", {"Plug-in:Name"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parseSetting(chain(), c.text, nullptr);
      ADD_FAILURE() << "accepted";
    } catch (const RenderError& e) {
      for (const char* m : c.mentions) EXPECT_NE(e.problem().find(m), std::string::npos) << e.what();
      EXPECT_EQ(e.place(), std::string("--set ") + c.text);
    }
  }
}

TEST(ChainAddressing, SheetsFollowTheSameAddresses) {
  // The first colon ends the address; those after the equals sign part start, end and count. Here
  // that means the third plug-in's Angle in three cells from 0 to 360.
  const SheetSpec angle = parseSheet(chain(), "3:Angle=0:360:3", nullptr);
  EXPECT_EQ(angle.stage, 2u);
  EXPECT_EQ(angle.index, 1u);
  ASSERT_EQ(angle.cells.size(), 3u);
  // Every cell is a setting of its own and has to carry the stage; otherwise it would be applied
  // to a different plug-in than the sheet names.
  for (const ParameterSetting& cell : angle.cells) EXPECT_EQ(cell.stage, 2u);
  // A bare name falls to the first plug-in that has it. Key Maker has no Depth, so this is stage
  // 1.
  EXPECT_EQ(parseSheet(chain(), "Depth", nullptr).stage, 1u);
  const SheetSpec mask = parseSheet(chain(), "Key Maker:Mask_Source", nullptr);
  EXPECT_EQ(mask.stage, 0u);
  EXPECT_EQ(mask.cells.size(), 2u);
  // Sheets refuse what --set refuses: first a name that fits two plug-ins, then a number beyond
  // the three in the chain.
  EXPECT_THROW(parseSheet(chain(), "Test Effect:Angle", nullptr), RenderError);
  EXPECT_THROW(parseSheet(chain(), "5:Angle", nullptr), RenderError);
}

// With one plug-in, a bare name reads as it always has, messages included.
TEST(ChainAddressing, OnePluginReadsAsBefore) {
  const std::vector<ChainPlugin> one = {{"Test Effect", table()}};
  for (const char* text : {"Depth=0.1", "Material=leaf paper", "Foo=1", "Dpeth=1", "Depth=abc",
                           "Depth"}) {
    SCOPED_TRACE(text);
    std::string alone, chained;
    // The two start out different, so a value that was never assigned cannot pass for an equal
    // one.
    float aloneValue = -1.0f, chainedValue = -2.0f;
    try {
      aloneValue = parseSetting(table(), text, nullptr).value;
    } catch (const RenderError& e) {
      alone = e.what();
    }
    try {
      chainedValue = parseSetting(one, text, nullptr).value;
    } catch (const RenderError& e) {
      chained = e.what();
    }
    // An accepted text leaves its message empty, so this compares whether both forms accept the
    // text as well as the whole wording when they refuse it.
    EXPECT_EQ(chained, alone);
    if (alone.empty()) {
      EXPECT_EQ(chainedValue, aloneValue);
    }
  }
}

// Both ends are included, so the step is the span divided by one less than the count: 0:360:5
// steps by 360 / 4 = 90. A count of 1 gives the start alone. A name without values shows every
// label of an option, or six cells across a range, which for Angle means steps of 72.
TEST(SheetOption, SpreadsValuesEvenly) {
  struct Case {
    const char* text;
    uint32_t index;
    std::vector<float> values;
    std::vector<std::string> labels;
    // An end outside the range is clamped once, before the values are spread. Depth=0:0.3:4
    // becomes 0 to 0.15 in steps of 0.05, with one warning. Clamping each cell instead would give
    // 0, 0.1, 0.15 and 0.15, the last two alike.
    size_t warnings;
  };
  const Case cases[] = {
      {"Angle=0:360:5", 1, {0, 90, 180, 270, 360}, {"0", "90", "180", "270", "360"}, 0},
      {"Angle=360:0:3", 1, {360, 180, 0}, {"360", "180", "0"}, 0},
      {"Angle=45:90:1", 1, {45}, {"45"}, 0},
      {"Depth=0:0.3:4", 0, {0.0f, 0.05f, 0.1f, 0.15f}, {"0", "0.05", "0.1", "0.15"}, 1},
      {"Material=Fragment:Leaf Paper:3", 3, {2, 3, 4}, {"Fragment", "Solid", "Leaf Paper"}, 0},
      {"Material=0:4:3", 3, {0, 2, 4}, {"None", "Fragment", "Leaf Paper"}, 0},
      {"Material", 3, {0, 1, 2, 3, 4}, {"None", "Auto", "Fragment", "Solid", "Leaf Paper"}, 0},
      {"Angle", 1, {0, 72, 144, 216, 288, 360}, {"0", "72", "144", "216", "288", "360"}, 0},
      // Hue goes round: the ends stay as given, each cell wraps.
      {"Hue=0:2:5", 8, {0, 0.5f, 1, 0.5f, 0}, {"0", "0.5", "1", "0.5", "0"}, 0},
      {"Hue=-0.5:0.5:3", 8, {0.5f, 0, 0.5f}, {"0.5", "0", "0.5"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> warnings;
    const SheetSpec s = parseSheet(table(), c.text, &warnings);
    EXPECT_EQ(s.index, c.index);
    // Must hold before the loop, which indexes the cells by the length of the expected list.
    ASSERT_EQ(s.cells.size(), c.values.size());
    for (size_t i = 0; i < c.values.size(); ++i) {
      EXPECT_NEAR(s.cells[i].value, c.values[i], 1e-5);
      EXPECT_EQ(s.cells[i].shownValue, c.labels[i]);
      EXPECT_EQ(s.cells[i].index, c.index);
    }
    EXPECT_EQ(warnings.size(), c.warnings);
  }
}

TEST(SheetOption, RejectsMalformedSpecs) {
  // Each text has one thing wrong: a count that is left out, zero, too large or not whole, an end
  // that is no number, a name that is unknown or empty, a parameter that takes text, or a label
  // the option lacks. None of these is repaired with a warning, as an out-of-range end is.
  const char* cases[] = {"Angle=0:360",   "Angle=0:360:0", "Angle=0:360:65", "Angle=0:360:2.5",
                         "Angle=a:360:3", "Nope=0:1:2",    "=0:1:2",         "Caption=a:b:2",
                         "Material=None:Shiny:3"};
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parseSheet(table(), text, nullptr), RenderError);
  }
}

TEST(ParameterList, ShowsNamesDisplayNamesRangesAndLabels) {
  ffhost::PluginIdentity id;
  id.id = "TEST";
  id.name = "Test Effect";
  // A plug-in without groups or extended information: one flat list, no version.
  const std::string text = formatParameterList(id, {}, table());
  for (const char* expected : {"Test Effect [TEST]", "Volume_3D", "\"Volume 3D\"", "0 .. 0.15",
                               "\"Leaf Paper\"=4", "\"Alpha (ZarvoAlpha)\"=0", "boolean", "text"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  // When no parameter has a group the heading for ungrouped ones would say nothing, so it must not
  // appear. The next test covers the case where it does.
  EXPECT_EQ(text.find("(no group)"), std::string::npos) << text;
}

TEST(ParameterList, GroupsInOrderOfFirstUseWithVersionAndValueTexts) {
  ffhost::PluginIdentity id;
  id.id = "TEST";
  id.name = "Test Effect";
  ffhost::ExtendedIdentity ext;
  ext.versionMajor = 2;
  ext.versionMinor = 3;
  ext.description = "Does a thing.";
  ext.about = "About it";
  std::vector<ParamView> params = {range(0, "Depth", 0.0f, 0.15f, 0.075f),
                                   range(1, "Angle", 0.0f, 360.0f, 225.0f),
                                   range(2, "Luma_Key", 0.0f, 1.0f, 0.12f, "Luma Key"),
                                   range(3, "Spin", 0.0f, 1.0f, 0.0f)};
  // In order of index. Slab returns after Figure, which tells grouping by first use from merely
  // printing a heading whenever the group changes.
  const char* groups[] = {"Slab", "Figure", "Slab", ""};
  const char* texts[] = {"7.5% of height", "225\xC2\xB0", "12%", ""};
  for (size_t i = 0; i < params.size(); ++i) {
    params[i].info.group = groups[i];
    params[i].valueText = texts[i];
  }
  const std::string text = formatParameterList(id, ext, params);
  // The version comes from the extended identity. The FFGL version reads 0.0 because this test
  // leaves those fields of the identity unset.
  EXPECT_EQ(text.rfind("Test Effect 2.3 [TEST], FFGL 0.0, 4 parameters\nDoes a thing.\nAbout it\n", 0),
            0u)
      << text;
  // Luma_Key (index 2) joins Depth under Slab, before Figure's Angle (index 1):
  // groups in order of first use, indices unchanged; the ungrouped last.
  const size_t slab = text.find("\nSlab\n"), depth = text.find("  0  Depth"),
               angle = text.find("  1  Angle"), figure = text.find("\nFigure\n"),
               luma = text.find("  2  Luma_Key"), none = text.find("\n(no group)\n"),
               spin = text.find("  3  Spin");
  // find gives npos, the largest value there is, for a text that is missing. In the chain of
  // comparisons below, any other missing piece breaks the order, but a missing last one would
  // pass, so it is checked by itself.
  ASSERT_NE(spin, std::string::npos) << text;
  EXPECT_TRUE(slab < depth && depth < luma && luma < figure && figure < angle && angle < none &&
              none < spin)
      << text;
  // Value texts stand under "shows", and the ranges line up after them although
  // "°" takes two bytes for one character.
  const size_t header = slab + 6;  // the column header under "Slab"
  // Column positions are byte offsets from the start of the header line, so they can be applied to
  // any other line cut out by lineAt.
  const size_t shows = text.find("shows", header) - header;
  const size_t ranges = text.find("range / options", header) - header;
  // Steps back to the line break before pos and returns everything from the start of that line,
  // later lines included. The callers therefore take a substring of fixed length.
  auto lineAt = [&](size_t pos) { return text.substr(text.rfind('\n', pos) + 1); };
  EXPECT_EQ(lineAt(depth).substr(shows, 14), "7.5% of height");
  EXPECT_EQ(lineAt(angle).substr(shows, 5), "225\xC2\xB0");
  // The degree sign in front takes two bytes but one column, so on this line the range begins one
  // byte later than the header says. Depth's value text is plain ASCII and needs no such shift.
  EXPECT_EQ(lineAt(angle).substr(ranges + 1, 8), "0 .. 360");
  EXPECT_EQ(lineAt(depth).substr(ranges, 9), "0 .. 0.15");
  EXPECT_EQ(lineAt(spin).substr(shows, 2), "- ") << "no value text";
}

// A pattern has exactly one decimal conversion, and a doubled percent sign stands for a plain one:
// "a%%_%03d.png" with 5 gives "a%_005.png". Without a zero in the width the padding is a space.
// "100%.png" is refused because its percent sign starts a conversion that is not a number.
TEST(NumberedNames, FormatsOneConversion) {
  struct Case {
    const char* pattern;
    int number;
    const char* expected;  // null: not a pattern
  };
  const Case cases[] = {
      {"f_%04d.png", 7, "f_0007.png"}, {"%d.png", 12, "12.png"},
      {"a%%_%03d.png", 5, "a%_005.png"}, {"dir/x%2d.png", 3, "dir/x 3.png"},
      {"x.png", 1, nullptr},           {"%s.png", 1, nullptr},
      {"%d_%d.png", 1, nullptr},       {"100%.png", 1, nullptr},
      {"%123d.png", 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    // The check and the formatter must agree on every text, so that a name passed by the one is
    // never refused by the other.
    EXPECT_EQ(isNumberPattern(c.pattern), c.expected != nullptr);
    if (c.expected)
      EXPECT_EQ(formatNumbered(c.pattern, c.number, "test"), c.expected);
    else
      EXPECT_THROW(formatNumbered(c.pattern, c.number, "test"), RenderError);
  }
}

// The ending decides, in either case of letters, and a number pattern turns a PNG into a sequence.
// A format given as second argument serves names that have no ending, such as devices. In
// "dir.png/out" the dot belongs to the folder, so the file itself has no ending.
TEST(OutputKinds, FollowTheNameOrTheFormat) {
  EXPECT_EQ(outputKindOf("a.png"), OutputKind::Png);
  EXPECT_EQ(outputKindOf("A.PNG"), OutputKind::Png);
  EXPECT_EQ(outputKindOf("a_%03d.png"), OutputKind::PngSequence);
  EXPECT_EQ(outputKindOf("a.mp4"), OutputKind::Video);
  EXPECT_EQ(outputKindOf("a.mov"), OutputKind::Video);
  EXPECT_EQ(outputKindOf("a.gif"), OutputKind::Video);
  EXPECT_EQ(outputKindOf("/dev/full", "png"), OutputKind::Png);
  EXPECT_EQ(outputKindOf("/dev/null", "mp4"), OutputKind::Video);
  for (const char* bad : {"a.webm", "a.jpg", "noextension", "dir.png/out"})
    EXPECT_THROW(outputKindOf(bad), RenderError) << bad;
}

// Writes a single byte and no real picture: the folder listing is expected to go by the name
// alone.
void touch(const std::string& path) { std::ofstream(path) << "x"; }

TEST(PictureFolders, ListInNaturalOrder) {
  rtest::ScratchDir dir;
  for (const char* name : {"f10.png", "f2.png", "f1.png", "F3.JPG", "notes.txt", ".hidden.png"})
    touch(dir / name);
  // Numbers inside names compare by value, so f2 comes before f10, which plain text order would
  // reverse. Capitals sort before small letters, which puts F3.JPG first. The text file and the
  // hidden picture are left out.
  EXPECT_EQ(listPictures(dir.path()), (std::vector<std::string>{dir / "F3.JPG", dir / "f1.png",
                                                                dir / "f2.png", dir / "f10.png"}));
  for (const char* name : {"s_0005.png", "s_0006.png", "s_0007.png", "s_0009.png"})
    touch(dir / name);
  // The run starts at the first number present, here 5, and ends at the first gap: with s_0008.png
  // missing, s_0009.png is not part of it.
  EXPECT_EQ(listNumbered(dir / "s_%04d.png"),
            (std::vector<std::string>{dir / "s_0005.png", dir / "s_0006.png", dir / "s_0007.png"}));
  EXPECT_THROW(listNumbered(dir / "t_%04d.png"), RenderError);
  rtest::ScratchDir empty;
  // Finding nothing is an error and not an empty list, for a folder as for the pattern above.
  EXPECT_THROW(listPictures(empty.path()), RenderError);
  EXPECT_THROW(listPictures(empty / "missing"), RenderError);
}

// A file that cannot be opened also reads as an empty string, so the callers compare with text
// that is not empty.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(OutputFiles, AppearUnderTheFinalNameOnlyWhenCommitted) {
  rtest::ScratchDir dir;
  std::ofstream(dir / "kept.txt") << "old";
  {
    // The block matters: the object's destructor runs at its closing brace, and the checks after
    // it look at what that left behind.
    OutputFile f(dir / "kept.txt");
    EXPECT_FALSE(f.direct());
    EXPECT_NE(f.writePath(), f.finalPath());
    // The stream is a temporary that is closed within this statement. Where commit follows, the
    // content is therefore complete before it gets its final name.
    std::ofstream(f.writePath()) << "partial";
  }  // not committed: the old file stays, the temporary goes
  EXPECT_EQ(readFile(dir / "kept.txt"), "old");
  // Lists the whole folder, so a temporary file left over under any name would be noticed.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"kept.txt"});
  {
    OutputFile f(dir / "new.txt");
    std::ofstream(f.writePath()) << "complete";
    f.commit();
  }
  EXPECT_EQ(readFile(dir / "new.txt"), "complete");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"kept.txt", "new.txt"}));

  // Through a link: the file it points to is replaced, the link stays.
  ASSERT_EQ(::symlink("kept.txt", (dir / "link.txt").c_str()), 0);
  {
    OutputFile f(dir / "link.txt");
    std::ofstream(f.writePath()) << "through the link";
    f.commit();
  }
  struct stat st;
  // lstat looks at the link itself. stat would follow it, report the regular file behind it, and
  // the check below could never hold.
  ASSERT_EQ(::lstat((dir / "link.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(readFile(dir / "kept.txt"), "through the link");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"kept.txt", "link.txt", "new.txt"}));

  // A device is written in place. Moving a finished temporary file over /dev/null would put an
  // ordinary file where the device was.
  OutputFile device("/dev/null");
  EXPECT_TRUE(device.direct());
  EXPECT_EQ(device.writePath(), "/dev/null");
  // All three are refused by the constructor, before anything is written: a folder that is
  // missing, a file used as a folder, and a folder given as the output itself.
  EXPECT_THROW(OutputFile(dir / "missing/out.png"), RenderError);
  EXPECT_THROW(OutputFile(dir / "kept.txt/out.png"), RenderError);
  EXPECT_THROW(OutputFile(dir.path()), RenderError);
}

TEST(OutputFiles, FullDiskIsAnError) {
  try {
    // On Linux every write to /dev/full fails for lack of space. A picture of one colour
    // compresses to very little, so with buffered output the failure may come only when the file
    // is flushed or closed, and it has to be reported even then. The last argument is the name
    // shown in the error, not the path that is opened.
    writePngFile("/dev/full", ffhost::Image(64, 64, {10, 20, 30, 255}), "shown.png");
    ADD_FAILURE() << "a write to /dev/full succeeded";
  } catch (const RenderError& e) {
    EXPECT_NE(e.problem().find("No space left"), std::string::npos) << e.what();
    EXPECT_EQ(e.place(), "shown.png");
  }
}

TEST(SheetLayout, FillsRowsWithoutAnEmptyOne) {
  for (int count = 1; count <= 24; ++count) {
    const SheetLayout l = chooseLayout(count, 96, 77);
    SCOPED_TRACE(count);
    EXPECT_GE(l.columns * l.rows, count);
    // Fewer empty places than columns means that the last row holds at least one cell. Five cells
    // in 3 x 2 leave one place empty, which is fine; in 3 x 3 they would leave four, a whole row
    // and more.
    EXPECT_LT(l.columns * l.rows - count, l.columns);
  }
  // 8 wide cells: 4 x 2 (aspect 3.2) beats 3 x 3 with a hole (1.6, one empty).
  const SheetLayout eight = chooseLayout(8, 320, 200);
  EXPECT_EQ(eight.columns, 4);
  EXPECT_EQ(eight.rows, 2);
}

TEST(SheetText, DrawsInsideItsBox) {
  ffhost::Image image(120, 40, {0, 0, 0, 255});
  const std::string text = "Angle 51.4";
  const int w = textWidth(text, 2);
  // Width grows in proportion to the scale, so a text measured at one scale can be laid out at
  // another.
  EXPECT_EQ(w, 2 * textWidth(text, 1));
  EXPECT_EQ(textWidth("", 1), 0);
  drawText(image, 5, 7, text, {255, 255, 255, 255}, 2);
  int lit = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      // The picture starts out black and the text is white, so a red value above 0 marks a pixel
      // that the text has touched.
      if (image.at(x, y).r == 0) continue;
      ++lit;
      EXPECT_TRUE(x >= 5 && x < 5 + w && y >= 7 && y < 7 + textHeight(2)) << x << "," << y;
    }
  // Without this a drawText that draws nothing would pass, as the check of the box sees lit pixels
  // only.
  EXPECT_GT(lit, 40);
  // Drawing past the edges clips instead of writing outside the picture.
  drawText(image, 100, 30, "\xc3\xa9WWWW", {255, 255, 255, 255}, 3);
  // The two dots count towards the width: the text is cut until it fits together with them. A text
  // that already fits comes back unchanged, as the last check shows.
  const std::string fitted = fitText("Material Leaf Paper", 60, 1);
  EXPECT_LE(textWidth(fitted, 1), 60);
  EXPECT_EQ(fitted.substr(fitted.size() - 2), "..");
  EXPECT_EQ(fitText("Hue 0.5", 200, 1), "Hue 0.5");
}

TEST(ProgressText, CountsRateAndTimeLeft) {
  EXPECT_EQ(Progress::formatDuration(0), "0:00");
  EXPECT_EQ(Progress::formatDuration(65.4), "1:05");
  EXPECT_EQ(Progress::formatDuration(3723), "1:02:03");
  // 12 of 48 in 6 s: 2 fps, 36 frames (18 s) to go.
  const std::string known = Progress::barText("render", 12, 48, 6.0, 80);
  for (const char* part : {"render", "12/48", "2.0 fps", "0:18 left", "["})
    EXPECT_NE(known.find(part), std::string::npos) << part << " in " << known;
  EXPECT_LE(known.size(), 80u);
  // A total of -1 means that the number of frames is not known: the count and rate remain, but
  // nothing may be said about the time left.
  const std::string unknown = Progress::barText("render", 12, -1, 6.0, 80);
  EXPECT_NE(unknown.find("12 "), std::string::npos) << unknown;
  EXPECT_EQ(unknown.find("left"), std::string::npos) << unknown;
  EXPECT_NE(Progress::barText("render", 48, 48, 24.0, 0, true).find("0:24 in all"),
            std::string::npos);
}

// The estimate comes from frames rendered: none before the first, and no
// "in all" until the output is written.
TEST(ProgressText, ClaimsOnlyWhatWasMeasured) {
  struct Case {
    int done, total;
    double elapsed;
    bool finished;
    std::vector<const char*> shows, hides;
  };
  // Below one frame a second the rate turns into seconds per frame. One of 48 in 5 s leaves 47 x 5
  // = 235 s, shown as 3:55; three in 200 s leave 45 x 66.7 = 3000 s, shown as 50:00. With all
  // frames done but finished not set, the text speaks of writing the output.
  const Case cases[] = {
      {0, 1, 0.0, false, {"0/1", "timing the first frame"}, {"fps", "left", "in all"}},
      {0, 48, 3.0, false, {"0/48", "timing the first frame"}, {"fps", "left"}},
      {1, 48, 5.0, false, {"5.0 s per frame", "3:55 left"}, {"fps", "timing", "in all"}},
      {3, 48, 200.0, false, {"66.7 s per frame", "50:00 left"}, {"fps"}},
      {4, 4, 2.0, true, {"2.0 fps", "0:02 in all"}, {"per frame"}},
      {1, 1, 8.0, false, {"1/1", "writing the output"}, {"left", "in all"}},
      {1, 1, 34.0, true, {"1/1", "0:34 in all"}, {"left", "writing"}},
      {5, -1, 2.0, false, {"2.5 fps"}, {"left", "in all", "writing"}},
  };
  for (const Case& c : cases) {
    const std::string text = Progress::barText("render", c.done, c.total, c.elapsed, 80, c.finished);
    SCOPED_TRACE(text);
    // shows and hides are checked on the same text: a wrong claim beside the right one is a
    // failure too.
    for (const char* s : c.shows) EXPECT_NE(text.find(s), std::string::npos) << s;
    for (const char* s : c.hides) EXPECT_EQ(text.find(s), std::string::npos) << s;
  }
}

TEST(BackdropOption, TakesKeywordsColoursAndPictures) {
  rtest::ScratchDir dir;
  ASSERT_TRUE(ffhost::writePng(dir / "sky.png", ffhost::Image(3, 2, {10, 20, 30, 255})));
  std::ofstream(dir / "notes.txt") << "not a picture";
  struct Case {
    std::string text;
    Backdrop::Kind kind;  // None: refused
    bool usage;           // refused as a malformed command line (exit 2)
    const char* mention;  // in the refusal
  };
  // A leading # commits the text to being a colour, so a wrong number of digits is answered with
  // the colour format. Anything else that is not a keyword in its exact spelling is taken for a
  // file name, which is why "Input" and "203040" are refused as files that do not exist.
  const Case cases[] = {
      {"input", Backdrop::Kind::Input, false, nullptr},
      {"black", Backdrop::Kind::Colour, false, nullptr},
      {"#203040", Backdrop::Kind::Colour, false, nullptr},
      {"#a0B0c0", Backdrop::Kind::Colour, false, nullptr},
      {dir / "sky.png", Backdrop::Kind::Picture, false, nullptr},
      {"#12345", Backdrop::Kind::None, true, "#RRGGBB, six hex digits"},
      {"#1234567", Backdrop::Kind::None, true, "#RRGGBB"},
      {"#12345g", Backdrop::Kind::None, true, "#RRGGBB"},
      {"#", Backdrop::Kind::None, true, "#RRGGBB"},
      {"203040", Backdrop::Kind::None, true, "input, black, #RRGGBB or a picture (no such file)"},
      {"Input", Backdrop::Kind::None, true, "no such file"},
      {"", Backdrop::Kind::None, true, "no such file"},
      {dir / "missing.png", Backdrop::Kind::None, true, "no such file"},
      {dir / "sky.png/x.png", Backdrop::Kind::None, true, "no such file"},
      {dir / "notes.txt", Backdrop::Kind::None, false, "unreadable backdrop picture"},
      {dir.path(), Backdrop::Kind::None, false, "unreadable backdrop picture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Two kinds of refusal are told apart. Text that names nothing usable is a UsageError placed
    // at the option; a path that exists but cannot be read as a picture is another RenderError,
    // placed at the path itself.
    try {
      EXPECT_EQ(Backdrop::parse(c.text).kind(), c.kind);
      // Reached only when parse returned, so a case that expects a refusal fails here.
      EXPECT_NE(c.kind, Backdrop::Kind::None) << "accepted";
    } catch (const UsageError& e) {
      EXPECT_TRUE(c.usage) << e.what();
      EXPECT_NE(e.problem().find(c.mention), std::string::npos) << e.problem();
      EXPECT_EQ(e.place(), "--backdrop " + c.text);
    } catch (const RenderError& e) {
      EXPECT_EQ(c.kind, Backdrop::Kind::None) << e.what();
      EXPECT_FALSE(c.usage) << e.what();
      EXPECT_NE(e.problem().find(c.mention), std::string::npos) << e.problem();
      EXPECT_EQ(e.place(), c.text);
    }
  }
}

// The effect's premultiplied output over each kind of backdrop, on a 4x2
// frame: out = effect + (1 - alpha) x backdrop, worked out here in doubles.
// A picture or input with transparency is itself taken over black, and one
// of another size is stretched as GL_LINEAR draws it: a 2x1 picture [A B]
// across 4 pixels samples at texels -0.25, 0.25, 0.75, 1.25, giving A,
// 3/4 A + 1/4 B, 1/4 A + 3/4 B, B on both rows.
TEST(BackdropOption, LaysTheOutputOverEachKind) {
  using Px = std::vector<double>;  // r, g, b, a
  const std::vector<Px> effect = {
      {0, 0, 0, 0},     {255, 0, 0, 255}, {64, 32, 0, 128},  {10, 20, 30, 40},
      {100, 100, 100, 100}, {0, 128, 0, 128}, {200, 0, 0, 200}, {250, 0, 0, 10},  // last: invalid
  };
  // Fills the picture row by row from a list that must hold one entry of four channels per pixel.
  // The values given are whole numbers from 0 to 255, so the cast loses nothing.
  const auto image = [](int w, int h, const std::vector<Px>& px) {
    ffhost::Image im(w, h);
    for (size_t i = 0; i < px.size(); ++i)
      for (int c = 0; c < 4; ++c) im.pixels[i * 4 + c] = static_cast<uint8_t>(px[i][c]);
    return im;
  };
  // Straight alpha, as files and inputs hold them.
  const std::vector<Px> sky = {{255, 255, 255, 255}, {0, 40, 80, 255}, {90, 90, 90, 0},
                               {255, 0, 255, 51},   {30, 60, 90, 255}, {200, 100, 0, 255},
                               {1, 2, 3, 255},      {255, 255, 0, 128}};
  const std::vector<Px> small = {{255, 255, 255, 128}, {0, 200, 40, 255}};

  rtest::ScratchDir dir;
  ASSERT_TRUE(ffhost::writePng(dir / "sky.png", image(4, 2, sky)));
  ASSERT_TRUE(ffhost::writePng(dir / "small.png", image(2, 1, small)));

  const auto overBlack = [](const Px& p) {
    // The result is opaque, so only three channels are returned. The sky's fourth pixel, {255, 0,
    // 255, 51}, keeps 51 / 255 = 0.2 of its colour and gives {51, 0, 51}; the third, with alpha 0,
    // turns black whatever its colour.
    return Px{p[0] * p[3] / 255, p[1] * p[3] / 255, p[2] * p[3] / 255};
  };
  const auto stretchedSmall = [&](size_t i) {
    // The share of the right-hand texel in each column, taken from the sample positions above with
    // the ends clamped. Using i % 4 gives both rows the same values.
    const double wB[] = {0.0, 0.25, 0.75, 1.0};
    // Each texel is taken over black before the two are mixed. In column 1 red is 3/4 x 128 = 96.
    // Mixing straight colour and alpha separately and multiplying afterwards would give about 120,
    // far outside the tolerance.
    const Px a = overBlack(small[0]), b = overBlack(small[1]);
    const double w = wB[i % 4];
    return Px{a[0] * (1 - w) + b[0] * w, a[1] * (1 - w) + b[1] * w, a[2] * (1 - w) + b[2] * w};
  };
  struct Case {
    std::string text;
    ffhost::Image input;  // what went into the plug-in
    std::function<Px(size_t)> backdrop;
  };
  const ffhost::Image anyInput = image(4, 2, sky);
  // The picture cases pass an empty input, as a backdrop from a file must not need one. The plain
  // colours are given an input that would show if it were mixed in by mistake.
  const Case cases[] = {
      {"black", anyInput, [](size_t) { return Px{0, 0, 0}; }},
      {"#336699", anyInput, [](size_t) { return Px{0x33, 0x66, 0x99}; }},
      {dir / "sky.png", ffhost::Image(), [&](size_t i) { return overBlack(sky[i]); }},
      {dir / "small.png", ffhost::Image(), stretchedSmall},
      {"input", image(4, 2, sky), [&](size_t i) { return overBlack(sky[i]); }},
      {"input", image(2, 1, small), stretchedSmall},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " under a " + std::to_string(c.input.width) + "x" +
                 std::to_string(c.input.height) + " input");
    // Parsed anew for every case, so that nothing prepared for one frame or input size can carry
    // over to the next.
    Backdrop b = Backdrop::parse(c.text);
    const ffhost::Image out = b.compose(image(4, 2, effect), c.input);
    ASSERT_EQ(out.width, 4);
    ASSERT_EQ(out.height, 2);
    for (size_t i = 0; i < effect.size(); ++i) {
      const Px under = c.backdrop(i);
      for (int ch = 0; ch < 3; ++ch) {
        // The third pixel over #336699 has red 64 + (1 - 128/255) x 51, about 89.4, so 89 and 90
        // both pass. The last effect pixel has more colour than alpha and would go beyond 255 over
        // a bright backdrop, where the result must stop at 255 and not wrap round to a dark value.
        const double expected =
            std::min(255.0, effect[i][ch] + (1.0 - effect[i][3] / 255.0) * under[ch]);
        EXPECT_NEAR(out.pixels[i * 4 + ch], expected, 1.0) << "pixel " << i << " channel " << ch;
      }
      // Laid over a backdrop the picture is opaque everywhere, even where both the effect and the
      // backdrop picture were transparent.
      EXPECT_EQ(out.pixels[i * 4 + 3], 255) << "pixel " << i;
    }
  }
  // Without a backdrop the output is left as it is, alpha and all.
  Backdrop none;
  EXPECT_EQ(none.compose(image(4, 2, effect), anyInput).pixels, image(4, 2, effect).pixels);
}

}  // namespace
