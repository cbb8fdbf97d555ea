// zarvo-live end to end: a real window on the test's own Xvfb (GLX on
// llvmpipe), driven frame by frame by --script, its pictures read back and
// set against zarvo-render's for the same chain, settings and frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ffhost/image.h"
#include "live_tool/x_display.h"
#include "render_tool/tool_process.h"

namespace {

using rtest::ScratchDir;
using rtest::ToolEnv;
using rtest::ToolRun;

const std::string kLive = ZV_LIVE_TOOL;
const std::string kRender = ZV_RENDER_TOOL;
const std::string kFake = ZV_RENDER_FAKE_PLUGIN;
const std::string kInvert = ZV_RENDER_FAKE_INVERT;
const std::string kDouble = ZV_RENDER_FAKE_DOUBLE;

std::string describe(const ToolRun& r) {
  return "exit " + std::to_string(r.exitCode) + "\nstdout:\n" + r.out + "stderr:\n" + r.err;
}

void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::string read(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

ffhost::Image load(const std::string& path) {
  std::string why;
  ffhost::Image image = ffhost::loadImage(path, &why);
  EXPECT_FALSE(image.empty()) << path << ": " << why;
  return image;
}

// Runs zarvo-live with `script` (the text of a --script file) in `dir`.
ToolRun live(const ScratchDir& dir, const std::string& script, std::vector<std::string> args,
             const ToolEnv& env = {}) {
  std::string why;
  if (!ltest::startDisplay(&why)) {
    ADD_FAILURE() << "no display: " << why;
    return {};
  }
  if (!script.empty()) {
    write(dir / "script.txt", script);
    args.insert(args.end(), {"--script", "script.txt"});
  }
  return rtest::runProgram(kLive, args, dir.path(), env);
}

ToolRun render(const ScratchDir& dir, std::vector<std::string> args) {
  args.push_back("-q");
  return rtest::runProgram(kRender, args, dir.path());
}

// The "report" lines: each one's fields, "objects" holding the rest of the line.
std::vector<std::map<std::string, std::string>> reports(const std::string& out) {
  std::vector<std::map<std::string, std::string>> all;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("report ", 0) != 0) continue;
    std::map<std::string, std::string> fields;
    const size_t objects = line.find(" objects=");
    if (objects != std::string::npos) fields["objects"] = line.substr(objects + 9);
    std::istringstream words(line.substr(7, objects - 7));
    for (std::string w; words >> w;) {
      const size_t eq = w.find('=');
      if (eq != std::string::npos) fields[w.substr(0, eq)] = w.substr(eq + 1);
    }
    all.push_back(fields);
  }
  return all;
}

// The part of the whole window's capture at `place` ("x,y,WxH", top row
// first, as the report gives it) is the picture as the S key shot it.
::testing::AssertionResult pictureUncovered(const ffhost::Image& window, const ffhost::Image& shot,
                                            const std::string& place) {
  int x = 0, y = 0, w = 0, h = 0;
  if (std::sscanf(place.c_str(), "%d,%d,%dx%d", &x, &y, &w, &h) != 4)
    return ::testing::AssertionFailure() << "no picture place in \"" << place << "\"";
  if (w != shot.width || h != shot.height || x < 0 || y < 0 || x + w > window.width ||
      y + h > window.height)
    return ::testing::AssertionFailure() << "picture " << place << ", screenshot " << shot.width
                                         << "x" << shot.height << ", window " << window.width
                                         << "x" << window.height;
  int covered = 0;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) covered += window.at(x + i, y + j) != shot.at(i, j);
  if (covered > 0)
    return ::testing::AssertionFailure() << covered << " pixels of the picture at " << place
                                         << " are covered";
  return ::testing::AssertionSuccess();
}

