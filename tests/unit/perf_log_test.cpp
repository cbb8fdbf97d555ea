// Perf switch, candidate folders, statistics window and log line, driven by
// explicit clock values (no sleeping, no GL: the GL side is in tests/gl).
// The sandbox points the POSIX stand-ins of the user folders at a temporary
// tree, so these run on the POSIX build.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "perf/pass_timer.h"
#include "perf/perf_log.h"
#include "support/perf_env.h"

namespace {

using zvtest::LogLine;
using zvtest::PerfSandbox;
using zvtest::ScopedEnv;
using zvtest::readLog;

// Names in the log are padded with spaces to 16 columns; this gives back the bare name.
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// An instance rendering at a steady rate, driven through the two building
// blocks of the frame calls with explicit times.
struct Instance {
  zv::PerfLogState state;
  double t = 0.0;         // time of the next frame
  double frameStep = 1.0 / 60.0;
  int width = 640, height = 360;
  float scale = 1.0f;
  long long frame = 0;
  // CPU time in milliseconds as a function of the frame index, so a test can vary the load or
  // change it in the middle of a run.
  std::function<double(long long)> cpuMs = [](long long) { return 2.0; };

  explicit Instance(double start, const char* name = "Zarvo Veldra") : t(start) {
    state.pluginName = name;
  }
  // One frame at time t; returns whether the log was on for it.
  bool step() {
    // The switch is looked at on each frame, also while the log is off; otherwise a marker created
    // later would go unnoticed.
    const bool on = zv::perfCheckSwitch(state, t);
    if (on) {
      // The logged CPU time is the span from frameBegin to the time passed to perfCountFrame: with
      // 2 ms of load, a frame at 100.0 ends at 100.002.
      state.frameBegin = t;
      zv::perfCountFrame(state, t + cpuMs(frame) / 1000.0, width, height, scale);
    }
    // Index and clock advance whether or not the log is on, so an instance that is off keeps its
    // place in time beside the others.
    ++frame;
    t += frameStep;
    return on;
  }
  // The end is exclusive, and t is a running sum of 1/60 steps that can land a hair off a round
  // number. Callers therefore stop a little past the moment they want covered, such as 105.05 for
  // a window due at 105.
  void runUntil(double end) {
    while (t < end) step();
  }
};

// ---- candidate folders ----

struct FolderCase {
  const char* label;
  // In this and the next four fields null means the variable is unset, which differs from setting
  // it to an empty text.
  const char* xdg;
  const char* home;
  const char* oneDrive;
  const char* userProfile;
  const char* publicDir;
  std::vector<std::string> expected;
};

TEST(PerfCandidateFolders, DocumentsFirstThenEnvironmentInOrder) {
  const FolderCase cases[] = {
      {"all defined", "/x/docs", "/x/home", "/x/od", "/x/up", "/x/pub",
       {"/x/docs/ZarvoFX/", "/x/od/Documents/ZarvoFX/", "/x/up/Documents/ZarvoFX/",
        "/x/pub/Documents/ZarvoFX/"}},
      {"documents from HOME", nullptr, "/h", nullptr, nullptr, nullptr, {"/h/Documents/ZarvoFX/"}},
      {"nothing defined", nullptr, nullptr, nullptr, nullptr, nullptr, {}},
      {"no documents folder", nullptr, nullptr, "/od", nullptr, "/pub",
       {"/od/Documents/ZarvoFX/", "/pub/Documents/ZarvoFX/"}},
      {"same folder twice is kept", "/p/Documents", nullptr, nullptr, "/p", nullptr,
       {"/p/Documents/ZarvoFX/", "/p/Documents/ZarvoFX/"}},
      {"bytes that are not UTF-8", nullptr, nullptr, "/d\xE4t", nullptr, nullptr,
       {"/d\xE4t/Documents/ZarvoFX/"}},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedEnv env;
    const std::pair<const char*, const char*> vars[] = {{"XDG_DOCUMENTS_DIR", c.xdg},
                                                        {"HOME", c.home},
                                                        {"OneDrive", c.oneDrive},
                                                        {"USERPROFILE", c.userProfile},
                                                        {"PUBLIC", c.publicDir}};
    // Variables without a value are unset explicitly, so that the folders of the machine running
    // the test don't slip into the list.
    for (const auto& [name, value] : vars) {
      if (value) env.set(name, value);
      else env.unset(name);
    }
    // The list is kept once built, so each case has to drop the one left by the case before. The
    // reset after the check keeps this case's made-up paths from later tests.
    zv::resetPerfScanForTesting();
    EXPECT_EQ(zv::perfCandidateFolders(), c.expected);
    zv::resetPerfScanForTesting();
  }
}

TEST(PerfCandidateFolders, BuiltOnceDocumentsAskedOnlyAtFirstCall) {
  ScopedEnv env;
  for (const char* name : {"XDG_DOCUMENTS_DIR", "HOME", "OneDrive", "USERPROFILE", "PUBLIC"}) {
    env.unset(name);
  }
  zv::resetPerfScanForTesting();
  EXPECT_TRUE(zv::perfCandidateFolders().empty());

  // An empty list is built again at the next call, but the Documents folder is
  // not asked for a second time.
  env.set("XDG_DOCUMENTS_DIR", "/late/docs");
  // Both variables are set now, but only OneDrive shows up in the rebuilt list: the answer for the
  // Documents folder was already taken, as none, at the first call.
  env.set("OneDrive", "/od");
  const std::vector<std::string> expected = {"/od/Documents/ZarvoFX/"};
  EXPECT_EQ(zv::perfCandidateFolders(), expected);

  // Once built, the list stays.
  env.set("PUBLIC", "/pub");
  // PUBLIC would add a second entry if the list were rebuilt here; a list that isn't empty is
  // final until the reset.
  EXPECT_EQ(zv::perfCandidateFolders(), expected);
  zv::resetPerfScanForTesting();
}

// ---- the switch ----

struct ScanCase {
  const char* label;
  std::vector<int> markerFiles;  // candidate folders holding a "perf_on" file
  int markerFolder;              // candidate folder holding a "perf_on" folder, or -1
  bool strayMarker;              // a "perf_on" file outside any candidate folder
  bool fxPerf;
  bool expectOn;
  int expectFolder;              // candidate index, -1 for none
};

// Markers are searched in candidate order and the first one found names the log folder. FX_PERF
// switches the log on by itself, but a marker still decides the folder; without one it is the
// first candidate.
TEST(PerfSwitch, ScanChoosesTheLogFolder) {
  const ScanCase cases[] = {
      {"no switch", {}, -1, false, false, false, -1},
      {"marker in the second folder", {1}, -1, false, false, true, 1},
      {"first of two markers", {1, 3}, -1, false, false, true, 1},
      {"marker that is a folder", {}, 3, false, false, true, 3},
      {"marker outside the ZarvoFX folders", {}, -1, true, false, false, -1},
      {"FX_PERF without marker: first folder", {}, -1, false, true, true, 0},
      {"FX_PERF with a marker: the marker's folder", {2}, -1, false, true, true, 2},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.label);
    PerfSandbox box;
    ASSERT_TRUE(box.ok());
    for (int i : c.markerFiles) ASSERT_TRUE(box.placeMarker(i));
    if (c.markerFolder >= 0) {
      ASSERT_TRUE(zvtest::makeDirs(box.folder(c.markerFolder) + "perf_on"));
    }
    if (c.strayMarker) {
      ASSERT_TRUE(zvtest::makeDirs(box.root() + "/docs"));
      ASSERT_TRUE(zvtest::touch(box.root() + "/docs/perf_on"));
    }
    // Any value switches it on, "0" included.
    if (c.fxPerf) box.env().set("FX_PERF", "0");

    Instance inst(100.0);
    // This look does the scan and settles the folder before any frame is counted.
    EXPECT_EQ(zv::perfCheckSwitch(inst.state, 100.0), c.expectOn);
    const std::string folder = c.expectFolder >= 0 ? box.folder(c.expectFolder) : "";
    EXPECT_EQ(inst.state.perfFolder, folder);

    // The folder is made only now: FX_PERF alone picks the first candidate without asking whether
    // it exists. It must exist by the time a line is due, because the logger doesn't create it, as
    // the "log folder missing" case further down shows.
    if (c.expectFolder >= 0) {
      ASSERT_TRUE(box.makeFolder(c.expectFolder));
    }
    // The window opened at 100, so the line falls due at 105 and the next one not before 110:
    // exactly one line by 105.05.
    inst.runUntil(105.05);
    // The search covers the whole sandbox, so a log written to a wrong folder is caught as well as
    // a missing one.
    const std::vector<std::string> logs = zvtest::findLogs(box.root());
    if (c.expectOn) {
      ASSERT_EQ(logs.size(), 1u);
      EXPECT_EQ(logs[0], folder + "perf.log");
      EXPECT_EQ(readLog(logs[0]).size(), 1u);
    } else {
      EXPECT_TRUE(logs.empty());
    }
  }
}

