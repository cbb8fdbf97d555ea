#include "perf/pass_timer.h"

#include <cstdio>

#include "gl/gl.h"
#include "platform/platform.h"

namespace zv {
namespace {

constexpr int kFramesPerPrint = 30;

// One timer per process, set up at load. Its queries are plain names rather
// than owners: they live as long as the process and must not be deleted at
// exit, when no GL context is current any more.
struct PassTimer {
  bool on = platform::envDefined("FX_PASS_TIMES");
  bool created = false;
  void* context = nullptr;  // the GL context the queries belong to
  GLuint queries[kPassStageCount] = {0};
  bool used[kPassStageCount] = {false};
  double sums[kPassStageCount] = {0.0};  // ms since the last print
  int active = -1;
  long long frameCount = 0;
};

PassTimer gTimer;

// Query names are not shared between unrelated contexts: frames rendered in
// any other context than the first one are neither timed nor counted.
bool inTimerContext() { return platform::currentGlContext() == gTimer.context; }

}  // namespace

bool passTimerEnabled() { return gTimer.on; }

void passTimerStart(int stage) {
  if (!gTimer.on) return;
  if (stage < 0 || stage >= kPassStageCount) return;
  if (!gTimer.created) {
    glGenQueries(kPassStageCount, gTimer.queries);
    gTimer.created = true;
    gTimer.context = platform::currentGlContext();
  } else if (!inTimerContext()) {
    return;
  }
  // Only one time-elapsed query may run at a time: each start ends the previous.
  if (gTimer.active >= 0) {
    glEndQuery(GL_TIME_ELAPSED);
    gTimer.active = -1;
  }
  glBeginQuery(GL_TIME_ELAPSED, gTimer.queries[stage]);
  gTimer.used[stage] = true;
  gTimer.active = stage;
}

void passTimerFrameEnd() {
  if (!gTimer.on) return;
  if (gTimer.created && !inTimerContext()) return;
  if (gTimer.active >= 0) {
    glEndQuery(GL_TIME_ELAPSED);
    gTimer.active = -1;
  }
  for (int k = 0; k < kPassStageCount; ++k) {
    if (!gTimer.used[k]) continue;
    GLuint64 elapsed = 0;
    glGetQueryObjectui64v(gTimer.queries[k], GL_QUERY_RESULT, &elapsed);  // waits for the GPU
    gTimer.sums[k] += static_cast<double>(elapsed) / 1e6;
    gTimer.used[k] = false;
  }
  gTimer.frameCount += 1;
  if (gTimer.frameCount % kFramesPerPrint != 0) return;
  const double* s = gTimer.sums;
  const double n = kFramesPerPrint;
  std::fprintf(stderr,
               "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f "
               "blit %.3f debris %.3f\n",
               s[0] / n, s[1] / n, s[2] / n, s[3] / n, s[4] / n, s[5] / n, s[6] / n, s[7] / n);
  for (double& sum : gTimer.sums) sum = 0.0;
}

}  // namespace zv