// The window's picture at a frame equals the render tool's PNG of that frame:
// same chain, input, settings and host time steps. Over black and over the
// input the window blends on the GPU, the tool on the CPU: a bound of one
// level for the rounding of the blend.
TEST(LiveWindow, ShowsWhatTheRenderToolWrites) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // both programs
    int frame;                      // from 0
    int bound;
  };
  const std::vector<Case> cases = {
#ifdef ZV_LIVE_VELDRA
      {"Zarvo Veldra on the sample", {"--backdrop", "black"}, 9, 0},
#endif
      {"a chain on the opaque sample, over the input",
       {"--sample", "opaque", "--plugin", kInvert, "--plugin", kDouble, "--backdrop", "input",
        "--set", "Gain=1.5"},
       3, 1},
      {"the matted sample over a colour",
       {"--plugin", kInvert, "--backdrop", "#203040", "--size", "320x180"}, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string n = std::to_string(c.frame);
    const std::string next = std::to_string(c.frame + 1);
    const ToolRun w = live(
        dir, n + " key S\n" + n + " capture window.png\n" + next + " report\n" + next + " quit\n",
        c.args);
    ASSERT_EQ(w.exitCode, 0) << describe(w);
    const char* shot = "zarvo-live-0001.png";
    EXPECT_NE(w.out.find(std::string("wrote ./") + shot), std::string::npos) << w.out;

    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-n", std::to_string(c.frame + 1), "-o", "render.png"});
    const ToolRun r = render(dir, args);
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    const ffhost::Image shown = load(dir / shot), rendered = load(dir / "render.png");
    const ffhost::ImageDifference d = ffhost::compareImages(shown, rendered);
    EXPECT_LE(d.maxDifference, c.bound) << d.describe(shown, rendered);
    // The panel stands beside the picture: the window shows the screenshot.
    const auto shownAt = reports(w.out);
    ASSERT_EQ(shownAt.size(), 1u) << w.out;
    EXPECT_TRUE(pictureUncovered(load(dir / "window.png"), shown, shownAt[0].at("picture")));
  }
}

// A parameter set through the panel's setter at the first frame gives the
// picture --set gives; reset brings the defaults back.
TEST(LiveWindow, PanelSettingsChangeThePictureAsSetDoes) {
  struct Case {
    const char* name;
    std::string script;               // before the screenshot at frame 4
    std::vector<std::string> render;  // the render tool's settings for the same picture
  };
  const std::vector<Case> cases = {
      {"one plug-in's gain", "0 set 2:Gain=1\n", {"--set", "2:Gain=1"}},
      {"by plug-in name", "0 set Fake Invert:Strength=0.25\n", {"--set", "1:Strength=0.25"}},
      {"reset after changes", "0 set Gain=3\n0 set Strength=0\n0 key R\n", {}},
      {"a change mid-run", "2 set Strength=0\n", {"--set", "Strength=0"}},
  };
  const std::vector<std::string> chain = {"--plugin", kInvert, "--plugin", kDouble,
                                          "--sample", "opaque", "--backdrop", "black"};
  ScratchDir defaults;
  ASSERT_EQ(render(defaults, [&] {
              std::vector<std::string> a = chain;
              a.insert(a.end(), {"-n", "5", "-o", "render.png"});
              return a;
            }()).exitCode,
            0);
  const ffhost::Image plain = load(defaults / "render.png");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const ToolRun w = live(dir, c.script + "4 key S\n5 quit\n", chain);
    ASSERT_EQ(w.exitCode, 0) << describe(w);
    std::vector<std::string> args = chain;
    args.insert(args.end(), c.render.begin(), c.render.end());
    args.insert(args.end(), {"-n", "5", "-o", "render.png"});
    ASSERT_EQ(render(dir, args).exitCode, 0);
    const ffhost::Image shown = load(dir / "zarvo-live-0001.png");
    const ffhost::Image expected = load(dir / "render.png");
    const ffhost::ImageDifference d = ffhost::compareImages(shown, expected);
    EXPECT_EQ(d.maxDifference, 0) << d.describe(shown, expected);
    // The fake chain holds no state from frame to frame, so a change at any
    // frame shows as --set from the start; and every change here shows.
    if (!c.render.empty()) {
      EXPECT_GT(ffhost::compareImages(shown, plain).maxDifference, 0);
    }
  }
}

