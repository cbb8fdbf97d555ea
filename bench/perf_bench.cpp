// What the two measuring tools cost a frame while they are off: the perf log's
// calls plus the pass timer's eight stage marks, against the same loop without
// them. Time per iteration is time per frame.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "perf/pass_timer.h"
#include "perf/perf_log.h"
#include "platform/platform.h"

namespace {

// Points every candidate folder at an empty temporary folder so no marker on
// this machine can switch the log on, and puts the environment back afterwards.
class QuietPerfEnvironment {
 public:
  QuietPerfEnvironment() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zv-perf-bench-XXXXXX").string();
    if (::mkdtemp(&pattern[0])) dir_ = pattern;
    for (const char* name : {"XDG_DOCUMENTS_DIR", "HOME", "OneDrive", "USERPROFILE", "PUBLIC"}) {
      set(name, dir_.c_str());
    }
    set("FX_PERF", nullptr);
    zv::resetPerfScanForTesting();
  }
  ~QuietPerfEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
    zv::resetPerfScanForTesting();
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

 private:
  void set(const char* name, const char* value) {
    const char* old = ::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  std::string dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The frame without instrumentation: only the loop and a frame counter.
void BM_Frame_Uninstrumented(benchmark::State& state) {
  long long frame = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(frame);
    ++frame;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Frame_Uninstrumented);

// One read of the clock the perf log uses: the floor of the instrumented frame.
void BM_Frame_ClockReadOnly(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(zv::platform::monotonicSeconds());
}
BENCHMARK(BM_Frame_ClockReadOnly);

// The same frame with perfFrameBegin, eight stage marks, passTimerFrameEnd and
// perfFrameEnd, both tools off. The switch is looked at every 3 seconds of the
// real clock, so a long run includes its share of scans.
void BM_Frame_PerfToolsOff(benchmark::State& state) {
  if (zv::passTimerEnabled()) {
    state.SkipWithError("FX_PASS_TIMES is set: the pass timer is on");
    return;
  }
  QuietPerfEnvironment quiet;
  zv::PerfLogState perf;
  perf.pluginName = "Zarvo Veldra";
  long long frame = 0;
  for (auto _ : state) {
    zv::perfFrameBegin(perf);
    for (int k = 0; k < zv::kPassStageCount; ++k) zv::passTimerStart(k);
    benchmark::DoNotOptimize(frame);
    ++frame;
    zv::passTimerFrameEnd();
    zv::perfFrameEnd(perf, 1920, 1080, 1.0f);
    benchmark::ClobberMemory();
  }
  if (perf.on) state.SkipWithError("the perf log switched on during the run");
}
BENCHMARK(BM_Frame_PerfToolsOff);

}  // namespace