TEST(PerfSwitch, FxPerfWithoutCandidatesLogsInCurrentDirectory) {
  PerfSandbox box;
  ASSERT_TRUE(box.ok());
  for (const char* name : {"XDG_DOCUMENTS_DIR", "HOME", "OneDrive", "USERPROFILE", "PUBLIC"}) {
    box.env().unset(name);
  }
  box.env().set("FX_PERF", "1");
  Instance inst(10.0);
  inst.runUntil(15.05);
  EXPECT_TRUE(inst.state.on);
  // An empty folder makes the log path plain "perf.log", which the system resolves against the
  // current directory.
  EXPECT_EQ(inst.state.perfFolder, "");
  const std::vector<std::string> logs = zvtest::findLogs(box.root());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0], box.cwd() + "perf.log");
  EXPECT_EQ(readLog(logs[0]).size(), 1u);
}

struct ClockCase {
  const char* label;
  double secondLook;  // time of a new instance's first look, after a scan at 100
  bool expectOn;      // the marker placed after the first scan is seen
};

TEST(PerfSwitch, SharedScanRepeatsEveryThreeSecondsOrWhenClockWentBack) {
  // The scan at 100 counts as fresh for less than three seconds: 102.9 still gets the old answer,
  // 103.0 a new scan. A clock five seconds back keeps the old answer, while fifty seconds back
  // forces a scan; otherwise a clock that jumped far back would hold the stale result until it
  // caught up.
  const ClockCase cases[] = {
      {"within the scan period: cached result", 102.9, false},
      {"scan period over", 103.0, true},
      {"clock went back more than 10 s", 50.0, true},
      {"clock went back a little: cached result", 95.0, false},
  };
  for (const ClockCase& c : cases) {
    SCOPED_TRACE(c.label);
    PerfSandbox box;
    ASSERT_TRUE(box.ok());
    // The first instance scans while there is no marker. The marker placed afterwards is therefore
    // visible to the second instance only if its look triggers a new scan, which tells a shared
    // cached answer from a fresh one.
    Instance first(100.0);
    EXPECT_FALSE(zv::perfCheckSwitch(first.state, 100.0));
    ASSERT_TRUE(box.placeMarker(0));
    Instance second(c.secondLook);
    EXPECT_EQ(zv::perfCheckSwitch(second.state, c.secondLook), c.expectOn);
  }
}