// The settings the window saves on quitting, rendered by the render tool,
// give the picture the window showed.
TEST(LiveWindow, SavedSettingsRenderTheSamePicture) {
  ScratchDir dir;
  std::vector<std::string> args = {"--backdrop", "black"};
#ifdef ZV_LIVE_VELDRA
  const std::string script =
      "0 set Layers=6\n0 set Material=Leaf Paper\n0 set Hue=0.8123\n7 key S\n8 quit\n";
  const std::string expectInFile = "Material = Leaf Paper\n";
#else
  const std::string script = "0 set 2:Gain=3.3\n0 set 1:Strength=0.7\n7 key S\n8 quit\n";
  const std::string expectInFile = "Gain = 3.3\n";
  args.insert(args.end(), {"--plugin", kInvert, "--plugin", kDouble});
#endif
  std::vector<std::string> withSettings = args;
  withSettings.insert(withSettings.end(), {"--settings", "look.ini"});
  const ToolRun w = live(dir, script, withSettings);
  ASSERT_EQ(w.exitCode, 0) << describe(w);
  EXPECT_NE(w.out.find("wrote look.ini"), std::string::npos) << w.out;
  EXPECT_NE(read(dir / "look.ini").find(expectInFile), std::string::npos) << read(dir / "look.ini");

  withSettings.insert(withSettings.end(), {"-n", "8", "-o", "render.png"});
  const ToolRun r = render(dir, withSettings);
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  // Screenshots go beside the settings file, named after it.
  const ffhost::Image shown = load(dir / "look-0001.png"), rendered = load(dir / "render.png");
  const ffhost::ImageDifference d = ffhost::compareImages(shown, rendered);
  EXPECT_EQ(d.maxDifference, 0) << d.describe(shown, rendered);

  // Opened again, the window starts from the file and saves it unchanged; a
  // chain the file does not fit stops at its first section and leaves it.
  const std::string saved = read(dir / "look.ini");
  withSettings.resize(withSettings.size() - 4);
  const ToolRun same = live(dir, "1 quit\n", withSettings);
  EXPECT_EQ(same.exitCode, 0) << describe(same);
  EXPECT_EQ(read(dir / "look.ini"), saved);
  const ToolRun other = live(dir, "1 quit\n", {"--settings", "look.ini", "--plugin", kFake});
  EXPECT_EQ(other.exitCode, 1) << describe(other);
  EXPECT_NE(other.err.find("no plug-in"), std::string::npos) << other.err;
  EXPECT_EQ(read(dir / "look.ini"), saved);
}

// A resize, by the window manager's hand or full screen, and hiding the
// panel, are FF_RESIZE to the same instances at the letterboxed size left of
// the panel: no GL error, and no GL object more than before it.
TEST(LiveWindow, ResizingLeavesNoGlErrorAndNoNewObjects) {
  std::vector<std::string> args;
#ifndef ZV_LIVE_VELDRA
  args = {"--plugin", kInvert};
#endif
  ScratchDir dir;
  const ToolRun w = live(dir,
                         "6 report\n"
                         "7 resize 800x600\n10 report\n"
                         "11 key F\n14 report\n15 key F\n"
                         "16 resize 333x777\n19 report\n"
                         "20 resize 640x360\n23 report\n"
                         "24 key Tab\n26 report\n27 key Tab\n29 report\n29 quit\n",
                         args);
  ASSERT_EQ(w.exitCode, 0) << describe(w);
  EXPECT_EQ(w.err, "");
  const auto r = reports(w.out);
  ASSERT_EQ(r.size(), 7u) << w.out;
  // The sample's 640x360 with the 400-pixel panel beside it, 600 tall; a
  // window too narrow for both gives the panel what leaves the picture 160.
  const char* const windows[] = {"1040x600", "800x600", "1280x720", "333x777",
                                 "640x360",  "640x360", "640x360"};
  const char* const chains[] = {"640x360", "400x225", "880x495", "160x90",
                                "240x135", "640x360", "240x135"};
  for (size_t i = 0; i < r.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r[i].at("window"), windows[i]);
    EXPECT_EQ(r[i].at("chain"), chains[i]);
    EXPECT_EQ(r[i].at("gl-errors"), "0");
    EXPECT_EQ(r[i].at("objects"), r[0].at("objects"));
  }
}

