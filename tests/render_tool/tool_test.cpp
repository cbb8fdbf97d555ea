// zarvo-render end to end, run as a user runs it: the real plug-in on
// llvmpipe for pictures, sequences, videos through ffmpeg and contact sheets;
// a stand-in plug-in where only the host side is under test. Every error
// prints one line and leaves the folder as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ffhost/image.h"
#include "contact_sheet.h"
#include "render_tool/tool_process.h"
#include "tests/support/sample_pose.h"

namespace {

using rtest::ScratchDir;
using rtest::ToolEnv;
using rtest::ToolRun;
using rtest::runTool;

const std::string kFake = ZV_RENDER_FAKE_PLUGIN;
// Stand-ins that draw a colour operation (fake_plugin.cpp), for chains.
const std::string kInvert = ZV_RENDER_FAKE_INVERT;
const std::string kDouble = ZV_RENDER_FAKE_DOUBLE;

std::string describe(const ToolRun& r) {
  return "exit " + std::to_string(r.exitCode) + "\nstdout:\n" + r.out + "stderr:\n" + r.err;
}

// The run failed with `exitCode` and one line on stderr, "zarvo-render: ..."
// naming every text of `mentions`, and wrote nothing to stdout.
::testing::AssertionResult oneLineError(const ToolRun& r, int exitCode,
                                        const std::vector<std::string>& mentions) {
  const std::vector<std::string> lines = r.errLines();
  if (r.exitCode != exitCode || lines.size() != 1 || lines[0].rfind("zarvo-render: ", 0) != 0 ||
      !r.out.empty())
    return ::testing::AssertionFailure() << "not one error line with exit " << exitCode << ":\n"
                                         << describe(r);
  for (const std::string& m : mentions)
    if (lines[0].find(m) == std::string::npos)
      return ::testing::AssertionFailure() << "\"" << m << "\" not in: " << lines[0];
  return ::testing::AssertionSuccess();
}

int coverage(const ffhost::Image& straight) {
  int n = 0;
  for (size_t i = 3; i < straight.pixels.size(); i += 4) n += straight.pixels[i] > 127;
  return n;
}

ffhost::Image load(const std::string& path) {
  std::string why;
  ffhost::Image image = ffhost::loadImage(path, &why);
  EXPECT_FALSE(image.empty()) << path << ": " << why;
  return image;
}

void writeSample(const std::string& path, int index) {
  ASSERT_TRUE(ffhost::writePng(path, rtest::sampleFrame(96, 64, index)));
}

void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// "key=value" lines of ffprobe for the first video stream.
std::string probe(const std::string& path) {
  return rtest::runCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                            "-show_entries",
                            "stream=codec_name,pix_fmt,width,height,nb_read_frames", "-of",
                            "default=noprint_wrappers=1", path});
}