struct StopCase {
  double phaseB;    // second instance starts this long after the first
  double deleteAt;  // marker removed this long after a first-instance look
};

// Scan results are shared, so one instance can be handed an answer that the other's look fetched
// before the marker changed. The cases shift the second instance against the first and move the
// deletion through the three-second scan period, to reach the unlucky combinations.
TEST(PerfSwitch, DeletingOrCreatingTheMarkerTakesEffectWithinSixSeconds) {
  const StopCase cases[] = {{0.0, 0.01}, {0.0, 2.99}, {1.5, 0.01}, {1.5, 1.6},
                            {1.5, 2.99}, {2.9, 0.05}, {2.9, 2.95}, {0.7, 2.2}};
  for (const StopCase& c : cases) {
    SCOPED_TRACE("phaseB " + std::to_string(c.phaseB) + " deleteAt " + std::to_string(c.deleteAt));
    PerfSandbox box;
    ASSERT_TRUE(box.ok());
    ASSERT_TRUE(box.placeMarker(0));
    const double t0 = 300.0;
    Instance a(t0, "Inst A");
    Instance b(t0 + c.phaseB, "Inst B");
    // Both render, one after the other, until the marker goes.
    const double removeTime = t0 + 12.0 + c.deleteAt;
    // Times of the first frame found off after the removal; they stay empty if an instance never
    // stops, which the assertion after the loop reports.
    std::optional<double> offA, offB;
    bool removed = false;
    while (a.t < removeTime + 12.0) {
      if (!removed && a.t >= removeTime) { ASSERT_TRUE(box.removeMarker(0)); removed = true; }
      // The time is saved first because step() moves t on to the next frame.
      const double ta = a.t;
      // step() has to stand first in the condition. Behind the other tests, && would skip it once
      // offA is set, a.t would stop advancing and the loop would never end.
      if (!a.step() && removed && !offA) offA = ta;
      // The second instance waits until the first has reached its start time; from then on the two
      // take turns.
      if (b.t <= a.t) {
        const double tb = b.t;
        if (!b.step() && removed && !offB) offB = tb;
      }
    }
    ASSERT_TRUE(offA && offB);
    // A look can slip by a frame each time it comes due.
    const double slack = 2.0 / 60.0 + 1e-9;
    // The slack is two frames, about 0.033 s, plus a trifle for rounding in the summed times, so
    // the limit is about 6.033 s.
    EXPECT_LE(*offA - removeTime, 6.0 + slack);
    EXPECT_LE(*offB - removeTime, 6.0 + slack);

    // No line after both stopped.
    const std::string log = box.folder(0) + "perf.log";
    // Both instances ran for twelve seconds before the removal, long enough for lines to be
    // written, so the comparison below is not between two empty texts.
    const std::string before = zvtest::readFile(log);
    // Twenty seconds would hold several five-second windows, so an instance still logging would
    // change the file.
    a.runUntil(a.t + 20.0);
    b.runUntil(b.t + 20.0);
    EXPECT_EQ(zvtest::readFile(log), before);

    // And back on within six seconds of creating it again.
    const double createTime = a.t;
    ASSERT_TRUE(box.placeMarker(0));
    std::optional<double> onA, onB;
    // Eight seconds reach past the allowed six, so a switch that comes slightly late fails on the
    // measured time and not on an empty value.
    while (a.t < createTime + 8.0) {
      const double ta = a.t, tb = b.t;
      if (a.step() && !onA) onA = ta;
      if (b.step() && !onB) onB = tb;
    }
    ASSERT_TRUE(onA && onB);
    EXPECT_LE(*onA - createTime, 6.0 + slack);
    EXPECT_LE(*onB - createTime, 6.0 + slack);
  }
}

