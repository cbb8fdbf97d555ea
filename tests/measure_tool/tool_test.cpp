// zarvo-measure end to end, run as a user runs it, on small sequences of the
// sample figure made here: its scores are those of zarvo-render's matte view
// of the same frames, each sequence on an instance of its own; every broken
// folder is one line of error and no table.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ffhost/image.h"
#include "render/sample_figure.h"
#include "render_tool/tool_process.h"
#include "scores.h"

namespace {

using rtest::ScratchDir;
using rtest::ToolRun;

// Every test builds its sequences on disk, starts the measuring tool as a separate process and
// judges it by exit code, output and the CSV it leaves. The expected scores take a second path:
// renderedScores has the render tool write matte pictures from the same frames and settings, then
// feeds them with the masks to a SequenceScorer. Since writeSequence makes the footage for both
// paths, the two sets of numbers must agree within small tolerances. The failure test damages a
// folder, or the command line, in one way per case and checks that the run leaves nothing but one
// line of error.
const std::string kTool = ZV_MEASURE_TOOL;
const std::string kRender = ZV_RENDER_TOOL;
const std::string kAlpha = ZV_ALPHA_PLUGIN;

// The expected messages below spell this size out as "96x54", and the wrong-size pictures are
// 48x27, half of it each way, so a change here has to be carried into those texts.
constexpr int kWidth = 96;
constexpr int kHeight = 54;

std::string describe(const ToolRun& r) {
  return "exit " + std::to_string(r.exitCode) + "\nstdout:\n" + r.out + "stderr:\n" + r.err;
}

void makeFolder(const std::string& path) { ::mkdir(path.c_str(), 0755); }

std::string numbered(int n, const char* extension) {
  // Zero-padding to five digits makes the order of the names the order of the frames. snprintf
  // cuts a name that would not fit in 32 bytes instead of writing past the end.
  char name[32];
  std::snprintf(name, sizeof name, "%05d.%s", n, extension);
  return name;
}

// Frame `index` of the opaque sample figure and its mask (the figure's own
// alpha above one half, 0 or 255 grey).
ffhost::Image opaqueFrame(unsigned seed, int index, int width = kWidth, int height = kHeight) {
  zv::sample::FigureClip clip;
  clip.width = width;
  clip.height = height;
  clip.seed = seed;
  const zv::sample::Picture p = zv::sample::renderFigureOpaque(clip, index);
  ffhost::Image image;
  image.width = p.width;
  image.height = p.height;
  image.pixels = p.rgba;
  return image;
}

ffhost::Image figureMask(unsigned seed, int index, int width = kWidth, int height = kHeight) {
  zv::sample::FigureClip clip;
  clip.width = width;
  clip.height = height;
  clip.seed = seed;
  const zv::sample::Picture p = zv::sample::renderFigure(clip, index);
  ffhost::Image mask(p.width, p.height);
  for (size_t i = 0; i < mask.pixels.size(); i += 4) {
    // Alpha 127 gives 0 and 128 gives 255. renderedScores cuts the grey at the same place when it
    // reads the mask back, so the region survives the trip through the PNG unchanged.
    const uint8_t v = p.rgba[i + 3] > 127 ? 255 : 0;
    mask.pixels[i] = mask.pixels[i + 1] = mask.pixels[i + 2] = v;
    mask.pixels[i + 3] = 255;
  }
  return mask;
}

// <folder>/frames/00000.png ... and <folder>/gt/00000.png ...
void writeSequence(const std::string& folder, unsigned seed, int frames) {
  makeFolder(folder);
  makeFolder(folder + "/frames");
  makeFolder(folder + "/gt");
  for (int i = 0; i < frames; ++i) {
    // A failed ASSERT in a helper leaves only the helper: the calling test is marked as failed but
    // runs on with a sequence that is cut short.
    ASSERT_TRUE(ffhost::writePng(folder + "/frames/" + numbered(i, "png"), opaqueFrame(seed, i)));
    ASSERT_TRUE(ffhost::writePng(folder + "/gt/" + numbered(i, "png"), figureMask(seed, i)));
  }
}

// The CSV's rows by sequence name: frames, IoU, boundary F, f2f, stray %, see-through %.
std::map<std::string, std::vector<double>> readCsv(const std::string& path) {
  std::map<std::string, std::vector<double>> rows;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name, field;
    std::getline(fields, name, ',');
    // The lookup creates the row. Should a name come twice, its second line is appended to the
    // same row, which then fails the size check in expectRow.
    std::vector<double>& values = rows[name];
    while (std::getline(fields, field, ','))
      values.push_back(field.empty() ? NAN : std::stod(field));
  }
  return rows;
}