TEST(RenderTool, StillPassesThroughUprightWithMixZero) {
  ScratchDir dir;
  writeSample(dir / "in.png", 12);
  const ToolRun r = runTool({"in.png", "-o", "out.png", "--set", "Mix=0", "-q"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("wrote out.png"), std::string::npos) << r.out;
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.png", "out.png"}));
  // Dry mix: the host's upload, the plug-in's pass-through and the read-back
  // give the input again, upright, matte included (compared premultiplied).
  const ffhost::Image in = ffhost::premultiplied(load(dir / "in.png"));
  const ffhost::Image out = ffhost::premultiplied(load(dir / "out.png"));
  const ffhost::ImageDifference d = ffhost::compareImages(out, in);
  EXPECT_LE(d.maxDifference, 4) << d.describe(out, in);
}

TEST(RenderTool, StillThroughTheEffectGrowsTheSlab) {
  ScratchDir dir;
  writeSample(dir / "in.png", 12);
  const ToolRun r = runTool({"in.png", "-o", "out.png", "--set", "Depth=0.15"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  const ffhost::Image in = load(dir / "in.png"), out = load(dir / "out.png");
  ASSERT_EQ(out.width, 96);
  ASSERT_EQ(out.height, 64);
  // The extruded copies stack up beside the figure: more of the frame is covered.
  EXPECT_GT(coverage(out), coverage(in) * 1.1) << coverage(out) << " vs " << coverage(in);
}

TEST(RenderTool, SizeOptionSetsTheOutputSize) {
  ScratchDir dir;
  const ToolRun r = runTool({"--sample", "-s", "80x48", "-n", "2", "-o", "out.png", "-q"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  const ffhost::Image out = load(dir / "out.png");
  EXPECT_EQ(out.width, 80);
  EXPECT_EQ(out.height, 48);
  EXPECT_GT(coverage(out), 0);
}

TEST(RenderTool, SequencesInAndOut) {
  ScratchDir dir;
  ASSERT_EQ(::mkdir((dir / "frames").c_str(), 0755), 0);
  for (int i = 0; i < 3; ++i) writeSample(dir / ("frames/f" + std::to_string(i + 8) + ".png"), i);
  // A folder in, numbered PNGs out (from 1), in the folder's natural order.
  ToolRun r = runTool({"frames", "-o", "seq_%02d.png"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{"frames", "seq_01.png", "seq_02.png", "seq_03.png"}));
  for (const char* name : {"seq_01.png", "seq_02.png", "seq_03.png"}) {
    const ffhost::Image image = load(dir / name);
    EXPECT_EQ(image.width, 96);
    EXPECT_EQ(image.height, 64);
  }
  // Not a terminal: progress comes as plain lines, the last one complete.
  const std::vector<std::string> lines = r.errLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("3/3"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\r'), std::string::npos);

  // A numbered pattern in, starting where its files start.
  ScratchDir dir2;
  for (int i = 5; i < 7; ++i) writeSample(dir2 / ("in_00" + std::to_string(i) + ".png"), i);
  r = runTool({"in_%03d.png", "-o", "out_%d.png", "-q"}, dir2.path());
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(dir2.entries(),
            (std::vector<std::string>{"in_005.png", "in_006.png", "out_1.png", "out_2.png"}));
}

TEST(RenderTool, VideoRoundTripThroughFfmpeg) {
  ScratchDir dir;
  ToolRun r = runTool({"--sample", "-s", "96x64", "-n", "4", "-o", "clip.mp4", "-q"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"clip.mp4"});
  const std::string info = probe(dir / "clip.mp4");
  for (const char* expected : {"codec_name=h264", "pix_fmt=yuv420p", "width=96", "height=64",
                               "nb_read_frames=4"})
    EXPECT_NE(info.find(expected), std::string::npos) << expected << " in\n" << info;

  // Back in: no alpha in H.264, so the luma key finds the figure.
  r = runTool({"clip.mp4", "--luma-key", "-o", "back_%02d.png", "-q"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"back_01.png", "back_02.png", "back_03.png",
                                                    "back_04.png", "clip.mp4"}));
  const ffhost::Image last = load(dir / "back_04.png");
  EXPECT_EQ(last.width, 96);
  EXPECT_EQ(last.height, 64);
  EXPECT_GT(coverage(last), 0);

  r = runTool({"--sample", "-s", "96x64", "-n", "2", "-o", "clip.gif", "-q"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  const std::string gif = probe(dir / "clip.gif");
  EXPECT_NE(gif.find("codec_name=gif"), std::string::npos) << gif;
  EXPECT_NE(gif.find("nb_read_frames=2"), std::string::npos) << gif;
}

// An ffmpeg that lists its encoders or decoders: is `name` among them?
bool ffmpegLists(const char* kind, const std::string& name) {
  const std::string out = rtest::runCommand({"ffmpeg", "-hide_banner", kind});
  return out.find(" " + name + " ") != std::string::npos;
}

// The first `program` on PATH, empty when there is none.
std::string onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  for (size_t start = 0; start <= dirs.size();) {
    const size_t colon = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, colon - start) + "/" + program;
    if (colon > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = colon + 1;
  }
  return {};
}

// A WebM carries its alpha beside the picture; ffmpeg's own VP8/VP9 decoders
// drop it and the figure's matte came out opaque without a word. With Mix=0
// the output's alpha is the input's: a soft ramp across the frame.
TEST(RenderTool, WebmAlphaReachesTheEffect) {
  struct Case {
    const char* name;
    std::vector<std::string> encode;  // codec options
    std::string decoder;              // what keeps the alpha
    bool hideDecoder;                 // an ffmpeg without it
  };
  const Case cases[] = {
      {"vp9", {"-c:v", "libvpx-vp9"}, "libvpx-vp9", false},
      {"vp8", {"-c:v", "libvpx", "-auto-alt-ref", "0"}, "libvpx", false},
      {"vp9, no libvpx decoder", {"-c:v", "libvpx-vp9"}, "libvpx-vp9", true},
  };
  const std::string ffmpeg = onPath("ffmpeg");
  if (ffmpeg.empty()) GTEST_SKIP() << "no ffmpeg on PATH";
  std::string missing;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!ffmpegLists("-encoders", c.encode[1]) || !ffmpegLists("-decoders", c.decoder)) {
      missing += std::string(missing.empty() ? "" : "; ") + c.name + ": this ffmpeg lacks the " +
                 c.encode[1] + " encoder or the " + c.decoder + " decoder";
      continue;
    }
    ScratchDir dir;
    // Opaque on the right, clear on the left, a straight ramp between.
    ffhost::Image matte(64, 32);
    for (int y = 0; y < matte.height; ++y)
      for (int x = 0; x < matte.width; ++x)
        matte.set(x, y, {200, 120, 40, static_cast<uint8_t>(x * 255 / (matte.width - 1))});
    ASSERT_TRUE(ffhost::writePng(dir / "matte.png", matte));
    std::vector<std::string> encode = {"ffmpeg", "-v", "error", "-loop", "1", "-i",
                                       dir / "matte.png", "-frames:v", "3"};
    encode.insert(encode.end(), c.encode.begin(), c.encode.end());
    for (const std::string& a : {std::string("-pix_fmt"), std::string("yuva420p"), dir / "clip.webm"})
      encode.push_back(a);
    rtest::runCommand(encode);
    const std::string info = rtest::runCommand(
        {"ffprobe", "-v", "error", "-show_entries", "stream_tags=alpha_mode", "-of",
         "default=noprint_wrappers=1", dir / "clip.webm"});
    ASSERT_NE(info.find("alpha_mode=1"), std::string::npos) << info;

    ToolEnv env;
    ScratchDir bin;
    if (c.hideDecoder) {
      // Lists every decoder but libvpx's; runs the real ffmpeg otherwise.
      write(bin / "ffmpeg", "#!/bin/sh\ncase \" $* \" in *\" -decoders \"*)\n  \"" + ffmpeg +
                                "\" \"$@\" | grep -v libvpx; exit 0;;\nesac\nexec \"" + ffmpeg +
                                "\" \"$@\"\n");
      ASSERT_EQ(::chmod((bin / "ffmpeg").c_str(), 0755), 0);
      env.set = {"PATH=" + bin.path() + ":" + std::getenv("PATH")};
    }
    const ToolRun r = runTool({"clip.webm", "--set", "Mix=0", "-o", "out.png", "-q"}, dir.path(), env);
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    const ffhost::Image out = load(dir / "out.png");
    ASSERT_EQ(out.width, 64);
    ASSERT_EQ(out.height, 32);
    int minAlpha = 255, maxAlpha = 0;
    for (int y = 0; y < out.height; ++y) {
      minAlpha = std::min<int>(minAlpha, out.at(2, y).a);
      maxAlpha = std::max<int>(maxAlpha, out.at(out.width - 3, y).a);
    }
    if (c.hideDecoder) {
      // Read as opaque, and one line says why.
      EXPECT_EQ(minAlpha, 255);
      ASSERT_EQ(r.errLines().size(), 1u) << r.err;
      EXPECT_EQ(r.errLines()[0], "zarvo-render: warning: clip.webm has alpha, but this ffmpeg has "
                                 "no libvpx-vp9 decoder to keep it; it is read as opaque");
    } else {
      EXPECT_EQ(r.err, "");
      EXPECT_LT(minAlpha, 32);
      EXPECT_GT(maxAlpha, 223);
      // Half way across, half covered.
      EXPECT_NEAR(out.at(32, 16).a, 128, 24);
    }
  }
  if (!missing.empty()) GTEST_SKIP() << missing;
}

// Runs of columns (or rows) of the sheet that hold pure black: the cells show
// their pictures over black; the sheet's background and labels are not black.
std::vector<std::pair<int, int>> blackRuns(const ffhost::Image& sheet, bool columns) {
  const int n = columns ? sheet.width : sheet.height, m = columns ? sheet.height : sheet.width;
  std::vector<std::pair<int, int>> runs;
  int start = -1;
  for (int i = 0; i <= n; ++i) {
    bool black = false;
    for (int j = 0; i < n && j < m && !black; ++j) {
      const ffhost::Rgba8 c = columns ? sheet.at(i, j) : sheet.at(j, i);
      black = c.r == 0 && c.g == 0 && c.b == 0;
    }
    if (black && start < 0) start = i;
    if (!black && start >= 0) {
      runs.push_back({start, i - start});
      start = -1;
    }
  }
  return runs;
}

TEST(RenderTool, ContactSheetShowsOneLabelledCellPerValue) {
  ScratchDir dir;
  const ToolRun r = runTool({"--sample", "-s", "96x64", "--sheet", "Angle=0:240:3", "--sheet-frame",
                             "1", "--set", "Depth=0.15", "-q"},
                            dir.path());
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  // With only --sheet, only the sheet is written.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"sheet.png"});
  const ffhost::Image sheet = load(dir / "sheet.png");
  const auto cols = blackRuns(sheet, true), rows = blackRuns(sheet, false);
  // Three cells: one row of three, by the layout's wide aim.
  ASSERT_EQ(cols.size(), 3u);
  ASSERT_EQ(rows.size(), 1u);
  std::vector<ffhost::Image> cells;
  for (const auto& row : rows)
    for (const auto& col : cols) {
      EXPECT_EQ(col.second, 96);
      EXPECT_EQ(row.second, 64);
      ffhost::Image cell(96, 64);
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x) cell.set(x, y, sheet.at(col.first + x, row.first + y));
      cells.push_back(cell);
      // A label in the text colour right under the cell.
      int label = 0;
      for (int y = row.first + 64; y < row.first + 64 + 12 && y < sheet.height; ++y)
        for (int x = col.first; x < col.first + 96; ++x) label += sheet.at(x, y).r > 200;
      EXPECT_GT(label, 10);
    }
  // Each angle throws the slab another way: no two cells alike.
  for (size_t a = 0; a < cells.size(); ++a)
    for (size_t b = a + 1; b < cells.size(); ++b)
      EXPECT_GT(ffhost::compareImages(cells[a], cells[b]).maxDifference, 64) << a << " vs " << b;
}

// Cell labels say the value as the plug-in shows it to a host: Layers in whole
// copies (the plug-in rounds it), Depth in its own words. Each label strip
// equals the strip of a sheet composed here with the labels written out.
TEST(RenderTool, ContactSheetLabelsUseThePluginsValueText) {
  struct Case {
    std::vector<std::string> args;
    int width, height;
    std::vector<std::string> labels;
  };
  const std::vector<Case> cases = {
      {{"--sheet", "Layers", "-s", "96x64"}, 96, 64,
       {"Layers 2", "Layers 6", "Layers 11", "Layers 15", "Layers 20", "Layers 24"}},
      {{"--sheet", "Depth=0:0.15:3", "-s", "192x128"}, 192, 128,
       {"Depth 0% of height", "Depth 7.5% of height", "Depth 15% of height"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.labels.front());
    ScratchDir dir;
    std::vector<std::string> args = {"--sample", "--sheet-frame", "0", "-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun r = runTool(args, dir.path());
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    const ffhost::Image sheet = load(dir / "sheet.png");
    std::vector<zvr::SheetCell> blank;
    for (const std::string& label : c.labels)
      blank.push_back({ffhost::Image(c.width, c.height), label});
    const ffhost::Image expected = zvr::composeSheet(blank, "title");
    const auto cols = blackRuns(sheet, true), rows = blackRuns(sheet, false);
    const auto wantCols = blackRuns(expected, true), wantRows = blackRuns(expected, false);
    ASSERT_EQ(cols.size() * rows.size(), c.labels.size());
    ASSERT_EQ(cols, wantCols);
    ASSERT_EQ(rows, wantRows);
    const int strip = zvr::textHeight(1) + 2;
    for (const auto& row : rows)
      for (const auto& col : cols) {
        int differing = 0;
        for (int y = row.first + row.second; y < row.first + row.second + strip; ++y)
          for (int x = col.first; x < col.first + col.second; ++x)
            differing += sheet.at(x, y) != expected.at(x, y);
        EXPECT_EQ(differing, 0) << "the label under the cell at " << col.first << "," << row.first;
      }
  }
}

TEST(RenderTool, ListShowsParametersAsTheHostSeesThem) {
  ScratchDir dir;
  ToolRun r = runTool({"--list"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  for (const char* expected : {"Zarvo Veldra", "[QX7K]", "21 parameters", "Volume_3D",
                               "\"Volume 3D\"", "0 .. 0.15", "\"Leaf Paper\"=4",
                               "\"Alpha (ZarvoAlpha)\"=0", "\"Render Scale\"", "MIT License",
                               "\nSlab\n", "\nMotion\n", "\nDebris\n", "\nFigure\n", "\nOutput\n",
                               "7.5% of height", "225\xC2\xB0", "180\xC2\xB0 cyan"})
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
  EXPECT_EQ(r.out.rfind(std::string("Zarvo Veldra ") + ZV_VERSION + " [QX7K]", 0), 0u) << r.out;
  EXPECT_TRUE(dir.entries().empty());

  r = runTool({"--list", "--plugin", kFake}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  for (const char* expected : {"Fake Effect", "2 parameters", "\"Level Amount\"", "\"Fancy Mode\"=1"})
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
}

// The interface has no call for what a parameter does, so the tool knows
// it for its own plug-in only: one line under each of its parameters, and
// nothing added for another plug-in.
TEST(RenderTool, ListVerboseSaysWhatEachParameterDoes) {
  ScratchDir dir;
  const ToolRun plain = runTool({"--list"}, dir.path());
  ToolRun r = runTool({"--list", "--verbose"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.err, "");
  // The plain list, with a note after each of the 21 parameter lines.
  std::vector<std::string> lines, notes;
  std::string rest;
  for (size_t start = 0; start < r.out.size();) {
    const size_t end = r.out.find('\n', start);
    lines.push_back(r.out.substr(start, end - start));
    start = end + 1;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    // A parameter's line: its index ends in column 4, its name starts in column 7.
    const std::string& before = i > 0 ? lines[i - 1] : lines[i];
    const bool afterParameter = i > 0 && before.size() > 7 && before[7] != ' ' &&
                                std::isdigit(static_cast<unsigned char>(before[4]));
    if (afterParameter && lines[i].rfind("         ", 0) == 0) {
      notes.push_back(lines[i].substr(9));
      continue;
    }
    rest += lines[i] + "\n";
  }
  EXPECT_EQ(rest, plain.out);
  ASSERT_EQ(notes.size(), 21u) << r.out;
  for (const std::string& n : notes) {
    EXPECT_FALSE(n.empty());
    EXPECT_EQ(n.find("  "), std::string::npos) << n;
    EXPECT_LE(n.size(), 100u) << n;
  }
  for (const char* expected :
       {"Luma_Key        \"Luma Key\"        range  0.12                 12%                 "
        "0 .. 1\n         with Mask Source \"Luma Key\": pixels brighter than this are the figure",
        "100% (Motion mode)", "60% (Motion mode)", "92% (Motion mode)",
        "\"Motion\": the effect shows only where the picture moves",
        "\"Alpha (ZarvoAlpha)\" is the input's own alpha, from whatever made it"})
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;

  const ToolRun fakePlain = runTool({"--list", "--plugin", kFake}, dir.path());
  r = runTool({"--list", "--verbose", "--plugin", kFake}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.out, fakePlain.out);
  EXPECT_TRUE(dir.entries().empty());
}

// The thumbnail as the plug-in hands it over, written as a picture.
TEST(RenderTool, ThumbnailIsThePluginsOwn) {
  ScratchDir dir;
  const ToolRun r = runTool({"--thumbnail", "thumb.png"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  std::string error;
  const ffhost::Image thumb = ffhost::loadImage(dir / "thumb.png", &error);
  ASSERT_FALSE(thumb.empty()) << error;
  EXPECT_EQ(thumb.width, thumb.height);
  // The same pixels as the picture in the README.
  const ffhost::Image docs = ffhost::loadImage(ZV_SOURCE_DIR "/docs/thumbnail.png", &error);
  ASSERT_FALSE(docs.empty()) << error;
  EXPECT_EQ(ffhost::compareImages(thumb, docs).maxDifference, 0);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"thumb.png"});
}

TEST(RenderTool, SettingsTakeLabelsAndClampWithAWarning) {
  ScratchDir dir;
  const ToolRun r = runTool({"--plugin", kFake, "-s", "32x32", "-o", "out.png", "-q", "--set",
                             "Mode=fancy mode", "--set", "Level Amount=20"},
                            dir.path());
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  const std::vector<std::string> lines = r.errLines();
  ASSERT_EQ(lines.size(), 1u) << r.err;
  EXPECT_EQ(lines[0],
            "zarvo-render: warning: Level_Amount=20 is outside 0 .. 10; using 10");
}

TEST(RenderTool, EachSetTakesOneValueAndTheInputFollows) {
  ScratchDir dir;
  writeSample(dir / "in.png", 12);
  // Before, the first --set swallowed every word after it, the input too.
  const ToolRun r = runTool({"--plugin", kFake, "--set", "Mode=1", "--set", "Level_Amount=3",
                             "in.png", "-o", "out.png", "-q"},
                            dir.path());
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.png", "out.png"}));
}

// A straight-alpha picture as it shows over black, opaque.
ffhost::Image overBlack(const ffhost::Image& straight) {
  ffhost::Image out = straight;
  for (size_t i = 0; i < out.pixels.size(); i += 4) {
    for (int c = 0; c < 3; ++c)
      out.pixels[i + c] = uint8_t(std::lround(straight.pixels[i + c] * straight.pixels[i + 3] / 255.0));
    out.pixels[i + 3] = 255;
  }
  return out;
}

// Each output pixel the mean of a 2x2 block: a stretch to half the size,
// whose pixel centres fall midway between texels.
ffhost::Image halved(const ffhost::Image& in) {
  ffhost::Image out(in.width / 2, in.height / 2);
  const auto at = [&](int x, int y, int c) { return in.pixels[(size_t(y) * in.width + x) * 4 + c]; };
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      for (int c = 0; c < 4; ++c)
        out.pixels[(size_t(y) * out.width + x) * 4 + c] = uint8_t(std::lround(
            (at(2 * x, 2 * y, c) + at(2 * x + 1, 2 * y, c) + at(2 * x, 2 * y + 1, c) +
             at(2 * x + 1, 2 * y + 1, c)) / 4.0));
  return out;
}

// The stand-in plug-in draws nothing, so what is written is the backdrop
// alone: exactly the colour, the input frame that went in (stretched to the
// output), or the picture; without one, transparency as before.
TEST(RenderTool, BackdropStandsUnderTheOutput) {
  ScratchDir dir;
  writeSample(dir / "in.png", 12);
  // A picture with a transparent corner, shown over black like an input.
  ffhost::Image bg = ffhost::makeTestPicture(96, 64, ffhost::TestPattern::Detailed);
  ASSERT_TRUE(ffhost::writePng(dir / "bg.png", ffhost::unpremultiplied(bg)));
  const ffhost::Image in = load(dir / "in.png"), bgRead = load(dir / "bg.png");
  const auto opaqueSample = [](int index) {
    zv::sample::FigureClip clip;
    clip.width = 96;
    clip.height = 64;
    return zvtest::sampleOpaque(clip, index);
  };
  struct Case {
    std::vector<std::string> args;
    std::function<ffhost::Image()> expected;
    int tolerance;
  };
  const Case cases[] = {
      {{"in.png"}, [] { return ffhost::Image(96, 64, {0, 0, 0, 0}); }, 0},
      {{"in.png", "--backdrop", "#336699"}, [] { return ffhost::Image(96, 64, {0x33, 0x66, 0x99, 255}); }, 0},
      {{"in.png", "--backdrop", "black"}, [] { return ffhost::Image(96, 64, {0, 0, 0, 255}); }, 0},
      {{"in.png", "--backdrop", "input"}, [&] { return overBlack(in); }, 0},
      {{"in.png", "--backdrop", "input", "-s", "48x32"}, [&] { return halved(overBlack(in)); }, 1},
      {{"in.png", "--backdrop", "bg.png"}, [&] { return overBlack(bgRead); }, 0},
      {{"in.png", "--backdrop", "bg.png", "-s", "48x32"}, [&] { return halved(overBlack(bgRead)); }, 1},
      // The frame under each output is the one that went in for it: the last.
      {{"--sample", "opaque", "-s", "96x64", "-n", "3", "--backdrop", "input"}, [&] { return opaqueSample(2); }, 0},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& a : c.args) name += a + " ";
    SCOPED_TRACE(name);
    std::vector<std::string> args = c.args;
    for (const char* a : {"-o", "out.png", "--plugin", kFake.c_str(), "-q"}) args.push_back(a);
    const ToolRun r = runTool(args, dir.path());
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    const ffhost::Image out = load(dir / "out.png"), expected = c.expected();
    const ffhost::ImageDifference d = ffhost::compareImages(out, expected);
    EXPECT_LE(d.maxDifference, c.tolerance) << d.describe(out, expected);
  }
}

// The contact sheet's cells and a video's frames stand on the backdrop too.
TEST(RenderTool, BackdropUnderSheetsAndVideos) {
  ScratchDir dir;
  writeSample(dir / "in.png", 12);
  const ffhost::Rgba8 colour{0x33, 0x66, 0x99, 255};
  for (const bool withBackdrop : {false, true}) {
    SCOPED_TRACE(withBackdrop ? "with a backdrop" : "without");
    std::vector<std::string> args = {"in.png", "--sheet", "Level_Amount=0:10:2", "--sheet-size",
                                     "48x32", "-o", "clip.mp4", "-n", "2", "--plugin", kFake, "-q"};
    if (withBackdrop) args.insert(args.end(), {"--backdrop", "#336699"});
    const ToolRun r = runTool(args, dir.path());
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    const ffhost::Image sheet = load(dir / "sheet.png");
    int shown = 0;
    for (int y = 0; y < sheet.height; ++y)
      for (int x = 0; x < sheet.width; ++x) shown += sheet.at(x, y) == colour;
    EXPECT_EQ(shown, withBackdrop ? 2 * 48 * 32 : 0);

    const std::string rgb = rtest::runCommand({"ffmpeg", "-v", "error", "-i", dir / "clip.mp4",
                                               "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                                               "rgb24", "-"});
    ASSERT_EQ(rgb.size(), 96u * 64u * 3u);
    const uint8_t want[3] = {uint8_t(withBackdrop ? colour.r : 0),
                             uint8_t(withBackdrop ? colour.g : 0),
                             uint8_t(withBackdrop ? colour.b : 0)};
    int off = 0;
    for (size_t i = 0; i < rgb.size(); ++i) off += std::abs(uint8_t(rgb[i]) - want[i % 3]) > 4;
    EXPECT_EQ(off, 0) << "of " << rgb.size() << " channel values";
  }
}

// Through the real effect with a dry mix, the output is the input again; laid
// over the input frame it must line up with it, upright: pm + (1 - a) x pm.
TEST(RenderTool, BackdropLinesUpWithTheEffectsOutput) {
  ScratchDir dir;
  writeSample(dir / "in.png", 12);
  const ToolRun r = runTool({"in.png", "-o", "out.png", "--set", "Mix=0", "--backdrop", "input",
                             "-q"},
                            dir.path());
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  const ffhost::Image in = load(dir / "in.png"), out = load(dir / "out.png");
  ffhost::Image expected = in;
  for (size_t i = 0; i < in.pixels.size(); i += 4) {
    const double a = in.pixels[i + 3] / 255.0;
    for (int c = 0; c < 3; ++c)
      expected.pixels[i + c] = uint8_t(std::lround(in.pixels[i + c] * a * (2.0 - a)));
    expected.pixels[i + 3] = 255;
  }
  const ffhost::ImageDifference d = ffhost::compareImages(out, expected);
  EXPECT_LE(d.maxDifference, 5) << d.describe(out, expected);
}

// "--sample opaque" wherever it stands, "--sample" alone the matted clip; an
// input after --sample is not taken for a variant. Under --backdrop input the
// stand-in's output shows which frame went in.
TEST(RenderTool, SampleVariantParsesAmongOtherOptions) {
  struct Case {
    std::vector<std::string> args;
    bool opaque;
    unsigned seed;
    int frame;  // the last one rendered
  };
  const Case cases[] = {
      {{"--sample", "opaque", "-o", "out.png"}, true, 1, 0},
      {{"-o", "out.png", "--sample", "opaque"}, true, 1, 0},
      {{"--sample=opaque", "-o", "out.png"}, true, 1, 0},
      {{"--seed", "3", "--sample", "opaque", "-n", "2", "-o", "out.png"}, true, 3, 1},
      {{"--sample", "opaque", "--seed", "3", "-o", "out.png", "-n", "2"}, true, 3, 1},
      {{"--sample", "-o", "out.png"}, false, 1, 0},
      {{"-o", "out.png", "--sample"}, false, 1, 0},
      {{"--sample", "matted", "-o", "out.png"}, false, 1, 0},
      {{"-o", "out.png"}, false, 1, 0},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& a : c.args) name += a + " ";
    SCOPED_TRACE(name);
    ScratchDir dir;
    std::vector<std::string> args = {"--plugin", kFake, "-q", "-s", "96x64", "--backdrop", "input"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun r = runTool(args, dir.path());
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.png"});
    zv::sample::FigureClip clip;
    clip.width = 96;
    clip.height = 64;
    clip.seed = c.seed;
    const ffhost::Image expected = c.opaque ? zvtest::sampleOpaque(clip, c.frame)
                                            : overBlack(rtest::sampleFrame(96, 64, c.frame, c.seed));
    const ffhost::Image out = load(dir / "out.png");
    const ffhost::ImageDifference d = ffhost::compareImages(out, expected);
    EXPECT_EQ(d.maxDifference, 0) << d.describe(out, expected);
  }
}

std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// -o naming the input replaced the clip with its own render and exited 0.
TEST(RenderTool, RefusesAnOutputThatIsTheInput) {
  struct Case {
    std::vector<std::string> args;
    std::string where;  // the output as named in the error; empty: no clash, allowed
  };
  const Case cases[] = {
      {{"in.png", "-o", "in.png"}, "in.png"},
      {{"./in.png", "-o", "in.png"}, "in.png"},
      {{"in.png", "-o", "frames/../in.png"}, "frames/../in.png"},
      {{"in.png", "-o", "hard.png"}, "hard.png"},    // a hard link to it
      {{"in.png", "-o", "soft.png"}, "soft.png"},    // a symbolic link to it
      {{"out.png"}, "out.png"},                       // the default output name
      {{"frames", "-o", "frames/f%d.png"}, "frames/f%d.png"},
      {{"frames/f%d.png", "-o", "frames/f%d.png"}, "frames/f%d.png"},
      {{"in.png", "-n", "3", "-o", "frames/f%d.png"}, ""},  // other files: allowed
      {{"in.png", "--sheet", "Level_Amount", "--sheet-output", "./in.png"}, "./in.png"},
      {{"--sample", "--backdrop", "in.png", "-o", "hard.png"}, "hard.png"},  // the backdrop
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& a : c.args) name += a + " ";
    SCOPED_TRACE(name);
    ScratchDir dir;
    writeSample(dir / "in.png", 3);
    writeSample(dir / "out.png", 4);
    ASSERT_EQ(::link((dir / "in.png").c_str(), (dir / "hard.png").c_str()), 0);
    ASSERT_EQ(::symlink("in.png", (dir / "soft.png").c_str()), 0);
    ASSERT_EQ(::mkdir((dir / "frames").c_str(), 0755), 0);
    writeSample(dir / "frames/f1.png", 1);
    writeSample(dir / "frames/f2.png", 2);
    const std::vector<std::string> files = {"in.png", "out.png", "frames/f1.png", "frames/f2.png"};
    std::vector<std::string> before;
    for (const std::string& f : files) before.push_back(bytesOf(dir / f));
    const std::vector<std::string> entries = dir.entries();

    std::vector<std::string> args = c.args;
    for (const char* a : {"--plugin", kFake.c_str(), "-q"}) args.push_back(a);
    const ToolRun r = runTool(args, dir.path());
    if (c.where.empty()) {
      EXPECT_EQ(r.exitCode, 0) << describe(r);
      EXPECT_EQ(bytesOf(dir / "in.png"), before[0]);
      continue;
    }
    EXPECT_EQ(r.exitCode, 2) << describe(r);
    const std::vector<std::string> lines = r.errLines();
    ASSERT_EQ(lines.size(), 1u) << describe(r);
    EXPECT_NE(lines[0].find("the output is the input file"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].substr(lines[0].size() - c.where.size() - 2), ": " + c.where) << lines[0];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir.entries(), entries);
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(bytesOf(dir / files[i]), before[i]) << files[i];
  }
}

// A frame far above a working size, or a size of another shape than the
// input's (the picture is stretched to it), is rendered with one line saying
// so; progress ends with the time the whole run took.
TEST(RenderTool, WarnsOfLargeAndStretchedOutputs) {
  struct Case {
    std::vector<std::string> args;
    const char* warning;  // null: none
  };
  const Case cases[] = {
      {{"--sample", "-s", "3841x2160", "-o", "out.png"},
       "zarvo-render: warning: the output size 3841x2160 is above 3840x2160 pixels: each frame "
       "renders slowly and every buffer takes 31 MB"},
      {{"in.png", "-s", "64x96", "-o", "out.png"},
       "zarvo-render: warning: --size 64x96 stretches the 96x64 input to another shape; 64x43 "
       "would keep its shape"},
      {{"in.png", "--sheet", "Level_Amount=0:10:2", "--sheet-size", "32x32"},
       "zarvo-render: warning: --sheet-size 32x32 stretches the 96x64 input"},
      {{"in.png", "-s", "48x32", "-o", "out.png"}, nullptr},
      {{"in.png", "-s", "97x64", "-o", "out.png"}, nullptr},  // a pixel is not a stretch
      {{"--sample", "-s", "1920x1080", "-o", "out.png"}, nullptr},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& a : c.args) name += a + " ";
    SCOPED_TRACE(name);
    ScratchDir dir;
    writeSample(dir / "in.png", 12);
    std::vector<std::string> args = c.args;
    for (const char* a : {"--plugin", kFake.c_str()}) args.push_back(a);
    const ToolRun r = runTool(args, dir.path());
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    std::vector<std::string> warnings;
    for (const std::string& line : r.errLines())
      if (line.rfind("zarvo-render: warning: ", 0) == 0) warnings.push_back(line);
    ASSERT_EQ(warnings.size(), c.warning ? 1u : 0u) << r.err;
    if (c.warning) {
      EXPECT_EQ(warnings[0].rfind(c.warning, 0), 0u) << warnings[0];
    }
    ASSERT_FALSE(r.errLines().empty());
    EXPECT_NE(r.errLines().back().find(" in all"), std::string::npos) << r.err;
  }
}

// An input without alpha under a mask source that reads alpha: the tool
// chooses the person finder and says so in one line, once per run, unless
// anything set Mask_Source; a chosen alpha source gets one warning naming
// --person instead.
TEST(RenderTool, OpaqueInputGetsThePersonFinderUnlessMaskSourceIsSet) {
  enum Says { kNothing, kChoosesPerson, kWarns };
  struct Case {
    std::vector<std::string> args;
    Says says;
  };
  const Case cases[] = {
      {{"opaque.png", "-o", "out.png"}, kChoosesPerson},
      {{"opaque.png", "-n", "3", "-o", "out_%d.png"}, kChoosesPerson},
      {{"--sample", "opaque", "-s", "96x64", "-n", "2", "-o", "out.png"}, kChoosesPerson},
      {{"opaque.png", "--set", "Mask_Source=0", "-o", "out.png"}, kWarns},
      {{"opaque.png", "--settings", "alpha.ini", "-o", "out.png"}, kWarns},
      {{"opaque.png", "--luma-key", "-o", "out.png"}, kNothing},
      {{"opaque.png", "--person", "-o", "out.png"}, kNothing},
      {{"opaque.png", "--set", "Mask_Source=Person (built-in)", "-o", "out.png"}, kNothing},
      {{"opaque.png", "--set", "Scope=Full Frame", "-o", "out.png"}, kNothing},
      {{"opaque.png", "--sheet", "Mask_Source", "--sheet-size", "48x32"}, kNothing},
      {{"matted.png", "-o", "out.png"}, kNothing},
      {{"--sample", "-s", "96x64", "-n", "2", "-o", "out.png"}, kNothing},
      {{"--sample", "opaque", "-s", "96x64", "--luma-key", "-o", "out.png"}, kNothing},
  };
  ScratchDir dir;
  writeSample(dir / "matted.png", 12);
  write(dir / "alpha.ini", "[Zarvo Veldra]\nMask_Source = Alpha (ZarvoAlpha)\n");
  // The sample over black: the same figure in a picture with no transparency.
  ffhost::Image opaque = rtest::sampleFrame(96, 64, 12);
  for (size_t i = 0; i < opaque.pixels.size(); i += 4) {
    const int a = opaque.pixels[i + 3];
    for (int c = 0; c < 3; ++c) opaque.pixels[i + c] = uint8_t(opaque.pixels[i + c] * a / 255);
    opaque.pixels[i + 3] = 255;
  }
  ASSERT_TRUE(ffhost::writePng(dir / "opaque.png", opaque));
  const ToolRun person = runTool({"opaque.png", "--person", "-o", "person.png", "-q"}, dir.path());
  ASSERT_EQ(person.exitCode, 0) << describe(person);
  const ToolRun plain =
      runTool({"opaque.png", "--set", "Mask_Source=0", "-o", "plain.png", "-q"}, dir.path());
  ASSERT_EQ(plain.exitCode, 0) << describe(plain);
  // The person finder cuts the figure out of the opaque picture; the alpha
  // source takes the whole frame.
  EXPECT_LT(coverage(load(dir / "person.png")), coverage(load(dir / "plain.png")) * 3 / 4);
  const std::string chose =
      "zarvo-render: the input has no alpha, so this tool sets Mask Source \"Person (built-in)\" "
      "to find the person; a host keeps the plug-in's default, \"Alpha (ZarvoAlpha)\" (the "
      "input's own alpha), as --set \"Mask_Source=Alpha (ZarvoAlpha)\" does here";
  const std::string warned =
      "zarvo-render: warning: the input has no alpha, so the \"Alpha (ZarvoAlpha)\" mask source "
      "takes the whole frame as the figure; use --person to find the person";
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& a : c.args) name += a + " ";
    SCOPED_TRACE(name);
    const ToolRun r = runTool(c.args, dir.path());
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    std::vector<std::string> notes;
    for (const std::string& line : r.errLines())
      if (line.find("no alpha") != std::string::npos) notes.push_back(line);
    ASSERT_EQ(notes.size(), c.says == kNothing ? 0u : 1u) << r.err;
    if (c.says == kChoosesPerson) {
      EXPECT_EQ(notes[0], chose);
    } else if (c.says == kWarns) {
      EXPECT_EQ(notes[0], warned);
    }
  }
  // The tool's choice renders what --person renders.
  const ToolRun chosen = runTool({"opaque.png", "-o", "chosen.png", "-q"}, dir.path());
  ASSERT_EQ(chosen.exitCode, 0) << describe(chosen);
  const ffhost::Image a = load(dir / "chosen.png"), b = load(dir / "person.png");
  EXPECT_EQ(ffhost::compareImages(a, b).maxDifference, 0) << ffhost::compareImages(a, b).describe(a, b);
}

// ---- chains: each plug-in's output the next one's input ----

// The stand-ins' operations on premultiplied pixels, worked out here.
ffhost::Rgba8 inverted(ffhost::Rgba8 p) {
  return {uint8_t(p.a - p.r), uint8_t(p.a - p.g), uint8_t(p.a - p.b), p.a};
}

ffhost::Rgba8 doubled(ffhost::Rgba8 p) {
  const auto twice = [&](uint8_t c) { return uint8_t(std::min(2 * c, int(p.a))); };
  return {twice(p.r), twice(p.g), twice(p.b), p.a};
}

using PixelOp = ffhost::Rgba8 (*)(ffhost::Rgba8);

ffhost::Image through(ffhost::Image picture, const std::vector<PixelOp>& ops) {
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x)
      for (PixelOp op : ops) picture.set(x, y, op(picture.at(x, y)));
  return picture;
}

// Premultiplied: opaque, partly covered and clear pixels. Written with
// straight alpha and read back, each comes back exactly.
ffhost::Image chainInput() {
  const ffhost::Rgba8 pixels[] = {
      {0, 0, 0, 0},     {255, 255, 255, 255}, {200, 100, 30, 255}, {10, 120, 250, 255},
      {100, 40, 0, 128}, {64, 64, 64, 64},     {0, 0, 0, 255},      {128, 0, 255, 255},
      {90, 200, 20, 255}, {1, 2, 3, 4},        {128, 128, 0, 128},  {30, 60, 90, 200}};
  ffhost::Image image(6, 2);
  for (int i = 0; i < 12; ++i) image.set(i % 6, i / 6, pixels[i]);
  return image;
}

std::vector<std::string> withPlugins(std::vector<std::string> args,
                                     const std::vector<std::string>& plugins) {
  for (const std::string& p : plugins) args.insert(args.end(), {"--plugin", p});
  return args;
}

// A chain gives what its plug-ins give run one at a time, each output saved
// and handed to the next, and what their operations give worked out here; the
// order changes the picture.
TEST(RenderTool, ChainRunsItsPluginsInOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> plugins;
    std::vector<PixelOp> ops;
  };
  const Case cases[] = {
      {"invert, then double", {kInvert, kDouble}, {inverted, doubled}},
      {"double, then invert", {kDouble, kInvert}, {doubled, inverted}},
      {"one library twice", {kInvert, kInvert}, {inverted, inverted}},
  };
  ScratchDir dir;
  const ffhost::Image input = chainInput();
  ASSERT_TRUE(ffhost::writePng(dir / "in.png", ffhost::unpremultiplied(input)));
  std::vector<ffhost::Image> outputs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun r = runTool(withPlugins({"in.png", "-o", "chain.png", "-q"}, c.plugins), dir.path());
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(r.err, "");
    const ffhost::Image chained = ffhost::premultiplied(load(dir / "chain.png"));
    const ffhost::Image expected = through(input, c.ops);
    ffhost::ImageDifference d = ffhost::compareImages(chained, expected);
    EXPECT_EQ(d.maxDifference, 0) << d.describe(chained, expected);

    std::string previous = "in.png";
    for (size_t i = 0; i < c.plugins.size(); ++i) {
      const std::string next = "stage" + std::to_string(i + 1) + ".png";
      const ToolRun stage = runTool({previous, "-o", next, "--plugin", c.plugins[i], "-q"}, dir.path());
      ASSERT_EQ(stage.exitCode, 0) << describe(stage);
      previous = next;
    }
    const ffhost::Image byHand = ffhost::premultiplied(load(dir / previous));
    d = ffhost::compareImages(chained, byHand);
    EXPECT_EQ(d.maxDifference, 0) << d.describe(chained, byHand);
    outputs.push_back(chained);
  }
  ASSERT_EQ(outputs.size(), 3u);
  EXPECT_GT(ffhost::compareImages(outputs[0], outputs[1]).maxDifference, 100);
}

// Strength 0 turns a stand-in into a pass-through and Gain 1 the doubling
// into one, so the picture shows which plug-in each setting reached.
TEST(RenderTool, ChainSettingsReachThePluginTheyAddress) {
  struct Case {
    std::vector<std::string> sets;
    std::vector<PixelOp> ops;  // what the chain invert -> double then does
  };
  const Case cases[] = {
      {{}, {inverted, doubled}},
      {{"Strength=0"}, {doubled}},  // both have it: the first
      {{"Gain=1"}, {inverted}},     // the second alone has it
      {{"1:Strength=0"}, {doubled}},
      {{"2:Strength=0"}, {inverted}},
      {{"Fake Double:Strength=0"}, {inverted}},
      {{"fake invert : strength=0"}, {doubled}},  // ignoring case and spaces
      {{"2:Gain=1", "Fake Invert:Strength=0"}, {}},
  };
  ScratchDir dir;
  const ffhost::Image input = chainInput();
  ASSERT_TRUE(ffhost::writePng(dir / "in.png", ffhost::unpremultiplied(input)));
  for (const Case& c : cases) {
    std::vector<std::string> args = {"in.png", "-o", "out.png", "-q"};
    std::string name;
    for (const std::string& s : c.sets) {
      args.insert(args.end(), {"--set", s});
      name += s + " ";
    }
    SCOPED_TRACE(name);
    const ToolRun r = runTool(withPlugins(args, {kInvert, kDouble}), dir.path());
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    const ffhost::Image out = ffhost::premultiplied(load(dir / "out.png"));
    const ffhost::Image expected = through(input, c.ops);
    const ffhost::ImageDifference d = ffhost::compareImages(out, expected);
    EXPECT_EQ(d.maxDifference, 0) << d.describe(out, expected);
  }
}

// A settings file addresses the chain as --set does, and the command line's
// own settings win over it; what --save-settings writes renders the same.
TEST(RenderTool, SettingsFileSetsTheChainAsSetDoes) {
  struct Case {
    const char* file;
    std::vector<std::string> sets;
    std::vector<PixelOp> ops;  // what the chain invert -> double then does
  };
  const Case cases[] = {
      {"[Fake Double]\nStrength = 0\n", {}, {inverted}},
      {"; by position\n[1]\nStrength = 0\n", {}, {doubled}},
      {"Gain = 1   ; bare: the first plug-in that has it\n", {}, {inverted}},
      {"[fake invert]\nstrength = 0\n[2]\nGain = 1\n", {}, {}},
      {"[Fake Invert]\nStrength = 0\n", {"1:Strength=1"}, {inverted, doubled}},
  };
  ScratchDir dir;
  const ffhost::Image input = chainInput();
  ASSERT_TRUE(ffhost::writePng(dir / "in.png", ffhost::unpremultiplied(input)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    write(dir / "chain.ini", c.file);
    std::vector<std::string> args = {"in.png", "-q", "--settings", "chain.ini"};
    for (const std::string& s : c.sets) args.insert(args.end(), {"--set", s});
    std::vector<std::string> render = args;
    render.insert(render.end(), {"-o", "out.png"});
    const ToolRun r = runTool(withPlugins(render, {kInvert, kDouble}), dir.path());
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    const ffhost::Image out = ffhost::premultiplied(load(dir / "out.png"));
    const ffhost::Image expected = through(input, c.ops);
    const ffhost::ImageDifference d = ffhost::compareImages(out, expected);
    EXPECT_EQ(d.maxDifference, 0) << d.describe(out, expected);

    // Saved alone, nothing is rendered; read back, the same picture.
    std::vector<std::string> save = args;
    save.insert(save.end(), {"--save-settings", "saved.ini"});
    ASSERT_EQ(::unlink((dir / "out.png").c_str()), 0);
    const ToolRun saved = runTool(withPlugins(save, {kInvert, kDouble}), dir.path());
    ASSERT_EQ(saved.exitCode, 0) << describe(saved);
    EXPECT_EQ(saved.out, "wrote saved.ini\n");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"chain.ini", "in.png", "saved.ini"}));
    const ToolRun again = runTool(
        withPlugins({"in.png", "-q", "--settings", "saved.ini", "-o", "out.png"}, {kInvert, kDouble}),
        dir.path());
    ASSERT_EQ(again.exitCode, 0) << describe(again);
    const ffhost::Image reread = ffhost::premultiplied(load(dir / "out.png"));
    EXPECT_EQ(ffhost::compareImages(reread, expected).maxDifference, 0);
  }
}

