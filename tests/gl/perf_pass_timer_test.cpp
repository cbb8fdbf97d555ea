// The per-stage pass timer. FX_PASS_TIMES is read once, when the library is
// loaded, so the "on" case runs in its own process with the variable set
// (tests/perf.cmake) and skips everywhere else.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "gl/render_target.h"
#include "perf/pass_timer.h"
#include "support/gl_context.h"

namespace {

// Gives 0 when no time-elapsed query is active. The -1 start keeps a failed glGetQueryiv, which
// writes nothing, from passing as "none".
GLint currentElapsedQuery() {
  GLint name = -1;
  glGetQueryiv(GL_TIME_ELAPSED, GL_CURRENT_QUERY, &name);
  return name;
}

TEST(PassTimerOff, NoQueryRunsAndNothingIsPrinted) {
  if (zv::passTimerEnabled()) GTEST_SKIP() << "FX_PASS_TIMES is set for this process";
  ZV_REQUIRE_GL();
  testing::internal::CaptureStderr();
  for (int frame = 0; frame < 60; ++frame) {
    // Stages are opened back to back with no stop call between them, so the timer itself has to
    // close one before it opens the next.
    for (int k = 0; k < zv::kPassStageCount; ++k) {
      zv::passTimerStart(k);
      EXPECT_EQ(currentElapsedQuery(), 0);
    }
    zv::passTimerFrameEnd();
  }
  // Sixty frames span two of the thirty-frame printing periods, so a timer that printed while off
  // would show up here.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(PassTimerOn, PrintsStageAveragesEveryThirtyFrames) {
  if (!zv::passTimerEnabled()) {
    GTEST_SKIP() << "needs FX_PASS_TIMES at load; run by the perf.pass_timer_on test";
  }
  ZV_REQUIRE_GL();
  gl::RenderTarget target;
  ASSERT_TRUE(target.create(128, 72, GL_RGBA8));
  // Eight averages with three decimals each, then a single newline, and nothing before or after.
  static const std::regex kLine(
      R"(^passes ms: stab (\d+\.\d{3}) fields (\d+\.\d{3}) hist (\d+\.\d{3}) pre (\d+\.\d{3}) )"
      R"(state (\d+\.\d{3}) main (\d+\.\d{3}) blit (\d+\.\d{3}) debris (\d+\.\d{3})\n$)");

  int printed = 0;
  // Counts from 1 so that the printing frames are 30 and 60.
  for (int frame = 1; frame <= 60; ++frame) {
    SCOPED_TRACE(frame);
    testing::internal::CaptureStderr();
    // Gathers the query names seen in one frame: eight different non-zero names mean that no two
    // stages share a query.
    std::set<GLint> running;
    for (int k = 0; k < zv::kPassStageCount; ++k) {
      zv::passTimerStart(k);
      // Exactly one time-elapsed query runs: the one of the stage just opened.
      running.insert(currentElapsedQuery());
      // Two stages get real GPU work; the others stay empty and must still print a number.
      if (k == zv::kStageFields || k == zv::kStageMain) {
        gl::ScopedDrawTarget draw(target);
        glClearColor(0.25f, static_cast<float>(frame % 5) / 5.0f, 0.5f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
      }
    }
    zv::passTimerFrameEnd();
    const std::string out = testing::internal::GetCapturedStderr();
    // The frame's end must close the last stage's query, as no later start does.
    EXPECT_EQ(currentElapsedQuery(), 0);
    EXPECT_EQ(running.size(), 8u);
    EXPECT_EQ(running.count(0), 0u);
    if (frame % 30 != 0) {
      EXPECT_EQ(out, "");
    } else {
      ++printed;
      EXPECT_TRUE(std::regex_match(out, kLine)) << "[" << out << "]";
    }
  }
  EXPECT_EQ(printed, 2);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