// The scores of zarvo-render's matte view of `folder`'s frames at 24 fps,
// worked out here from its pictures.
zvm::SequenceScores renderedScores(const std::string& folder, int frames,
                                   const std::vector<std::string>& sets, const ScratchDir& dir) {
  std::vector<std::string> args = {"--plugin", kAlpha, "--set", "View=Matte", "--fps", "24",
                                   "-q",       folder + "/frames", "-o", dir / "matte_%05d.png"};
  for (const std::string& s : sets) {
    args.push_back("--set");
    args.push_back(s);
  }
  // This function returns a value, so ASSERT macros cannot be used in it. Failures are recorded
  // with EXPECT, and the loop below returns early where going on would make no sense.
  const ToolRun r = rtest::runProgram(kRender, args, dir.path());
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  zvm::SequenceScorer scorer;
  for (int i = 0; i < frames; ++i) {
    // The render tool's pictures count from 1 and the masks from 0: frame 0 pairs matte_00001.png
    // with gt/00000.png.
    const ffhost::Image matte = ffhost::loadImage(dir / ("matte_" + numbered(i + 1, "png")));
    const ffhost::Image mask = ffhost::loadImage(folder + "/gt/" + numbered(i, "png"));
    EXPECT_FALSE(matte.empty() || mask.empty()) << "frame " << i;
    if (matte.empty() || mask.empty()) return {};
    zvm::Matte m{matte.width, matte.height, {}};
    zvm::Region g{mask.width, mask.height, {}};
    // The loop runs over the matte's pixels and reads the mask at the same offsets, so both must
    // have the same size, as writeSequence's do. Both are grey, so the red channel alone gives the
    // value.
    for (size_t p = 0; p < matte.pixels.size(); p += 4) {
      m.values.push_back(matte.pixels[p]);
      g.inside.push_back(mask.pixels[p] > 127);
    }
    scorer.add(m, g);
  }
  return scorer.result();
}

// Columns are found by position. The size check comes first and returns on failure, so that the
// lines below never index past the end of a short row.
void expectRow(const std::vector<double>& row, const zvm::SequenceScores& s, const char* what) {
  ASSERT_EQ(row.size(), 6u) << what;
  EXPECT_EQ(row[0], s.frames) << what;
  EXPECT_NEAR(row[1], s.iou, 1e-5) << what;
  EXPECT_NEAR(row[2], s.boundaryF, 1e-5) << what;
  EXPECT_NEAR(row[3], s.frameChangeError, 1e-3) << what;
  EXPECT_NEAR(row[4], s.strayPercent, 1e-3) << what;
  if (s.seeThroughPercent)
    EXPECT_NEAR(row[5], *s.seeThroughPercent, 1e-3) << what;
  else
    EXPECT_TRUE(std::isnan(row[5])) << what;
}

TEST(MeasureTool, ScoresWhatTheRenderToolRenders) {
  ScratchDir dir;
  makeFolder(dir / "clips");
  // Named against their seeds' order: the table goes by name.
  writeSequence(dir / "clips/b-seq", 1, 6);
  writeSequence(dir / "clips/a-seq", 2, 5);
  // Smoothing carries the matte from frame to frame: state left over from
  // the first sequence would show in the second.
  const std::vector<std::string> sets = {"Smoothing=0.6", "Grow=1"};
  // The CSV's relative name lands in the scratch folder because the tool is started there; readCsv
  // looks for it in that place.
  const ToolRun r = rtest::runProgram(
      kTool, {"--quiet", "--csv", "scores.csv", "--set", sets[0], "--set", sets[1],
              dir / "clips"},
      dir.path());
  ASSERT_EQ(r.exitCode, 0) << describe(r);

  std::vector<std::string> lines;
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 5u) << r.out;  // the setting, the columns, two sequences, the mean
  // rfind with position 0 can match only at the very start, so comparing with 0 is a test for a
  // prefix.
  EXPECT_EQ(lines[0].rfind("Zarvo Alpha ", 0), 0u) << lines[0];
  // The values appear as the plug-in words them: 0.6 comes back as 60%. Threshold and View are not
  // set by this command line, so their texts show what the tool itself settled on.
  for (const char* value : {"Smoothing=60%", "Grow=1 px", "Threshold=edge at p = 0.50", "View=Matte"})
    EXPECT_NE(lines[0].find(value), std::string::npos) << value << " not in " << lines[0];
  EXPECT_EQ(lines[2].rfind("a-seq ", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3].rfind("b-seq ", 0), 0u) << lines[3];
  EXPECT_EQ(lines[4].rfind("mean ", 0), 0u) << lines[4];

  const std::map<std::string, std::vector<double>> csv = readCsv(dir / "scores.csv");
  ASSERT_EQ(csv.size(), 3u);
  // Both runs name their pictures matte_00001.png and so on. In one shared folder a picture of the
  // first run could stand in for one the second failed to write.
  ScratchDir renderA, renderB;
  const zvm::SequenceScores a = renderedScores(dir / "clips/a-seq", 5, sets, renderA);
  const zvm::SequenceScores b = renderedScores(dir / "clips/b-seq", 6, sets, renderB);
  expectRow(csv.at("a-seq"), a, "a-seq");
  expectRow(csv.at("b-seq"), b, "b-seq");
  // The expected mean is worked out from the rendered scores and not from the CSV's own rows, so
  // an error in a row cannot confirm itself here.
  expectRow(csv.at("mean"), zvm::meanOver({a, b}), "mean");
  // Two tools that both found nothing would agree on every row; this rules out such an empty
  // match.
  EXPECT_GT(a.iou, 0.0) << "the figure was found somewhere";
}