// Each plug-in's list as it shows alone, in order, under a header naming it.
TEST(RenderTool, ListShowsEachPluginOfAChain) {
  ScratchDir dir;
  const ToolRun fake = runTool({"--list", "--plugin", kFake}, dir.path());
  const ToolRun invert = runTool({"--list", "--plugin", kInvert}, dir.path());
  const ToolRun r = runTool({"--list", "--plugin", kFake, "--plugin", kInvert}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(fake.out.rfind("Fake Effect [FAKE]", 0), 0u) << fake.out;
  EXPECT_NE(invert.out.find("Fake Invert [FKIV], FFGL 2.1, 1 parameters\n"), std::string::npos)
      << invert.out;
  EXPECT_EQ(r.out, "=== plug-in 1 of 2: " + kFake + " ===\n" + fake.out + "\n=== plug-in 2 of 2: " +
                       kInvert + " ===\n" + invert.out);
  EXPECT_TRUE(dir.entries().empty());
}

// Only the first plug-in sees the input's own alpha; one further down may
// get a matte that a plug-in before it wrote, so it is not warned about.
TEST(RenderTool, ChainWarnsOfAnOpaqueInputOnlyAtTheFirstPlugin) {
#ifndef ZV_RENDER_VELDRA
  GTEST_SKIP() << "built without the plug-in";
#else
  const std::string veldra = ZV_RENDER_VELDRA;
  struct Case {
    const char* name;
    std::vector<std::string> plugins;
    std::vector<std::string> args;
    bool warns;
  };
  const Case cases[] = {
      {"alone", {veldra}, {}, true},
      {"after another plug-in", {kInvert, veldra}, {}, false},
      {"before another plug-in", {veldra, kInvert}, {}, true},
      {"twice", {veldra, veldra}, {}, true},
      // --luma-key goes to the plug-in that can key, wherever it is.
      {"keyed, first", {veldra, kInvert}, {"--luma-key"}, false},
      {"keyed, second", {kInvert, veldra}, {"--luma-key"}, false},
  };
  ScratchDir dir;
  ASSERT_TRUE(ffhost::writePng(dir / "opaque.png", ffhost::Image(48, 32, {200, 120, 40, 255})));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"opaque.png", "-o", "out.png", "-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun r = runTool(withPlugins(args, c.plugins), dir.path());
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    std::vector<std::string> warnings;
    for (const std::string& line : r.errLines())
      if (line.find("the input has no alpha") != std::string::npos) warnings.push_back(line);
    EXPECT_EQ(warnings.size(), c.warns ? 1u : 0u) << r.err;
  }
#endif
}