// Every error is one line naming where it is, with exit 2 for a command line
// that cannot work and 1 otherwise; the folder is left as it was.
TEST(LiveWindow, EveryErrorIsOneLineAndLeavesNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> mentions;
    int exitCode;
    ToolEnv env;
  };
  ToolEnv oldGl;
  oldGl.set = {"MESA_GL_VERSION_OVERRIDE=3.3"};
  ToolEnv noDisplay;
  noDisplay.set = {"DISPLAY=:9999"};
  const std::vector<Case> cases = {
      {"missing camera", {"--camera", "/dev/video-none"}, {"no such camera", ": /dev/video-none"}, 1, {}},
      {"camera that gives nothing", {"--camera", "nosuchsource", "--camera-format", "lavfi"}, {"the camera gives no picture", ": nosuchsource"}, 1, {}},
      {"plug-in not a library", {"--plugin", "kept.ini"}, {"cannot load the plug-in", ": kept.ini"}, 1, {}},
      {"plug-in missing", {"--plugin", "missing.so"}, {"cannot load the plug-in", ": missing.so"}, 1, {}},
      {"no OpenGL 4.1", {"--plugin", kFake}, {"no OpenGL 4.1 core context", ": GLX"}, 1, oldGl},
      {"no display", {"--plugin", kFake}, {"cannot open a window", ": X11"}, 1, noDisplay},
      {"settings syntax", {"--plugin", kFake, "--settings", "syntax.ini"}, {"not a [plug-in] section", ": syntax.ini line 2"}, 1, {}},
      {"settings value", {"--plugin", kFake, "--settings", "value.ini"}, {"not an option of Mode", ": value.ini line 3"}, 1, {}},
      {"script line", {"--plugin", kFake, "--script", "bad-script.txt"}, {"no key \"Q\"", ": bad-script.txt line 2"}, 1, {}},
      {"script setting", {"--plugin", kFake, "--script", "bad-set.txt"}, {"unknown parameter \"Nope\"", ": bad-set.txt line 1"}, 1, {}},
      {"record not a video", {"--plugin", kFake, "--record", "out.png"}, {"--record writes a video", ": out.png"}, 2, {}},
      {"output of unknown kind", {"--plugin", kFake, "--output", "out.xyz"}, {"cannot tell the container", ": out.xyz"}, 2, {}},
      {"record into a missing folder", {"--plugin", kFake, "--record", "nodir/out.mp4"}, {"cannot write the output", ": nodir/out.mp4"}, 1, {}},
      {"bad option", {"--no-such-option"}, {"--no-such-option", ": command line"}, 2, {}},
      {"a setting the plug-in lacks", {"--plugin", kFake, "--set", "Nope=1"}, {"unknown parameter \"Nope\"", ": --set Nope=1"}, 2, {}},
      {"--person without the option", {"--plugin", kFake, "--person"}, {"unknown parameter \"Mask_Source\"", ": --person"}, 2, {}},
      {"--person and --luma-key", {"--person", "--luma-key"}, {"two mask sources", ": --person"}, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write(dir / "kept.ini", "[Fake Effect]\nMode = Plain\n");
    write(dir / "syntax.ini", "[Fake Effect]\nMode\n");
    write(dir / "value.ini", "; the first lines are fine\n[Fake Effect]\nMode = Fanciest\n");
    write(dir / "bad-script.txt", "0 key F\n1 key Q\n");
    write(dir / "bad-set.txt", "0 set Nope=1\n1 quit\n");
    const std::vector<std::string> before = dir.entries();
    const ToolRun r = live(dir, "", c.args, c.env);
    const std::vector<std::string> lines = r.errLines();
    EXPECT_EQ(r.exitCode, c.exitCode) << describe(r);
    ASSERT_EQ(lines.size(), 1u) << describe(r);
    EXPECT_EQ(lines[0].rfind("zarvo-live: ", 0), 0u) << lines[0];
    for (const std::string& m : c.mentions)
      EXPECT_NE(lines[0].find(m), std::string::npos) << "\"" << m << "\" not in: " << lines[0];
    EXPECT_EQ(dir.entries(), before);
    EXPECT_EQ(read(dir / "value.ini"), "; the first lines are fine\n[Fake Effect]\nMode = Fanciest\n");
  }
}

