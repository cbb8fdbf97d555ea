/*
 * Measures each frame's CPU and GPU time and appends averaged lines to a log file while a switch
 * is on. A frame begin reads the clock, lets the switch check run, collects finished GPU
 * timestamps and opens a new pair; the matching frame end closes the pair, adds to the window and
 * writes the line once it is due. Each instance keeps its own window and query ring, while the
 * result of searching the folders is shared by the whole process. Begin must come before end,
 * because end relies on the start time and ring position that begin left behind.
 */
#include "perf/perf_log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace zv {
namespace {

constexpr double kCheckInterval = 3.0;  // seconds between looks at the switch
constexpr double kScanInterval = 3.0;   // seconds between shared scans
// A scan sets the next one 3 seconds ahead, so a due time over 10 seconds away means the clock
// went back. After a scan at 100 (next at 103), a reading of 92 forces a rescan because 103 > 102,
// while 95 does not.
constexpr double kClockBackLimit = 10.0;
constexpr double kLogInterval = 5.0;    // seconds per log line
constexpr std::size_t kNameField = 16;  // width of the plug-in information name

// Shared by every instance; all calls arrive on the host's render thread.
struct ScanState {
  bool enabled = false;
  std::string folder;
  double nextScan = 0.0;
  std::vector<std::string> candidates;
  std::string documents;
  bool documentsLooked = false;
};

ScanState& scanState() {
  static ScanState state;
  return state;
}

PerfClock gClock = &platform::monotonicSeconds;

// A marker wins over FX_PERF when choosing the folder: the first candidate holding one receives
// the log. With the variable alone, the first candidate is used, whether or not it exists.
void rescan(double now) {
  ScanState& scan = scanState();
  scan.nextScan = now + kScanInterval;
  scan.enabled = platform::envDefined("FX_PERF");
  scan.folder.clear();
  const std::vector<std::string>& folders = perfCandidateFolders();
  for (const std::string& folder : folders) {
    // A folder named "perf_on" counts as well: existence is all that is asked.
    if (platform::pathExists(folder + "perf_on")) {
      scan.enabled = true;
      scan.folder = folder;
      return;
    }
  }
  if (scan.enabled && !folders.empty()) scan.folder = folders.front();
}

void resetWindow(PerfLogState& state, double now) {
  state.nextLog = now + kLogInterval;
  state.windowStart = now;
  state.cpuTotal = state.cpuMax = 0.0;
  state.gpuTotal = state.gpuMax = 0.0;
  state.frames = 0;
  state.gpuFrames = 0;
}

void createRing(PerfLogState& state) {
  GLuint names[8] = {0};
  glGenQueries(8, names);
  for (int j = 0; j < 4; ++j) {
    state.ring[j].begin.reset(names[2 * j]);
    state.ring[j].end.reset(names[2 * j + 1]);
  }
  state.queriesCreated = true;
  state.pending.fill(false);
  state.ringPosition = 0;
}

// Reads every pair whose end timestamp has arrived; never waits.
void collectFinishedPairs(PerfLogState& state) {
  // Only the end stamp is asked for: the begin stamp was issued earlier, so it is ready by then
  // too.
  for (int j = 0; j < 4; ++j) {
    if (!state.pending[j]) continue;
    GLint available = 0;
    glGetQueryObjectiv(state.ring[j].end.get(), GL_QUERY_RESULT_AVAILABLE, &available);
    if (!available) continue;
    GLuint64 begin = 0;
    GLuint64 end = 0;
    glGetQueryObjectui64v(state.ring[j].begin.get(), GL_QUERY_RESULT, &begin);
    glGetQueryObjectui64v(state.ring[j].end.get(), GL_QUERY_RESULT, &end);
    state.pending[j] = false;
    // The stamps are unsigned nanoseconds, so a pair out of order would wrap to a huge time; it is
    // dropped, yet its slot is free again. A difference of 5,000,000 counts as 5 ms.
    if (begin < end) perfAddGpuTime(state, static_cast<double>(end - begin) / 1e6);
  }
}

}  // namespace

const std::vector<std::string>& perfCandidateFolders() {
  ScanState& scan = scanState();
  if (!scan.candidates.empty()) return scan.candidates;
  if (!scan.documentsLooked) {
    scan.documentsLooked = true;
    scan.documents = platform::documentsFolder();
  }
  const std::string sep(1, platform::kPathSeparator);
  if (!scan.documents.empty()) scan.candidates.push_back(scan.documents + sep + "ZarvoFX" + sep);
  for (const char* name : {"OneDrive", "USERPROFILE", "PUBLIC"}) {
    if (const char* value = platform::getEnv(name)) {
      scan.candidates.push_back(std::string(value) + sep + "Documents" + sep + "ZarvoFX" + sep);
    }
  }
  return scan.candidates;
}

bool perfCheckSwitch(PerfLogState& state, double now) {
  if (now < state.nextCheck) return state.on;
  state.nextCheck = now + kCheckInterval;
  ScanState& scan = scanState();
  if (now >= scan.nextScan || scan.nextScan > now + kClockBackLimit) rescan(now);
  // Copied at each check, so a running log follows a marker that moves to another folder.
  state.perfFolder = scan.folder;
  if (!scan.enabled) {
    state.on = false;
    return false;
  }
  if (!state.on) {
    // The first line covers a full window from the moment of switching on.
    resetWindow(state, now);
    state.on = true;
  }
  return true;
}