// The chain the README shows: a clip with no matte through Zarvo Alpha, then
// Veldra reading the matte from alpha. Veldra's own "Person (built-in)" runs
// the same network and cut-out into a picture of the same size, so the two
// clips must be the same to the bit.
TEST(RenderTool, AlphaThenVeldraRendersWhatVeldrasPersonSourceRenders) {
#if !defined(ZV_RENDER_VELDRA) || !defined(ZV_RENDER_ALPHA)
  GTEST_SKIP() << "built without the plug-ins";
#else
  ScratchDir dir;
  const std::vector<std::string> common = {"--sample", "opaque", "--frames", "6", "--size",
                                           "192x108", "-q"};
  std::vector<std::string> chain = common, alone = common;
  chain.insert(chain.end(), {"--plugin", ZV_RENDER_ALPHA, "--plugin", ZV_RENDER_VELDRA,
                             "--set", "2:Mask_Source=Alpha (ZarvoAlpha)", "-o", "chain.png"});
  alone.insert(alone.end(), {"--plugin", ZV_RENDER_VELDRA, "--set",
                             "Mask_Source=Person (built-in)", "-o", "alone.png"});
  const ToolRun a = runTool(chain, dir.path());
  const ToolRun b = runTool(alone, dir.path());
  ASSERT_EQ(a.exitCode, 0) << describe(a);
  ASSERT_EQ(b.exitCode, 0) << describe(b);
  std::string error;
  const ffhost::Image x = ffhost::loadImage(dir / "chain.png", &error);
  const ffhost::Image y = ffhost::loadImage(dir / "alone.png", &error);
  ASSERT_FALSE(x.empty()) << error;
  const ffhost::ImageDifference d = ffhost::compareImages(x, y);
  EXPECT_EQ(d.maxDifference, 0) << d.describe(x, y);
  int covered = 0;
  for (size_t i = 3; i < x.pixels.size(); i += 4) covered += x.pixels[i] > 0;
  EXPECT_GT(covered, 100) << "the effect drew nothing; the comparison would prove nothing";
#endif
}