// A plug-in that fails frames keeps the window: a red banner says what failed,
// one warning line says it once, and the window quits as asked.
TEST(LiveWindow, FailingPluginShowsABannerAndKeepsTheWindow) {
  ScratchDir dir;
  ToolEnv failing;
  failing.set = {"ZV_FAKE_PLUGIN_FAIL=frame:3"};
  const ToolRun w = live(dir, "0 key Tab\n8 capture window.png\n9 report\n9 quit\n",
                         {"--plugin", kFake}, failing);
  ASSERT_EQ(w.exitCode, 0) << describe(w);
  EXPECT_EQ(w.err, "zarvo-live: warning: the plug-in failed to render frame 3: " + kFake + "\n");
  ASSERT_EQ(reports(w.out).size(), 1u);
  EXPECT_EQ(reports(w.out)[0].at("host-frame"), "8");
  EXPECT_EQ(reports(w.out)[0].at("panel"), "0");
  const ffhost::Image window = load(dir / "window.png");
  ASSERT_EQ(window.width, 1040);
  // The banner's red across the top row; below it the checkerboard, without
  // the effect.
  for (int x : {4, 320, 635}) {
    const ffhost::Rgba8 p = window.at(x, 2);
    EXPECT_GT(p.r, 150) << x;
    EXPECT_LT(p.g, 60) << x;
  }
  const ffhost::Rgba8 below = window.at(320, 200);
  EXPECT_EQ(below.r, below.g);
  EXPECT_EQ(below.g, below.b);
}

// A camera: ffmpeg's lavfi test source through the camera path. At one
// picture a second, forty frames of the window take a few pictures at most:
// the frame loop draws the newest it has instead of waiting for the next.
TEST(LiveWindow, CameraPicturesComeWithoutHoldingTheLoop) {
  ScratchDir dir;
  const ToolRun w = live(dir, "39 key S\n40 report\n40 quit\n",
                         {"--camera", "testsrc2=size=320x180:rate=1", "--camera-format", "lavfi",
                          "--size", "160x90", "--plugin", kInvert, "--backdrop", "black"});
  ASSERT_EQ(w.exitCode, 0) << describe(w);
  const auto r = reports(w.out);
  ASSERT_EQ(r.size(), 1u) << w.out;
  EXPECT_EQ(r[0].at("host-frame"), "39");
  EXPECT_EQ(r[0].at("chain"), "160x90");
  EXPECT_LT(std::stol(r[0].at("input-pictures")), 10);
  // The test source's colour bars, inverted: many colours, opaque.
  const ffhost::Image shot = load(dir / "zarvo-live-0001.png");
  ASSERT_EQ(shot.width, 160);
  std::map<uint32_t, int> colours;
  for (int x = 0; x < shot.width; x += 4) {
    const ffhost::Rgba8 p = shot.at(x, 20);
    ++colours[(p.r << 16) | (p.g << 8) | p.b];
  }
  EXPECT_GE(colours.size(), 5u);
}

