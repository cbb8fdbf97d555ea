#include "framework/time_source.h"

#include <cmath>
#include <mutex>

#include "platform/platform.h"

namespace zv {
namespace {

// The demo clock's fold: shader time stays where a float keeps millisecond steps.
constexpr double kDemoClockPeriodSeconds = 4096.0;

}  // namespace

bool demoClockEnabled() {
  static std::once_flag once;
  static bool enabled = false;
  std::call_once(once, [] { enabled = platform::envDefined("FX_DEMO_CLOCK"); });
  return enabled;
}

void TimeSource::update(bool demoClock, long long nowNanoseconds) {
  frame_ += 1;
  if (demoClock) {
    const float t = static_cast<float>(std::fmod(hostTime_, kDemoClockPeriodSeconds));
    const float d = t - lastTime_;
    // Standing still, running backwards and the wrap all give 0.
    deltaTime_ = d > 0.25f ? 0.25f : (d > 0.f ? d : 0.f);
    lastTime_ = t;
    time_ = t;
    return;
  }
  const float t =
      static_cast<float>(static_cast<double>(nowNanoseconds - startNs_) / 1e6) / 1000.f;
  deltaTime_ = t - lastTime_;
  lastTime_ = t;
  time_ = t;
}

}  // namespace zv