TEST(PerfSwitch, FolderNameThatIsNotUtf8IsFound) {
  PerfSandbox box;
  ASSERT_TRUE(box.ok());
  // The literal is split because D is also a hex digit: written in one piece, the escape would
  // swallow it and read as \xE4D.
  const std::string oneDrive = box.root() + "/One\xE4" "Drive";  // Latin-1 a-umlaut
  box.env().set("OneDrive", oneDrive);
  // A candidate list built earlier would not contain the new OneDrive path.
  zv::resetPerfScanForTesting();
  const std::string folder = oneDrive + "/Documents/ZarvoFX/";
  ASSERT_TRUE(zvtest::makeDirs(folder));
  ASSERT_TRUE(zvtest::touch(folder + "perf_on"));

  Instance inst(20.0);
  inst.runUntil(25.05);
  EXPECT_TRUE(inst.state.on);
  EXPECT_EQ(inst.state.perfFolder, folder);
  EXPECT_EQ(readLog(folder + "perf.log").size(), 1u);
}

// ---- the statistics window and the line ----

TEST(PerfLog, FirstLineFiveSecondsAfterSwitchingOn) {
  PerfSandbox box;
  ASSERT_TRUE(box.ok());
  ASSERT_TRUE(box.placeMarker(0));
  const double t0 = 200.0;
  Instance inst(t0);
  inst.width = 1280;
  inst.height = 720;
  inst.scale = 0.75f;
  // Even frames take 1 ms and odd ones 3 ms. The window closes on frame 300, so it holds 151 short
  // and 150 long frames: 601 ms over 301 frames, which prints as 2.00.
  inst.cpuMs = [](long long k) { return k % 2 ? 3.0 : 1.0; };
  const std::string log = box.folder(0) + "perf.log";

  // Just short of five seconds the log is on but even the file doesn't exist yet: it is created
  // with the first line, not when the log is switched on.
  inst.runUntil(t0 + 4.99);
  EXPECT_TRUE(inst.state.on);
  EXPECT_FALSE(zvtest::fileExists(log));

  inst.runUntil(t0 + 5.02);
  std::vector<LogLine> lines = readLog(log);
  ASSERT_EQ(lines.size(), 1u);
  const LogLine& l = lines[0];
  EXPECT_EQ(l.name, "Zarvo Veldra    ");
  EXPECT_EQ(l.width, 1280);
  EXPECT_EQ(l.height, 720);
  EXPECT_EQ(l.scale, 75);
  // The closing frame is counted too, which gives 301 frames in 5.001 s, or about 60.2; hence the
  // tolerance.
  EXPECT_NEAR(l.fps, 60.0, 0.5);
  EXPECT_EQ(l.cpuText, " 2.00");  // 1 and 3 ms alternating
  EXPECT_EQ(l.cpuMaxText, " 3.00");
  // No GPU times in this window.
  EXPECT_EQ(l.gpuText, " -1.00");
  EXPECT_EQ(l.gpuMaxText, "  0.00");

  // Then every five seconds, each line covering its own window.
  inst.cpuMs = [](long long) { return 4.0; };
  // Each deadline is five seconds after the end of the frame that closed the last window, so it
  // drifts: 5.001 leads to 10.001, that window closes at 10.004, and the next is due at 15.004.
  // The frame at 15.0 ends right on that mark, so the extra 0.02 s lets one more frame run in case
  // rounding leaves it just short.
  inst.runUntil(t0 + 15.02);
  lines = readLog(log);
  ASSERT_EQ(lines.size(), 3u);
  // The 4 ms load began after the first line was written. A maximum of 4.00 and an average of 4.00
  // show that nothing of the first window is carried along.
  EXPECT_EQ(lines[2].cpuText, " 4.00");
  EXPECT_EQ(lines[2].cpuMaxText, " 4.00");
  EXPECT_NEAR(lines[2].fps, 60.0, 0.5);
}