// --record and --output write what the window shows, a frame per host frame.
TEST(LiveWindow, RecordAndOutputWriteEveryFrameShown) {
  ScratchDir dir;
  const ToolRun w = live(dir, "11 key S\n12 quit\n",
                         {"--plugin", kInvert, "--size", "320x180", "--backdrop", "black",
                          "--record", "shown.mp4", "--output", "sent.mkv"});
  ASSERT_EQ(w.exitCode, 0) << describe(w);
  EXPECT_NE(w.out.find("wrote shown.mp4 (12 frames)"), std::string::npos) << w.out;
  EXPECT_NE(w.out.find("wrote sent.mkv (12 frames)"), std::string::npos) << w.out;
  for (const char* file : {"shown.mp4", "sent.mkv"}) {
    SCOPED_TRACE(file);
    const std::string probe = rtest::runCommand(
        {"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
         "stream=width,height,nb_read_frames", "-of", "default=noprint_wrappers=1", dir / file});
    EXPECT_EQ(probe, "width=320\nheight=180\nnb_read_frames=12\n");
  }
  // The last frame of the recording is the screenshot, within the codec's loss.
  rtest::runCommand({"ffmpeg", "-v", "error", "-i", dir / "shown.mp4", "-vf", "select=eq(n\\,11)",
                     "-frames:v", "1", dir / "last.png"});
  const ffhost::Image last = load(dir / "last.png"), shot = load(dir / "zarvo-live-0001.png");
  int close = 0;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x)
      close += std::abs(last.at(x, y).g - shot.at(x, y).g) <= 12;
  EXPECT_GT(close, shot.width * shot.height * 9 / 10);
}

// The panel docks beside the picture and never covers it, for a wide, a
// square and a portrait picture: the window is the picture's size (a picture
// taller than the 1280x720 screen shrunk to fit) plus the panel, within the
// screen, and its capture holds the screenshot unchanged where the picture is.
TEST(LiveWindow, PanelStandsBesideThePictureAtEveryShape) {
  struct Case {
    const char* name;
    int width, height;   // the input picture
    const char* window;  // what the window opens at
    const char* chain;   // the picture's size in it
  };
  const std::vector<Case> cases = {
      {"wide", 640, 360, "1040x600", "640x360"},
      {"square", 512, 512, "912x600", "512x512"},
      // 680 = the screen's 720 less a title bar's allowance; 1080 x 680/1920.
      {"portrait", 1080, 1920, "783x680", "383x680"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ASSERT_TRUE(ffhost::writePng(dir / "in.png", rtest::sampleFrame(c.width, c.height, 12)));
    const ToolRun w = live(dir, "2 key S\n2 capture window.png\n3 report\n3 quit\n",
                           {"in.png", "--plugin", kInvert, "--backdrop", "#203040"});
    ASSERT_EQ(w.exitCode, 0) << describe(w);
    const auto r = reports(w.out);
    ASSERT_EQ(r.size(), 1u) << w.out;
    EXPECT_EQ(r[0].at("window"), c.window);
    EXPECT_EQ(r[0].at("chain"), c.chain);
    EXPECT_EQ(r[0].at("panel"), "400");
    const ffhost::Image window = load(dir / "window.png"), shot = load(dir / "zarvo-live-0001.png");
    EXPECT_LE(window.width, 1280);
    EXPECT_LE(window.height, 720);
    EXPECT_TRUE(pictureUncovered(window, shot, r[0].at("picture")));
    // The panel is there, right of the picture: its texts are light on dark.
    int text = 0;
    for (int y = 0; y < window.height; ++y)
      for (int x = window.width - 400; x < window.width; ++x) text += window.at(x, y).g > 180;
    EXPECT_GT(text, 500);
  }
}

// An input with no alpha under Zarvo Veldra's default mask source: the window
// chooses the person finder and says so once; a mask source set to the alpha
// gets the panel's notice and one warning, until the person finder is set.
TEST(LiveWindow, OpaqueInputGetsThePersonFinderOrTheNotice) {
#ifndef ZV_LIVE_VELDRA
  GTEST_SKIP() << "built without Zarvo Veldra";
#else
  const std::string chose =
      "zarvo-live: the input has no alpha, so this tool sets Mask Source \"Person (built-in)\" "
      "to find the person; a host keeps the plug-in's default, \"Alpha (ZarvoAlpha)\" (the "
      "input's own alpha), as --set \"Mask_Source=Alpha (ZarvoAlpha)\" does here\n";
  const std::string warned =
      "zarvo-live: warning: the input has no alpha, so the \"Alpha (ZarvoAlpha)\" mask source "
      "takes the whole frame as the figure; the panel's button or --person finds the person\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string script;
    std::string err;
    std::vector<const char*> notices;  // alpha-notice at each report
  };
  const std::string reportsAndQuit = "1 report\n3 set Mask_Source=Person (built-in)\n4 report\n4 quit\n";
  const std::vector<Case> cases = {
      {"chosen", {"--sample", "opaque"}, "1 report\n1 quit\n", chose, {"0"}},
      {"alpha asked for", {"--sample", "opaque", "--set", "Mask_Source=0"}, reportsAndQuit, warned, {"1", "0"}},
      {"alpha set later", {"--sample", "opaque"}, "1 set Mask_Source=0\n2 report\n3 set Mask_Source=1\n4 set Mask_Source=0\n5 report\n5 quit\n", chose + warned, {"1", "1"}},
      {"a matte of its own", {"--sample"}, "1 report\n1 quit\n", "", {"0"}},
      {"luma key", {"--sample", "opaque", "--luma-key"}, "1 report\n1 quit\n", "", {"0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--size", "160x90"});
    const ToolRun w = live(dir, c.script, args);
    ASSERT_EQ(w.exitCode, 0) << describe(w);
    EXPECT_EQ(w.err, c.err);
    const auto r = reports(w.out);
    ASSERT_EQ(r.size(), c.notices.size()) << w.out;
    for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i].at("alpha-notice"), c.notices[i]) << i;
  }