// ---- errors: one line, non-zero exit, nothing left behind ----

// The command line itself is wrong: exit 2, one short line naming what to
// change, before anything is read or written.
TEST(RenderTool, MalformedCommandLinesExitWithTwo) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> mentions;
  };
  const Case cases[] = {
      {{"--size", "100000x100000"}, {"--size is limited to 16384 pixels on a side", ": --size 100000x100000"}},
      {{"--size", "16385x360"}, {"limited to 16384"}},
      {{"--size", "99999999999999999999999x5"}, {"limited to 16384"}},
      {{"--size", "12"}, {"--size wants WxH (e.g. 640x360)", ": --size 12"}},
      {{"--size", "-5x5"}, {"--size wants WxH"}},
      {{"--size", "64x 64"}, {"--size wants WxH"}},
      {{"--size", "0x64"}, {"at least 1", ": --size 0x64"}},
      {{"--sheet", "Glow", "--sheet-size", "20000x20"}, {"--sheet-size is limited to 16384"}},
      {{"-n", "0"}, {"--frames", "wants a whole number, at least 1 (not \"0\")"}},
      {{"--frames", "abc"}, {"wants a whole number, at least 1 (not \"abc\")"}},
      {{"--frames", "1.5"}, {"wants a whole number, at least 1"}},
      {{"--frames", "99999999999"}, {"at most 2147483647"}},
      {{"--fps", "0"}, {"--fps", "wants a number above 0 (not \"0\")"}},
      {{"--fps", "nan"}, {"wants a number above 0"}},
      {{"--bpm=-3"}, {"--bpm", "wants a number above 0"}},
      {{"--sheet", "Glow", "--sheet-frame=-1"}, {"--sheet-frame", "at least 0"}},
      {{"--set", "Layers=24", "Hue=0", "in.png"}, {"one --set takes one Name=value", ": Hue=0"}},
      {{"--set", "Layers=24", "Hue=0"}, {"one --set takes one Name=value", ": Hue=0"}},
      {{"--sample", "in.png"}, {"exclude each other"}},
      {{"--sample", "opaque", "in.png"}, {"exclude each other", ": in.png"}},
      {{"--sample", "opaqe"}, {"--sample wants nothing, \"matted\" or \"opaque\" (not \"opaqe\")", ": --sample opaqe"}},
      {{"--sample", "blue", "in.png"}, {"--sample wants nothing", ": --sample blue"}},
      {{"--backdrop", "#12345"}, {"--backdrop wants a colour as #RRGGBB", ": --backdrop #12345"}},
      {{"--backdrop", "#1234567"}, {"six hex digits", ": --backdrop #1234567"}},
      {{"--backdrop", "sky.png"}, {"--backdrop wants input, black, #RRGGBB or a picture (no such file)", ": --backdrop sky.png"}},
      {{"--backdrop", "white"}, {"(no such file)", ": --backdrop white"}},
      {{"in.png", "--backdrop", ""}, {"(no such file)"}},
      {{"--format", "png"}, {"--format needs --output"}},
      {{"--verbose"}, {"--verbose needs --list", ": --verbose"}},
      {{"-o", "new.webm"}, {"unsupported output type", ": new.webm"}},
      {{"--thumbnail", "t.png", "--plugin", kFake, "--plugin", kFake},
       {"--thumbnail writes one plug-in's thumbnail; give one --plugin", ": --thumbnail t.png"}},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& a : c.args) name += a + " ";
    SCOPED_TRACE(name);
    ScratchDir dir;
    writeSample(dir / "in.png", 12);
    std::vector<std::string> args = c.args;
    args.push_back("-q");
    const ToolRun r = runTool(args, dir.path());
    EXPECT_TRUE(oneLineError(r, 2, c.mentions));
    // CLI11's own range text ran to hundreds of digits.
    EXPECT_LT(r.err.size(), 161u) << r.err;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.png"});
  }
}


