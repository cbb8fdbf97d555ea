// The perf log's GPU side on a real context: the timestamp ring, its reading
// without waiting, and its release.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gl/render_target.h"
#include "perf/perf_log.h"
#include "support/gl_context.h"
#include "support/perf_env.h"

namespace {

double gNow = 0.0;
double fakeClock() { return gNow; }

struct ClockOverride {
  ClockOverride() { zv::setPerfClockForTesting(&fakeClock); }
  ~ClockOverride() { zv::setPerfClockForTesting(nullptr); }
};

std::vector<GLuint> ringNames(const zv::PerfLogState& st) {
  std::vector<GLuint> names;
  for (const auto& pair : st.ring) {
    names.push_back(pair.begin.get());
    names.push_back(pair.end.get());
  }
  return names;
}

// One frame as the pipeline runs it, with a little GPU work between the two calls.
void frame(zv::PerfLogState& st, const gl::RenderTarget& target, int k) {
  zv::perfFrameBegin(st);
  {
    gl::ScopedDrawTarget draw(target);
    glClearColor(static_cast<float>(k % 7) / 7.0f, 0.5f, 0.25f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  }
  zv::perfFrameEnd(st, target.width(), target.height(), 1.0f);
}

TEST(PerfLogGl, TimestampRingTimesFinishedFrames) {
  ZV_REQUIRE_GL();
  zvtest::PerfSandbox box;
  ASSERT_TRUE(box.ok());
  ASSERT_TRUE(box.placeMarker(0));
  ClockOverride clock;
  gl::RenderTarget target;
  ASSERT_TRUE(target.create(256, 144, GL_RGBA8));
  zv::PerfLogState st;
  st.pluginName = "Zarvo Veldra";

  const double t0 = 500.0;
  const std::string log = box.folder(0) + "perf.log";
  int framesBeforeLine = 0;
  int gpuFramesBeforeLine = 0;
  // Until the window's line appears (5 s at 60 frames per second).
  for (int k = 0; k < 400 && !zvtest::fileExists(log); ++k) {
    gNow = t0 + k / 60.0;
    frame(st, target, k);
    if (!zvtest::fileExists(log)) {
      framesBeforeLine = st.frames;
      gpuFramesBeforeLine = st.gpuFrames;
    }
    // Everything submitted is done before the next frame looks at the ring.
    glFinish();
  }
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_TRUE(st.queriesCreated);
  for (GLuint name : ringNames(st)) EXPECT_TRUE(glIsQuery(name)) << name;

  // With every frame finished, each pair is read at the next frame's begin, so
  // all but the newest frame of the window have a GPU time (the clear between
  // the two timestamps keeps them apart).
  EXPECT_EQ(framesBeforeLine, 300);
  EXPECT_EQ(gpuFramesBeforeLine, framesBeforeLine - 1);

  const std::vector<zvtest::LogLine> lines = zvtest::readLog(log);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].gpuText, " -1.00");
  EXPECT_GE(lines[0].gpu, 0.0);
  EXPECT_GE(lines[0].gpuMax, lines[0].gpu);
  EXPECT_EQ(lines[0].width, 256);
  EXPECT_EQ(lines[0].height, 144);
}

TEST(PerfLogGl, ReleaseDeletesTheRingAndNextFrameMakesItAgain) {
  ZV_REQUIRE_GL();
  zvtest::PerfSandbox box;
  ASSERT_TRUE(box.ok());
  ASSERT_TRUE(box.placeMarker(2));
  ClockOverride clock;
  gl::RenderTarget target;
  ASSERT_TRUE(target.create(64, 64, GL_RGBA8));
  zv::PerfLogState st;

  gNow = 10.0;
  frame(st, target, 0);
  ASSERT_TRUE(st.on);
  ASSERT_TRUE(st.queriesCreated);
  EXPECT_TRUE(st.pending[0]);
  EXPECT_EQ(st.ringPosition, 1);

  // Switching off leaves the pending pair alone.
  ASSERT_TRUE(box.removeMarker(2));
  gNow = 13.5;
  frame(st, target, 1);
  EXPECT_FALSE(st.on);
  EXPECT_TRUE(st.queriesCreated);
  EXPECT_TRUE(st.pending[0]);
  EXPECT_EQ(st.ringPosition, 1);

  const std::vector<GLuint> old = ringNames(st);
  zv::perfRelease(st);
  EXPECT_FALSE(st.queriesCreated);
  EXPECT_EQ(st.ringPosition, 0);
  for (bool p : st.pending) EXPECT_FALSE(p);
  for (GLuint name : old) EXPECT_FALSE(glIsQuery(name)) << name;
  for (GLuint name : ringNames(st)) EXPECT_EQ(name, 0u);

  // Back on: the next frame makes a new ring and times itself with pair 0.
  ASSERT_TRUE(box.placeMarker(2));
  gNow = 17.0;
  frame(st, target, 2);
  EXPECT_TRUE(st.on);
  EXPECT_TRUE(st.queriesCreated);
  EXPECT_TRUE(st.pending[0]);
  EXPECT_EQ(st.ringPosition, 1);
  glFinish();
  EXPECT_TRUE(glIsQuery(st.ring[0].begin.get()));
  EXPECT_TRUE(glIsQuery(st.ring[0].end.get()));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  zv::perfRelease(st);
}

}  // namespace