struct WindowCase {
  const char* label;
  std::vector<double> gpuMs;
  const char* expectGpu;
  const char* expectGpuMax;
};

TEST(PerfLog, GpuTimeAveragesOverFramesThatWereRead) {
  // The average divides by the frames that had a GPU result, not by all frames: 2, 4 and 6 give 12
  // / 3 = 4.00, where dividing by eleven would give 1.09. With no result the average prints as
  // -1.00, which can't be mistaken for a measured zero.
  const WindowCase cases[] = {
      {"no GPU results", {}, " -1.00", "  0.00"},
      {"three of eleven frames read", {2.0, 4.0, 6.0}, "  4.00", "  6.00"},
      {"one frame read", {12.3456}, " 12.35", " 12.35"},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.label);
    PerfSandbox box;
    ASSERT_TRUE(box.ok());
    box.env().set("FX_PERF", "1");
    ASSERT_TRUE(box.makeFolder(0));
    zv::PerfLogState st;
    // This look at time 0 opens the window, so its deadline is 5.0.
    ASSERT_TRUE(zv::perfCheckSwitch(st, 0.0));
    // Eleven frames, 0.5 s apart, 1 ms of CPU each; the last one closes the window.
    for (int k = 0; k <= 10; ++k) {
      // Frame 9 ends at 4.501 and leaves the window open; frame 10 starts at 5.0, ends at 5.001
      // and closes it.
      const double t = 0.5 * k;
      ASSERT_TRUE(zv::perfCheckSwitch(st, t));
      st.frameBegin = t;
      // GPU time is added before the frame is counted, since counting may write the line and clear
      // the sums.
      if (k < static_cast<int>(c.gpuMs.size())) zv::perfAddGpuTime(st, c.gpuMs[k]);
      zv::perfCountFrame(st, t + 0.001, 320, 180, 1.0f);
    }
    const std::vector<LogLine> lines = readLog(box.folder(0) + "perf.log");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].gpuText, c.expectGpu);
    EXPECT_EQ(lines[0].gpuMaxText, c.expectGpuMax);
    // Eleven frames were counted up to the end of the last one, 5.001 s after the window opened:
    // about 2.2 per second.
    EXPECT_NEAR(lines[0].fps, 11.0 / 5.001, 0.05);
    EXPECT_EQ(lines[0].cpuText, " 1.00");
    // The next window starts empty.
    EXPECT_EQ(st.frames, 0);
    EXPECT_EQ(st.gpuFrames, 0);
    // The next deadline runs from the end of the closing frame and not from the old deadline of
    // 5.0, so a late frame doesn't shorten the following window.
    EXPECT_DOUBLE_EQ(st.nextLog, 5.001 + 5.0);
  }
}