// One rule per kind of error: 2 when the command line cannot work as typed
// (found before anything renders), 1 for what the run meets in files, the
// plug-in and the disk.
struct ErrorCase {
  ErrorCase(const char* n, int s, std::vector<std::string> a, std::vector<std::string> m,
            ToolEnv e = {})
      : name(n), exitCode(s), args(std::move(a)), mentions(std::move(m)), env(std::move(e)) {}
  const char* name;
  int exitCode;
  std::vector<std::string> args;
  std::vector<std::string> mentions;  // all in the one line
  ToolEnv env;
};

TEST(RenderTool, EveryErrorIsOneLineAndLeavesNothing) {
  const auto garbage = [](const ScratchDir& d) {
    write(d / "bad.png", "not a picture");
    write(d / "bad.mp4", "not a video");
    write(d / "notaplugin.so", "not a library");
    write(d / "afile", "a file, not a folder");
    write(d / "out.png", "the previous result");
    write(d / "syntax.ini", "[Zarvo Veldra]\nLayers = 3\nno equals sign here\n");
    write(d / "value.ini", "# fine so far\n[Zarvo Veldra]\nDepth = deep\n");
    write(d / "section.ini", "[Zarvo Veldra]\nLayers = 3\n\n[Zarvo Alphaa]\nMix = 1\n");
    ASSERT_EQ(::mkdir((d / "empty").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((d / "nobin").c_str(), 0755), 0);
    writeSample(d / "in.png", 3);
    // The first half of a good picture: the decoder runs out of data.
    const std::string whole = bytesOf(d / "in.png");
    write(d / "trunc.png", whole.substr(0, whole.size() / 2));
  };
  ToolEnv noFfmpeg;  // PATH without ffmpeg, set per case below
  ToolEnv failInit, failInstance, failThirdFrame;
  failInit.set = {"ZV_FAKE_PLUGIN_FAIL=initialise"};
  failInstance.set = {"ZV_FAKE_PLUGIN_FAIL=instantiate"};
  failThirdFrame.set = {"ZV_FAKE_PLUGIN_FAIL=frame:2"};
  ToolEnv tinyFiles;  // a file-size limit makes any sizeable write fail like a full disk
  tinyFiles.shellPrefix = "ulimit -f 2;";

  std::vector<ErrorCase> cases = {
      {"missing input", 1, {"nothere.png", "-o", "new.png"}, {"cannot read the input", "No such file", ": nothere.png"}},
      {"garbage picture", 1, {"bad.png", "-o", "new.png"}, {"unreadable input picture", ": bad.png"}},
      {"truncated picture", 1, {"trunc.png", "-o", "new.png"}, {"the input is a damaged or truncated picture", ": trunc.png"}},
      {"truncated backdrop", 1, {"--backdrop", "trunc.png", "-o", "new.png"}, {"the backdrop is a damaged or truncated picture", ": trunc.png"}},
      {"garbage backdrop", 1, {"--backdrop", "bad.png", "-o", "new.png"}, {"unreadable backdrop picture", ": bad.png"}},
      {"garbage video", 1, {"bad.mp4", "-o", "new.png"}, {"unreadable input", "ffmpeg can read", ": bad.mp4"}},
      {"empty folder", 1, {"empty", "-o", "new.png"}, {"no pictures", ": empty"}},
      {"no numbered files", 1, {"none_%03d.png", "-o", "new.png"}, {"no files match", ": none_%03d.png"}},
      {"ffmpeg missing for output", 1, {"-s", "32x32", "-o", "new.mp4"}, {"ffmpeg not found", ": new.mp4"}, noFfmpeg},
      {"ffmpeg missing for input", 1, {"bad.mp4", "-o", "new.png"}, {"ffmpeg not found", ": bad.mp4"}, noFfmpeg},
      {"unknown parameter", 2, {"--set", "Foo=1", "-o", "new.png"}, {"unknown parameter \"Foo\"", "Depth, Angle", ": --set Foo=1"}},
      {"unknown label", 2, {"--set", "Material=Leafpaper", "-o", "new.png"}, {"not an option of Material", "\"Leaf Paper\"", ": --set Material=Leafpaper"}},
      {"unknown sheet label", 2, {"--sheet", "Material=None:Leafpaper:3"}, {"not an option of Material", ": --sheet Material=None:Leafpaper:3"}},
      {"--person without the option", 2, {"--plugin", kFake, "--person", "-o", "new.png"}, {"unknown parameter \"Mask_Source\"", ": --person"}},
      {"--person and --luma-key", 2, {"--person", "--luma-key", "-o", "new.png"}, {"two mask sources", ": --person"}},
      {"output is the input", 2, {"in.png", "-o", "./in.png"}, {"the output is the input file", ": ./in.png"}},
      {"not a number", 2, {"--set", "Depth=deep", "-o", "new.png"}, {"not a number for Depth", ": --set Depth=deep"}},
      {"unknown sheet parameter", 2, {"--sheet", "Nope=0:1:3"}, {"unknown parameter \"Nope\"", ": --sheet Nope=0:1:3"}},
      {"plug-in not a library", 1, {"--plugin", "notaplugin.so", "-o", "new.png"}, {"cannot load the plug-in", ": notaplugin.so"}},
      {"plug-in missing", 1, {"--plugin", "missing.so", "-o", "new.png"}, {"cannot load the plug-in", ": missing.so"}},
      {"plug-in fails to initialise", 1, {"--plugin", kFake, "-o", "new.png"}, {"failed to initialise", ": " + kFake}, failInit},
      {"plug-in fails to instantiate", 1, {"--plugin", kFake, "-o", "new.png"}, {"failed to instantiate", "no instance today", ": " + kFake}, failInstance},
      {"plug-in fails mid-sequence", 1, {"--plugin", kFake, "-s", "32x32", "-n", "4", "-o", "seq_%02d.png"}, {"failed to render frame 2", ": " + kFake}, failThirdFrame},
      {"failed render keeps the old result", 1, {"--plugin", kFake, "-s", "32x32", "-n", "4", "-o", "out.png"}, {"failed to render frame 2"}, failThirdFrame},
      {"full disk, picture", 1, {"-s", "32x32", "-o", "/dev/full", "-f", "png"}, {"No space left on device", ": /dev/full"}},
      {"full disk, video", 1, {"-s", "32x32", "-n", "2", "-o", "/dev/full", "-f", "mp4"}, {"ffmpeg could not write the video", ": /dev/full"}},
      {"file too large, picture", 1, {"-s", "96x64", "-o", "out.png"}, {"cannot write the output", "File too large", ": out.png"}, tinyFiles},
      {"file too large, sequence", 1, {"-s", "96x64", "-n", "2", "-o", "seq_%02d.png"}, {"File too large", ": seq_01.png"}, tinyFiles},
      {"file too large, video", 1, {"-s", "96x64", "-n", "3", "-o", "clip.mp4"}, {"ffmpeg could not write the video", ": clip.mp4"}, tinyFiles},
      {"file too large, sheet", 1, {"-s", "96x64", "--sheet", "Glow=0:1:2", "--sheet-frame", "0"}, {"File too large", ": sheet.png"}, tinyFiles},
      {"missing output folder", 1, {"-s", "32x32", "-o", "nodir/new.png"}, {"cannot write the output", "No such file", ": nodir/new.png"}},
      {"output folder is a file", 1, {"-s", "32x32", "-o", "afile/new.png"}, {"cannot write the output", "Not a directory", ": afile/new.png"}},
      {"unsupported output", 2, {"-o", "new.webm"}, {"unsupported output type", ": new.webm"}},
      {"sheet not a png", 2, {"--sheet", "Glow=0:1:2", "--sheet-output", "sheet.jpg"}, {"contact sheet", ": sheet.jpg"}},
      {"bad size", 2, {"--size", "12", "-o", "new.png"}, {"--size wants WxH", ": --size 12"}},
      {"bad option", 2, {"--no-such-option"}, {"--no-such-option", ": command line"}},
      {"plug-in without thumbnail", 1, {"--plugin", kFake, "--thumbnail", "new.png"}, {"has no thumbnail", ": " + kFake}},
      {"thumbnail not a png", 2, {"--thumbnail", "thumb.jpg"}, {"thumbnail is written as one .png", ": thumb.jpg"}},
      {"settings file missing", 1, {"--settings", "none.ini", "-o", "new.png"}, {"cannot read the settings file", "No such file", ": none.ini"}},
      {"settings file syntax", 1, {"--settings", "syntax.ini", "-o", "new.png"}, {"not a [plug-in] section or a Name = value line", ": syntax.ini line 3"}},
      {"settings file value", 1, {"--settings", "value.ini", "-o", "new.png"}, {"\"deep\" is not a number for Depth", ": value.ini line 3"}},
      {"settings file section", 1, {"--settings", "section.ini", "-o", "new.png"}, {"no plug-in \"Zarvo Alphaa\"", ": section.ini line 5"}},
      {"settings not saved to a missing folder", 1, {"--save-settings", "nodir/s.ini"}, {"cannot write the output", "No such file", ": nodir/s.ini"}},
  };
  for (ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    garbage(dir);
    // The ffmpeg-less cases see a PATH of one empty folder.
    if (std::string(c.name).find("ffmpeg missing") == 0) c.env.set = {"PATH=" + (dir / "nobin")};
    const std::vector<std::string> before = dir.entries();
    std::vector<std::string> args = c.args;
    args.push_back("-q");
    const ToolRun r = runTool(args, dir.path(), c.env);
    EXPECT_TRUE(oneLineError(r, c.exitCode, c.mentions));
    EXPECT_EQ(dir.entries(), before);
    std::ifstream previous(dir / "out.png");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(previous), {}), "the previous result");
  }
}

