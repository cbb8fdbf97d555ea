// Cost of a Zarvo Alpha frame at a host's picture size, against floors
// measured in the same run, interleaved frame for frame:
// - the network alone on the same picture (its stretch to the network's input
//   included), and
// - a plain full-screen copy at the picture's size.
// The plug-in's frame is the network, a pass at the network's size when
// Grow or Smoothing ask for it, and one full-screen pass, so "budget_R" =
// frame / (network + copy) should stay at or below 1.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/gl_timing.h"
#include "effects/zarvo_alpha.h"
#include "gl/gl_objects.h"
#include "gl/render_target.h"
#include "net/person_matte.h"
#include "net/runner.h"
#include "tests/support/copy_pass.h"
#include "tests/support/gl_context.h"

namespace {

using zvbench::timed;

// shaped: Grow and Smoothing on, so the refining pass runs too.
void BM_AlphaFrame(benchmark::State& state, int width, int height, bool shaped) {
  const char* reason = nullptr;
  if (!zvtest::ensureGlContext(&reason)) {
    state.SkipWithError(reason);
    return;
  }
  std::string error;
  const zv::net::Graph* graph = zv::net::builtInPersonGraph(&error);
  zv::net::NetworkRunner network;
  zvtest::CopyPass copy;
  zv::ZarvoAlpha alpha;
  gl::RenderTarget output, copyOutput;
  if (!graph || !network.init(*graph, &error) || !copy.init() ||
      !alpha.initGL(FFViewportRecord{0, 0, static_cast<uint32_t>(width),
                                     static_cast<uint32_t>(height)}) ||
      !output.create(width, height, GL_RGBA8) || !copyOutput.create(width, height, GL_RGBA8)) {
    state.SkipWithError(("cannot set up: " + error).c_str());
    return;
  }
  if (shaped) {
    for (uint32_t i = 0; i < alpha.paramCount(); ++i) {
      if (alpha.param(i)->name() == "Grow") alpha.param(i)->setValue(4.f);
      if (alpha.param(i)->name() == "Smoothing") alpha.param(i)->setValue(0.5f);
    }
  }
  gl::GlTexture picture = zvbench::patternPicture(width, height);
  gl::FrameInput input;
  input.texture = picture.get();
  input.width = input.hardwareWidth = static_cast<unsigned>(width);
  input.height = input.hardwareHeight = static_cast<unsigned>(height);
  FFTextureRecord texture{static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                          static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                          picture.get()};
  FFTextureRecord* inputs[] = {&texture};
  FFProcessOpenGLRecord record{1, inputs, output.framebuffer()};

  double t[3] = {};
  auto round = [&](bool count) {
    const double s[3] = {
        timed([&] {
          glBindFramebuffer(GL_FRAMEBUFFER, output.framebuffer());
          glViewport(0, 0, width, height);
          alpha.processOpenGL(&record);
          glBindFramebuffer(GL_FRAMEBUFFER, 0);
        }),
        timed([&] { network.run(input); }),
        timed([&] { copy.draw(picture.get(), copyOutput.framebuffer(), width, height); })};
    if (!count) return;
    for (int i = 0; i < 3; ++i) t[i] += s[i];
    state.SetIterationTime(s[0]);
  };
  for (int i = 0; i < 3; ++i) round(false);
  for (auto _ : state) round(true);
  alpha.deinitGL();
  const double n = static_cast<double>(state.iterations());
  state.counters["frame_ms"] = t[0] / n * 1e3;
  state.counters["network_ms"] = t[1] / n * 1e3;
  state.counters["copy_ms"] = t[2] / n * 1e3;
  state.counters["budget_R"] = t[0] / (t[1] + t[2]);
}
BENCHMARK_CAPTURE(BM_AlphaFrame, 1920x1080, 1920, 1080, false)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK_CAPTURE(BM_AlphaFrame, 1920x1080_grow_smoothing, 1920, 1080, true)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK_CAPTURE(BM_AlphaFrame, 1280x720, 1280, 720, false)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