struct FormatCase {
  const char* label;
  const char* stamp;
  const char* name;
  int w, h;
  float scale;
  double fps, gpu, gpuMax, cpu, cpuMax;
  std::string expected;
};

TEST(PerfLog, LineFormat) {
  // The expected texts are put together field by field to show the columns: name cut or padded to
  // 16, width right-aligned in 5, height left-aligned in 5, scale in 3, fps in 5 with one decimal,
  // GPU times in 6 and CPU times in 5 with two decimals. So 59.94 fps prints as " 59.9" and 16.666
  // ms as "16.67".
  const FormatCase cases[] = {
      {"typical", "2024-01-02 03:04:05", "Zarvo Veldra", 1920, 1080, 0.75f, 59.94, 1.234, 2.5, 0.5,
       1.25,
       std::string("2024-01-02 03:04:05") + "  " + "Zarvo Veldra    " + "  " + " 1920" + "x" +
           "1080 " + " scale " + " 75" + "%" + "  " + " 59.9" + " fps  gpu " + "  1.23" +
           " ms (max " + "  2.50" + ")  cpu " + " 0.50" + " ms (max " + " 1.25" + ")\n"},
      {"long name cut to 16, no GPU time", "1999-12-31 23:59:59", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 64,
       48, 1.0f, 12.34, -1.0, 0.0, 16.666, 33.3,
       std::string("1999-12-31 23:59:59") + "  " + "ABCDEFGHIJKLMNOP" + "  " + "   64" + "x" +
           "48   " + " scale " + "100" + "%" + "  " + " 12.3" + " fps  gpu " + " -1.00" +
           " ms (max " + "  0.00" + ")  cpu " + "16.67" + " ms (max " + "33.30" + ")\n"},
      {"empty name, half scale", "2030-06-15 12:00:00", "", 3840, 2160, 0.5f, 120.04, 12.5, 40.0,
       7.126, 9.0,
       std::string("2030-06-15 12:00:00") + "  " + std::string(16, ' ') + "  " + " 3840" + "x" +
           "2160 " + " scale " + " 50" + "%" + "  " + "120.0" + " fps  gpu " + " 12.50" +
           " ms (max " + " 40.00" + ")  cpu " + " 7.13" + " ms (max " + " 9.00" + ")\n"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(zv::formatPerfLine(c.stamp, c.name, c.w, c.h, c.scale, c.fps, c.gpu, c.gpuMax, c.cpu,
                                 c.cpuMax),
              c.expected);
  }
}

TEST(PerfLog, OversizedValuesStillGiveOneWholeLine) {
  const std::string line =
      zv::formatPerfLine("2024-01-02 03:04:05", "Zarvo Veldra", 1920, 1080, 1.0f, 1e250, 1e200,
                         1e200, 1e100, 1e100);
  // Column widths are minimums: 1e250 alone prints 251 digits before its decimal point. The checks
  // below then make sure that the line keeps its beginning and its end.
  EXPECT_GT(line.size(), 256u);
  EXPECT_EQ(line.compare(0, 21, "2024-01-02 03:04:05  "), 0);
  ASSERT_GE(line.size(), 2u);
  EXPECT_EQ(line.substr(line.size() - 2), ")\n");
  // The first line break is also the last character, so the text can't split into two log lines.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
}

TEST(PerfLog, TwoInstancesInterleaveInOneFile) {
  PerfSandbox box;
  ASSERT_TRUE(box.ok());
  ASSERT_TRUE(box.placeMarker(1));
  // Both carry the same name, so lines can be told apart only by size and scale. Each instance
  // counts its five seconds from its own first look, which puts the second one's lines midway
  // between those of the first.
  Instance a(50.0, "Zarvo Veldra");
  a.width = 640;
  a.height = 360;
  Instance b(52.5, "Zarvo Veldra");
  b.width = 320;
  b.height = 180;
  b.scale = 0.5f;
  // Frames alternate between the two, as the host renders them one after another.
  while (a.t < 71.0) {
    a.step();
    if (b.t <= a.t) b.step();
  }
  const std::vector<LogLine> lines = readLog(box.folder(1) + "perf.log");
  // A at 55, 60, 65, 70; B at 57.5, 62.5, 67.5.
  ASSERT_EQ(lines.size(), 7u);
  // The lines appear in the order they fell due, so even indices belong to a and odd ones to b; a
  // shared window or a lost line would break the alternation.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    const bool isA = i % 2 == 0;
    EXPECT_EQ(trimmed(lines[i].name), "Zarvo Veldra");
    EXPECT_EQ(lines[i].width, isA ? 640 : 320);
    EXPECT_EQ(lines[i].height, isA ? 360 : 180);
    EXPECT_EQ(lines[i].scale, isA ? 100 : 50);
  }
}