// What goes wrong in a chain names the plug-in: its position, and for a
// plug-in that fails, its path. One line, nothing written.
TEST(RenderTool, ChainErrorsNameThePlugin) {
  const std::string chained = " (plug-in 2 of 2)";
  const auto failing = [](const char* what) {
    ToolEnv env;
    env.set = {std::string("ZV_FAKE_PLUGIN_FAIL=Fake Double/") + what};
    return env;
  };
  struct Case {
    const char* name;
    std::vector<std::string> plugins;
    std::vector<std::string> args;
    std::vector<std::string> mentions;
    ToolEnv env = {};
  };
  const std::string known = "it has 1 \"Fake Invert\", 2 \"Fake Double\")";
  const std::vector<Case> cases = {
      {"unknown position", {kInvert, kDouble}, {"--set", "3:Strength=0"},
       {"no plug-in 3 in the chain (" + known, ": --set 3:Strength=0"}},
      {"unknown name", {kInvert, kDouble}, {"--set", "Fake Dubble:Strength=0"},
       {"no plug-in \"Fake Dubble\" in the chain (did you mean \"Fake Double\"? " + known}},
      {"a name two plug-ins have", {kInvert, kInvert}, {"--set", "Fake Invert:Strength=0"},
       {"\"Fake Invert\" fits plug-ins 1 and 2 of the chain", "e.g. 1:Strength"}},
      {"a parameter the addressed plug-in lacks", {kDouble, kInvert}, {"--set", "2:Gain=1"},
       {"unknown parameter \"Gain\" (valid: Strength)", ": --set 2:Gain=1"}},
      {"a parameter no plug-in has", {kInvert, kDouble}, {"--set", "Gian=1"},
       {"unknown parameter \"Gian\" in the chain (did you mean \"Gain\"?",
        "1 \"Fake Invert\": Strength; 2 \"Fake Double\": Strength, Gain"}},
      {"sheet of an unknown position", {kInvert, kDouble}, {"--sheet", "0:Strength"},
       {"no plug-in 0 in the chain", ": --sheet 0:Strength"}},
      {"missing library", {kInvert, "missing.so"}, {}, {"cannot load the plug-in", ": missing.so" + chained}},
      {"not a library", {"notaplugin.so", kInvert}, {}, {"cannot load", ": notaplugin.so (plug-in 1 of 2)"}},
      {"fails to initialise", {kInvert, kDouble}, {}, {"failed to initialise", ": " + kDouble + chained},
       failing("initialise")},
      {"fails to instantiate", {kInvert, kDouble}, {}, {"failed to instantiate", "no instance today", ": " + kDouble + chained},
       failing("instantiate")},
      {"fails a frame", {kInvert, kDouble}, {"-n", "3"}, {"failed to render frame 1", ": " + kDouble + chained},
       failing("frame:1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ASSERT_TRUE(ffhost::writePng(dir / "in.png", ffhost::unpremultiplied(chainInput())));
    write(dir / "notaplugin.so", "not a library");
    write(dir / "out.png", "the previous result");
    const std::vector<std::string> before = dir.entries();
    std::vector<std::string> args = {"in.png", "-o", "out.png", "-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun r = runTool(withPlugins(args, c.plugins), dir.path(), c.env);
    // Addresses the chain does not take are the command line's; the
    // plug-ins' own failures are the run's.
    EXPECT_TRUE(oneLineError(r, c.args.empty() || c.args[0] == "-n" ? 1 : 2, c.mentions));
    EXPECT_EQ(dir.entries(), before);
    EXPECT_EQ(bytesOf(dir / "out.png"), "the previous result");
  }
}

}  // namespace
