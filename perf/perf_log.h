#pragma once
// Opt-in perf log: switched on by FX_PERF or a "perf_on" marker in one of the
// candidate folders, it appends one line every 5 seconds per instance to
// "perf.log" with the frame rate, the GPU frame time (timestamp queries read
// only once they are ready, so the log never stalls) and the CPU frame time.
// When off, a frame costs one clock read and a comparison.
#include <array>
#include <string>
#include <vector>

#include "gl/gl_objects.h"

namespace zv {

// Per-instance state of the perf log. Owned by the instance; its queries are
// released by perfRelease in the instance's GL clean-up.
struct PerfLogState {
  struct TimestampPair {
    gl::GlQuery begin;  // frame-begin timestamp
    gl::GlQuery end;    // frame-end timestamp
  };

  bool on = false;               // the perf switch of this instance
  bool queriesCreated = false;   // the eight timestamp queries exist
  std::array<TimestampPair, 4> ring;
  std::array<bool, 4> pending{};  // pair holds a finished frame not read yet
  int ringPosition = 0;           // pair used by the current frame
  double nextCheck = 0.0;         // seconds: next look at the switch
  double nextLog = 0.0;           // seconds: next line due
  double windowStart = 0.0;       // seconds: start of the statistics window
  double frameBegin = 0.0;        // seconds: clock time at this frame's begin
  double cpuTotal = 0.0, cpuMax = 0.0;  // ms
  double gpuTotal = 0.0, gpuMax = 0.0;  // ms
  int frames = 0;
  int gpuFrames = 0;
  std::string perfFolder;  // receives "perf.log"; ends with a separator or is empty
  std::string pluginName;  // display name for the line; at most 16 characters are used
};

// ---- frame pipeline ----

// Early in every frame: looks at the switch when due and, while the log is on,
// reads finished timestamp pairs and starts this frame's pair.
void perfFrameBegin(PerfLogState& state);
// After the last pass: ends this frame's pair, counts the CPU frame time and
// appends the line when it is due.
void perfFrameEnd(PerfLogState& state, int viewportWidth, int viewportHeight, float renderScale);
// GL clean-up: deletes the timestamp ring and forgets pending pairs. The ring
// is made again by the next frame with the log on.
void perfRelease(PerfLogState& state);

// Folders searched for the "perf_on" marker, each ending with the path
// separator: Documents + "ZarvoFX", then "Documents/ZarvoFX" under $OneDrive,
// $USERPROFILE and $PUBLIC when defined. Built once per process (retried while
// it comes out empty); the Documents folder is asked for at most once.
const std::vector<std::string>& perfCandidateFolders();

// ---- building blocks of the two frame calls (no GL) ----

// Looks at the switch when `now` has reached the instance's next check
// (the shared scan is repeated at most every 3 seconds, or at once when the
// clock went back); switching on starts a fresh 5-second window. Returns
// whether the log is on for this frame.
bool perfCheckSwitch(PerfLogState& state, double now);
// Adds one GPU frame time (ms) to the window.
void perfAddGpuTime(PerfLogState& state, double ms);
// Counts the frame that began at state.frameBegin and ends at `now`; when the
// window is over, appends its line to perfFolder + "perf.log" (skipped silently
// when the file cannot be opened) and starts the next window.
void perfCountFrame(PerfLogState& state, double now, int viewportWidth, int viewportHeight,
                    float renderScale);
// One complete log line, newline included. `name` is cut to 16 characters.
std::string formatPerfLine(const std::string& stamp, const std::string& name, int width,
                           int height, float renderScale, double fps, double gpuMs,
                           double gpuMaxMs, double cpuMs, double cpuMaxMs);

// ---- test seams ----

// Replaces the perf log's clock (seconds); nullptr restores the monotonic clock.
using PerfClock = double (*)();
void setPerfClockForTesting(PerfClock clock);
// Forgets the process-wide scan result, the candidate folders and the
// Documents lookup, as in a freshly loaded process.
void resetPerfScanForTesting();

}  // namespace zv
