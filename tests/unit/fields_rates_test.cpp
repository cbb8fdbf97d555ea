// Field geometry, the frame clock and the per-frame rates, checked against the
// numbers worked out by hand from their definitions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "fields/field_rates.h"

namespace {

using zv::analysis::FrameClock;

TEST(FieldRates, FieldHeightFollowsViewportAspect) {
  struct Case {
    int w, h, expected;
  };
  const Case cases[] = {
      {1920, 1080, 270},  // 16:9
      {3840, 2160, 270},  // any 16:9 size gives the same field
      {1024, 768, 360},
      {1080, 1920, 853},  // 853.33
      {100000, 10, 16},   // extremely wide: the floor
      {0, 0, 480},        // sizes taken as at least 1
      {-5, 7, 1920},      // width taken as 1: the ceiling
      {270, 1080, 1920},  // 4:1 portrait, the tallest field made as such
      {1000, 3998, 1919}, // just inside 4:1 follows the aspect
      {12, 217, 1920},    // taller than 4:1: bounded (would be 8680 rows)
      {10, 1000, 1920},   // an LED strip: would be 48000 rows, past any texture
      {3, 1, 160},
      {960, 1, 16},
      {1000, 1001, 480},  // 480.48 rounds down
      {1000, 1002, 481},  // 480.96 rounds up
  };
  for (const Case& c : cases)
    EXPECT_EQ(zv::analysis::fieldHeightFor(c.w, c.h), c.expected) << c.w << " x " << c.h;
}

TEST(FieldRates, FrameClockClampsTheHostInterval) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<double> times;  // host times of consecutive frames
    float expected;             // dt after the last one
  };
  const float sixtieth = 1.0f / 60.0f;
  const Case cases[] = {
      {"first frame", {12.5}, sixtieth},
      {"60 fps", {1.0, 1.0 + 1.0 / 60.0}, sixtieth},
      {"50 fps", {2.0, 2.02}, static_cast<float>(2.02 - 2.0)},
      {"fast host clamps to 1/240", {1.0, 1.002}, 1.0f / 240.0f},
      {"long gap clamps to 1/15", {1.0, 1.5}, 1.0f / 15.0f},
      {"time standing still", {3.0, 3.0}, sixtieth},
      {"time running backwards", {3.0, 2.0}, sixtieth},
      {"back then forward steps from the new time", {3.0, 2.0, 2.03}, static_cast<float>(0.03)},
      {"not a number", {1.0, nan}, sixtieth},
      {"after not a number, a first frame again", {1.0, nan, 1.5}, sixtieth},
  };
  for (const Case& c : cases) {
    FrameClock clock;
    for (double t : c.times) clock.advance(t);
    EXPECT_NEAR(clock.dt(), c.expected, 1e-6f) << c.name;
  }
  EXPECT_FLOAT_EQ(FrameClock::kMinDt, 0.004166667f);
  EXPECT_FLOAT_EQ(FrameClock::kMaxDt, 0.06666667f);
  EXPECT_FLOAT_EQ(FrameClock::kDefaultDt, 0.016666668f);
}

TEST(FieldRates, FrameClockResetForgetsTheLastTimeButKeepsTheInterval) {
  FrameClock clock;
  EXPECT_EQ(clock.lastTime(), -1.0);
  EXPECT_FLOAT_EQ(clock.dt(), 1.0f / 60.0f);
  clock.advance(1.0);
  clock.advance(1.05);
  ASSERT_NEAR(clock.dt(), 0.05f, 1e-6f);
  clock.reset();
  EXPECT_EQ(clock.lastTime(), -1.0);
  EXPECT_NEAR(clock.dt(), 0.05f, 1e-6f);
  clock.advance(1.06);  // a 10 ms step, but the first after the reset
  EXPECT_FLOAT_EQ(clock.dt(), 1.0f / 60.0f);
}

TEST(FieldRates, SmoothingRateIsNormalisedToSixtyFps) {
  struct Case {
    float edgeSmooth, dt, expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {0.8f, 1.f / 60.f, 0.28f},    // 1 - 0.72
      {0.8f, 1.f / 30.f, 0.4816f},  // 1 - 0.72^2
      {1.0f, 1.f / 60.f, 0.1f},
      {0.5f, 1.f / 120.f, 1.f - std::sqrt(0.45f)},
      {0.001f, 1.f / 60.f, 1.f},  // at or below 0.001: no smoothing
      {0.f, 1.f / 60.f, 1.f},
      {-3.f, 1.f / 60.f, 1.f},
      {nan, 1.f / 60.f, 1.f},
      {7.f, 1.f / 60.f, 0.1f},  // beyond its range counts as 1
  };
  for (const Case& c : cases)
    EXPECT_NEAR(zv::analysis::smoothingRate(c.edgeSmooth, c.dt), c.expected, 1e-5f)
        << "E " << c.edgeSmooth << " dt " << c.dt;
}

TEST(FieldRates, RetentionIsNormalisedToSixtyFpsAndCapped) {
  struct Case {
    float decay, dt, expected;
  };
  const Case cases[] = {
      {0.92f, 1.f / 60.f, 0.92f},
      {0.92f, 1.f / 30.f, 0.8464f},
      {0.9f, 1.f / 15.f, 0.6561f},
      {0.9995f, 1.f / 60.f, 0.999f},  // above 0.999 counts as 0.999
      {5.f, 1.f / 30.f, 0.998001f},
      {-0.5f, 1.f / 60.f, 0.f},
      {std::numeric_limits<float>::quiet_NaN(), 1.f / 60.f, 0.f},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(zv::analysis::retentionPerFrame(c.decay, c.dt), c.expected, 1e-5f)
        << "D " << c.decay << " dt " << c.dt;
}

TEST(FieldRates, RevealThresholdFallsWithSensitivity) {
  EXPECT_NEAR(zv::analysis::revealThreshold(0.f), 0.14f, 1e-7f);
  EXPECT_NEAR(zv::analysis::revealThreshold(0.6f), 0.074f, 1e-7f);
  EXPECT_NEAR(zv::analysis::revealThreshold(1.f), 0.03f, 1e-7f);
}

}  // namespace