// ---- bad input ----

struct BadCase {
  const char* label;
  std::function<void(PerfSandbox&)> arrange;
};

// A line that can't be written is dropped without switching the log off. The window must still
// start over, or the instance would try again on each following frame with ever growing sums.
TEST(PerfLog, UnusableLogLocationIsSkippedAndWindowStartsOver) {
  const BadCase cases[] = {
      {"perf.log is a folder",
       [](PerfSandbox& box) {
         ASSERT_TRUE(box.placeMarker(0));
         // A folder already holds the name perf.log, so the file can't be opened for writing.
         ASSERT_TRUE(zvtest::makeDirs(box.folder(0) + "perf.log"));
       }},
      {"log folder missing", [](PerfSandbox& box) { box.env().set("FX_PERF", "1"); }},
      {"over-long folder name",
       [](PerfSandbox& box) {
         // A single path component of 5000 characters is far beyond what common file systems
         // accept, so this folder can't exist.
         box.env().set("XDG_DOCUMENTS_DIR", box.root() + "/" + std::string(5000, 'x'));
         box.env().set("FX_PERF", "1");
         zv::resetPerfScanForTesting();
       }},
      {"folder path runs through a file",
       [](PerfSandbox& box) {
         // With a plain file where a folder should be, no path through it can be opened.
         ASSERT_TRUE(zvtest::touch(box.root() + "/docs"));
         box.env().set("FX_PERF", "1");
       }},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.label);
    PerfSandbox box;
    ASSERT_TRUE(box.ok());
    c.arrange(box);
    Instance inst(40.0);
    // The last frame starts at about 45.0 and ends 2 ms later, past the deadline; the following
    // one would start at 45.017, beyond the end of this run.
    inst.runUntil(45.005);  // the last frame closes the window
    EXPECT_TRUE(inst.state.on);
    EXPECT_EQ(inst.state.perfFolder, zv::perfCandidateFolders().front());
    // The line was dropped and the statistics started over.
    EXPECT_LE(inst.state.frames, 1);
    // The old deadline was 45; a value near 50 shows that the window was renewed although nothing
    // was written.
    EXPECT_GT(inst.state.nextLog, 49.9);
    // The run goes on over two more deadlines, so repeated failures are covered too.
    inst.runUntil(55.05);
    EXPECT_TRUE(zvtest::findLogs(box.root()).empty());
  }
}