// Results arrive frames late and some frames go untimed, so the GPU average has its own count
// instead of sharing the CPU's.
void perfAddGpuTime(PerfLogState& state, double ms) {
  state.gpuFrames += 1;
  state.gpuTotal += ms;
  state.gpuMax = std::max(state.gpuMax, ms);
}

std::string formatPerfLine(const std::string& stamp, const std::string& name, int width,
                           int height, float renderScale, double fps, double gpuMs,
                           double gpuMaxMs, double cpuMs, double cpuMaxMs) {
  // The information record's name field is 16 characters, not necessarily terminated.
  const std::string shortName(name.c_str(), strnlen(name.c_str(), kNameField));
  static const char kFormat[] =
      "%s  %-16s  %5dx%-5d scale %3.0f%%  %5.1f fps  gpu %6.2f ms (max %6.2f)  "
      "cpu %5.2f ms (max %5.2f)\n";
  const double percent = static_cast<double>(renderScale) * 100.0;
  char buffer[256];
  const int n = std::snprintf(buffer, sizeof buffer, kFormat, stamp.c_str(), shortName.c_str(),
                              width, height, percent, fps, gpuMs, gpuMaxMs, cpuMs, cpuMaxMs);
  if (n < 0) return {};
  // The returned length excludes the terminator: 255 characters fit the buffer, 256 would already
  // be cut.
  if (static_cast<std::size_t>(n) < sizeof buffer) return std::string(buffer, n);
  // Absurd values can widen the fields; format again at full length.
  std::string line(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(&line[0], line.size(), kFormat, stamp.c_str(), shortName.c_str(), width, height,
                percent, fps, gpuMs, gpuMaxMs, cpuMs, cpuMaxMs);
  line.resize(static_cast<std::size_t>(n));
  return line;
}

void perfCountFrame(PerfLogState& state, double now, int viewportWidth, int viewportHeight,
                    float renderScale) {
  // Elapsed clock time between the two frame calls, not processor time: 10.000 to 10.004 gives 4
  // ms.
  const double cpu = (now - state.frameBegin) * 1000.0;
  state.frames += 1;
  state.cpuTotal += cpu;
  state.cpuMax = std::max(state.cpuMax, cpu);
  if (now < state.nextLog) return;

  // Divides by the real window length, as the line waits for the first frame ending at or after
  // the due time: 303 frames in 5.05 s give 60 fps. The floor avoids dividing by zero.
  const double fps = state.frames / std::max(now - state.windowStart, 0.001);
  // -1 marks a window in which no GPU result arrived, as distinct from a measured time near zero.
  const double gpu = state.gpuFrames > 0 ? state.gpuTotal / state.gpuFrames : -1.0;
  const double cpuAvg = state.cpuTotal / (state.frames > 0 ? state.frames : 1);
  // The whole line is built first and written with one call, so a failing
  // write can never leave half a line behind a later one.
  const std::string line =
      formatPerfLine(platform::localTimeStamp(), state.pluginName, viewportWidth, viewportHeight,
                     renderScale, fps, gpu, state.gpuMax, cpuAvg, state.cpuMax);
  if (!line.empty()) {
    if (std::FILE* file = platform::openForAppend(state.perfFolder + "perf.log")) {
      std::fwrite(line.data(), 1, line.size(), file);
      std::fclose(file);
    }
  }
  // Runs even when the file could not be opened, so that window's figures are dropped and the next
  // attempt comes a full window later.
  resetWindow(state, now);
}

void perfFrameBegin(PerfLogState& state) {
  const double now = gClock();
  if (!perfCheckSwitch(state, now)) return;
  // Uses the reading taken before the switch check, so a folder scan in this frame counts towards
  // its CPU time.
  state.frameBegin = now;
  if (!state.queriesCreated) createRing(state);
  // Comes before the pending test below, so a pair whose result has just arrived can be reused in
  // this very frame.
  collectFinishedPairs(state);
  const int pos = state.ringPosition;
  if (!state.pending[pos]) glQueryCounter(state.ring[pos].begin.get(), GL_TIMESTAMP);
}

void perfFrameEnd(PerfLogState& state, int viewportWidth, int viewportHeight, float renderScale) {
  if (!state.on) return;
  const double now = gClock();
  const int pos = state.ringPosition;
  // A pair still waiting for its results is not reused: this frame goes untimed.
  if (state.queriesCreated && !state.pending[pos]) {
    glQueryCounter(state.ring[pos].end.get(), GL_TIMESTAMP);
    state.pending[pos] = true;
    // Slots go 0, 1, 2, 3, 0, which gives each result about four frames to arrive before its pair
    // is wanted again.
    state.ringPosition = (pos + 1) % 4;
  }
  perfCountFrame(state, now, viewportWidth, viewportHeight, renderScale);
}

// The switch and the window's sums stay as they are; only results not yet read are lost.
void perfRelease(PerfLogState& state) {
  for (PerfLogState::TimestampPair& pair : state.ring) {
    pair.begin.reset();
    pair.end.reset();
  }
  state.queriesCreated = false;
  state.pending.fill(false);
  state.ringPosition = 0;
}

void setPerfClockForTesting(PerfClock clock) {
  gClock = clock ? clock : &platform::monotonicSeconds;
}

// Existing instances keep their own next check time, so they notice the fresh scan only once that
// time is reached.
void resetPerfScanForTesting() { scanState() = ScanState{}; }

}  // namespace zv
