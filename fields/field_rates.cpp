/*
 * Turns viewport size, effect parameters and host time into field heights, thresholds and
 * per-frame rates; raising a per-frame factor to the power 60 dt gives the same decay over equal
 * time at different frame rates.
 */
#include "fields/field_rates.h"

#include <algorithm>
#include <cmath>

namespace zv::analysis {

int fieldHeightFor(int viewportWidth, int viewportHeight) {
  const double w = std::max(1, viewportWidth);
  const double h = std::max(1, viewportHeight);
  // 1920 x 1080 gives 270 rows. The wide integer holds extreme ratios until the clamp.
  const long long rows = std::llround(480.0 * h / w);
  return static_cast<int>(std::clamp<long long>(rows, kMinFieldHeight, kMaxFieldHeight));
}

float smoothingRate(float edgeSmooth, float dt) {
  if (!(edgeSmooth > 0.001f)) return 1.f;  // also NaN
  const float e = std::min(edgeSmooth, 1.f);
  // E = 0.8 gives 0.28 at 1/60 s and 0.4816 at 1/30 s.
  return 1.f - std::pow(0.9f * e, 60.f * dt);
}

float retentionPerFrame(float decay, float dt) {
  const float d = std::isfinite(decay) ? std::clamp(decay, 0.f, 0.999f) : 0.f;
  return std::pow(d, 60.f * dt);
}

float revealThreshold(float motionSens) { return 0.14f - 0.11f * motionSens; }

void FrameClock::advance(double t) {
  if (!std::isfinite(t)) {
    dt_ = kDefaultDt;
    last_ = -1.0;
    return;
  }
  if (last_ < 0.0 || !(last_ < t)) {
    dt_ = kDefaultDt;
  } else {
    const double d = t - last_;
    if (d < 1.0 / 240.0)
      dt_ = kMinDt;
    else if (d > 1.0 / 15.0)
      dt_ = kMaxDt;
    else
      dt_ = static_cast<float>(d);
  }
  last_ = t;
}

}  // namespace zv::analysis
