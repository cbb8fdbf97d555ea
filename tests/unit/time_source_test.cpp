#include <gtest/gtest.h>

#include <cstdlib>

#include "framework/time_source.h"

namespace zv {
namespace {

constexpr long long kSecond = 1000000000LL;

// Host clock mode: shader time follows the host time folded to 4096 s.
TEST(TimeSource, HostClockFollowsHostTimeFoldedTo4096Seconds) {
  struct Step {
    double hostTime;
    float time;
    float deltaTime;
  };
  const Step steps[] = {
      {5000.0, 904.0f, 0.25f},      // first frame: a jump from 0 is clamped to 0.25
      {5000.1, 904.1f, 0.1f},       // small step passes unchanged
      {5010.1, 914.1f, 0.25f},      // +10 s is clamped
      {5005.0, 909.0f, 0.0f},       // backwards gives 0
      {5005.0, 909.0f, 0.0f},       // standing still gives 0
      {8191.9, 4095.9f, 0.25f},     //
      {8192.05, 0.05f, 0.0f},       // the 4096 s wrap gives 0
  };
  TimeSource clock(0);
  int frame = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.hostTime);
    clock.setHostTime(s.hostTime);
    clock.update(true, 123 * kSecond);
    EXPECT_EQ(clock.frame(), ++frame);
    EXPECT_NEAR(clock.time(), s.time, 1e-3);
    EXPECT_NEAR(clock.deltaTime(), s.deltaTime, 1e-3);
  }
}

TEST(TimeSource, OwnClockRunsWithoutHostTime) {
  TimeSource clock(10 * kSecond);
  clock.update(false, 10 * kSecond + kSecond / 2);
  EXPECT_FLOAT_EQ(clock.time(), 0.5f);
  EXPECT_FLOAT_EQ(clock.deltaTime(), 0.5f);
  clock.update(false, 12 * kSecond);
  EXPECT_FLOAT_EQ(clock.time(), 2.0f);
  EXPECT_FLOAT_EQ(clock.deltaTime(), 1.5f);
  EXPECT_EQ(clock.frame(), 2);
}

// Run in their own processes (see tests/time_source.cmake), with and without the variable.
TEST(DemoClockSwitch, FollowsEnvironmentReadOnce) {
  const bool expected = std::getenv("FX_DEMO_CLOCK") != nullptr;
  EXPECT_EQ(demoClockEnabled(), expected);
  // The answer is cached for the life of the process.
  if (expected) unsetenv("FX_DEMO_CLOCK"); else setenv("FX_DEMO_CLOCK", "1", 1);
  EXPECT_EQ(demoClockEnabled(), expected);
}

}  // namespace
}  // namespace zv