// One way to fail: make prepares a fresh scratch folder, the tool is given folder inside it
// followed by extra, and the single line of error must contain every text in mentions.
struct BrokenCase {
  const char* what;
  std::function<void(const ScratchDir&)> make;
  std::string folder;  // what the tool is given, in the scratch folder
  std::vector<std::string> extra;
  int exitCode;
  std::vector<std::string> mentions;
};

// The temporary stream is closed at the end of the statement, so the text is on disk before the
// tool starts.
void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

TEST(MeasureTool, RefusesBrokenFootageWithOneLine) {
  const BrokenCase cases[] = {
      {"no such folder", [](const ScratchDir&) {}, "nowhere", {}, 1,
       {"cannot read the folder", "nowhere"}},
      {"no sequence in it",
       [](const ScratchDir& d) {
         makeFolder(d / "empty");
         // The folder exists and even has a subfolder, so the refusal must come from the missing
         // frames and not from an unreadable path.
         makeFolder(d / "empty/other");
       },
       "empty", {}, 1, {"no frames folder", "empty"}},
      {"a frame without its mask",
       [](const ScratchDir& d) {
         writeSequence(d / "seq", 1, 3);
         std::remove((d / "seq/gt/00001.png").c_str());
       },
       "seq", {}, 1, {"has no mask", "seq/gt/00001.png", "seq/frames/00001.png"}},
      {"no mask folder",
       [](const ScratchDir& d) {
         writeSequence(d / "seq", 1, 1);
         // remove takes away a folder only when it is empty, so the mask has to go first. That is
         // why this sequence has a single frame.
         std::remove((d / "seq/gt/00000.png").c_str());
         std::remove((d / "seq/gt").c_str());
       },
       "seq", {}, 1, {"has no mask", "seq/gt/00000.png"}},
      {"the first mask of another size",
       [](const ScratchDir& d) {
         writeSequence(d / "seq", 1, 2);
         ffhost::writePng(d / "seq/gt/00000.png", figureMask(1, 0, 48, 27));
       },
       "seq", {}, 1, {"mask size 48x27 differs from its frame's 96x54", "seq/gt/00000.png"}},
      {"a later mask of another size",
       [](const ScratchDir& d) {
         writeSequence(d / "seq", 1, 3);
         // The first two pairs are good, so the mismatch lies behind frames that can be scored.
         // Even then no table or CSV may be left.
         ffhost::writePng(d / "seq/gt/00002.png", figureMask(1, 2, 48, 27));
       },
       "seq", {}, 1, {"mask size 48x27 differs from its frame's 96x54", "seq/gt/00002.png"}},
      {"a later frame of another size",
       [](const ScratchDir& d) {
         writeSequence(d / "seq", 1, 3);
         ffhost::writePng(d / "seq/frames/00001.png", opaqueFrame(1, 1, 48, 27));
       },
       "seq", {}, 1, {"48x27 differs", "seq/frames/00001.png"}},
      {"a mask that is no picture",
       [](const ScratchDir& d) {
         writeSequence(d / "seq", 1, 1);
         writeFile(d / "seq/gt/00000.png", "not a picture");
       },
       "seq", {}, 1, {"unreadable mask picture", "seq/gt/00000.png"}},
      {"a parameter the plug-in does not have",
       [](const ScratchDir& d) { writeSequence(d / "seq", 1, 1); }, "seq", {"--set", "Nope=1"}, 1,
       {"Nope", "Threshold"}},
  };
  for (const BrokenCase& c : cases) {
    ScratchDir dir;
    c.make(dir);
    std::vector<std::string> args = {"--quiet", "--csv", "scores.csv", dir / c.folder};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    // Taken after make and before the run, so that any file the tool leaves behind, under whatever
    // name, shows up as a difference.
    const std::vector<std::string> before = dir.entries();
    const ToolRun r = rtest::runProgram(kTool, args, dir.path());
    const std::vector<std::string> lines = r.errLines();
    // This must be an ASSERT, since lines[0] is read below. It also ends the whole test, so the
    // cases after a failing one are not run.
    ASSERT_EQ(lines.size(), 1u) << c.what << "\n" << describe(r);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what << "\n" << describe(r);
    EXPECT_EQ(lines[0].rfind("zarvo-measure: ", 0), 0u) << c.what << ": " << lines[0];
    for (const std::string& m : c.mentions)
      EXPECT_NE(lines[0].find(m), std::string::npos) << c.what << ": \"" << m << "\" not in "
                                                     << lines[0];
    EXPECT_TRUE(r.out.empty()) << c.what << ": no table on a failed run\n" << r.out;
    EXPECT_EQ(dir.entries(), before) << c.what << ": no CSV on a failed run";
  }
}

}  // namespace