#endif
}

// Screenshots take the first number no file has: a second run adds to the
// first run's, which stay as they were.
TEST(LiveWindow, ScreenshotsNeverReplaceAFile) {
  ScratchDir dir;
  const std::vector<std::string> args = {"--plugin", kInvert, "--size", "160x90"};
  const ToolRun first = live(dir, "1 key S\n3 key S\n4 quit\n", args);
  ASSERT_EQ(first.exitCode, 0) << describe(first);
  EXPECT_NE(first.out.find("wrote ./zarvo-live-0001.png\nwrote ./zarvo-live-0002.png\n"),
            std::string::npos)
      << first.out;
  const std::string kept = read(dir / "zarvo-live-0001.png");
  const ToolRun second = live(dir, "6 key S\n7 quit\n", args);
  ASSERT_EQ(second.exitCode, 0) << describe(second);
  EXPECT_NE(second.out.find("wrote ./zarvo-live-0003.png\n"), std::string::npos) << second.out;
  EXPECT_EQ(read(dir / "zarvo-live-0001.png"), kept);
  // Frame 1 and frame 6 of the sample differ: the third is no copy.
  EXPECT_NE(read(dir / "zarvo-live-0003.png"), kept);
}

// A camera whose stream ends: the banner and one warning line say once that
// it stopped, and the window stays until it is closed.
TEST(LiveWindow, CameraThatStopsSaysSoOnce) {
  ScratchDir dir;
  const std::string device = "testsrc2=size=160x90:rate=30:duration=0.2";
  const ToolRun w = live(dir, "150 report\n150 quit\n",
                         {"--camera", device, "--camera-format", "lavfi", "--size", "160x90",
                          "--plugin", kInvert});
  ASSERT_EQ(w.exitCode, 0) << describe(w);
  const std::vector<std::string> lines = w.errLines();
  ASSERT_EQ(lines.size(), 1u) << w.err;
  EXPECT_EQ(lines[0].rfind("zarvo-live: warning: the camera stopped", 0), 0u) << lines[0];
  EXPECT_EQ(lines[0].find("stopped", lines[0].find("stopped") + 1), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].substr(lines[0].size() - device.size() - 2), ": " + device) << lines[0];
  ASSERT_EQ(reports(w.out).size(), 1u) << w.out;
}

}  // namespace