// ---- both tools off, through the frame calls ----

double gFakeNow = 0.0;
// Counts the calls of the clock, which lets the test below measure how much work a frame costs
// while both tools are off.
long long gClockReads = 0;
double fakeClock() {
  ++gClockReads;
  return gFakeNow;
}

// Tied to a scope so that the fake clock is taken out again even when a failed assertion leaves
// the test early.
struct ClockOverride {
  ClockOverride() { zv::setPerfClockForTesting(&fakeClock); gClockReads = 0; }
  ~ClockOverride() { zv::setPerfClockForTesting(nullptr); }
};

TEST(PerfFrame, OffMeansOneClockReadPerFrameAndNoGl) {
  // With pass times switched on, the stage calls would go to GL, and there is no context here.
  if (zv::passTimerEnabled()) GTEST_SKIP() << "FX_PASS_TIMES is set for this process";
  PerfSandbox box;
  ASSERT_TRUE(box.ok());
  // The log folders exist but hold no marker, so finding no log at the end can't be explained by a
  // missing folder.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(box.makeFolder(i));
  ClockOverride clock;
  zv::PerfLogState st;
  st.pluginName = "Zarvo Veldra";
  // This binary has no GL context: any GL call here would crash the test.
  long long frames = 0;
  // Twenty seconds of fake time span several scan periods and log windows, so the frames on which
  // a scan is due are included in the count.
  for (gFakeNow = 1000.0; gFakeNow < 1020.0; gFakeNow += 1.0 / 60.0, ++frames) {
    zv::perfFrameBegin(st);
    for (int k = 0; k < zv::kPassStageCount; ++k) zv::passTimerStart(k);
    zv::passTimerFrameEnd();
    zv::perfFrameEnd(st, 640, 360, 1.0f);
  }
  // One read per frame in total, so the begin and end calls, the stage calls and a due scan
  // together must not read the clock a second time.
  EXPECT_EQ(gClockReads, frames);
  EXPECT_FALSE(st.on);
  EXPECT_FALSE(st.queriesCreated);
  // Zero is the GL name for no object, so untouched entries show that no timer query was created.
  for (const auto& pair : st.ring) {
    EXPECT_EQ(pair.begin.get(), 0u);
    EXPECT_EQ(pair.end.get(), 0u);
  }
  EXPECT_TRUE(zvtest::findLogs(box.root()).empty());
}

}  // namespace

#endif  // _WIN32
