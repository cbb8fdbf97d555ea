// Cost of a Zarvo Alpha frame at a host's picture size, against floors
// measured in the same run, interleaved frame for frame:
// - the network alone on the same picture (its stretch to the network's input
//   included), and
// - a plain full-screen copy at the picture's size.
// The plug-in's frame is the network, the matte's clean-up at the network's
// size, a pass at that size when Grow or Smoothing ask for it, and one
// full-screen pass, so "budget_R" = frame / (network + copy) stays near 1.
//
// Also the clean-up's own passes (seeds and clean-up, on the network's
// output for the sample figure) against a plain copy at the network's size,
// and the frame with the clean-up against the same frame without it (the
// network and the view pass alone), each pair interleaved in one run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/gl_timing.h"
#include "effects/zarvo_alpha.h"
#include "gl/gl_objects.h"
#include "gl/render_target.h"
#include "net/person_matte.h"
#include "net/matte_cleanup.h"
#include "net/runner.h"
#include "render/sample_figure.h"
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

// The sample figure on its backdrop (opaque), as an RGBA8 texture of w x h.
gl::GlTexture samplePicture(int w, int h) {
  zv::sample::FigureClip clip;
  clip.width = w;
  clip.height = h;
  const zv::sample::Picture picture = zv::sample::renderFigureOpaque(clip, 20);
  std::vector<unsigned char> flipped(picture.rgba.size());
  const size_t row = static_cast<size_t>(w) * 4;
  for (int y = 0; y < h; ++y)
    std::copy_n(picture.rgba.begin() + static_cast<std::ptrdiff_t>(y * row), row,
                flipped.begin() + static_cast<std::ptrdiff_t>((h - 1 - y) * row));
  gl::GlTexture tex(gl::genTexture());
  glBindTexture(GL_TEXTURE_2D, tex.get());
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, 0);
  return tex;
}

gl::FrameInput inputOf(const gl::GlTexture& picture, int width, int height) {
  gl::FrameInput input;
  input.texture = picture.get();
  input.width = input.hardwareWidth = static_cast<unsigned>(width);
  input.height = input.hardwareHeight = static_cast<unsigned>(height);
  return input;
}

// The clean-up's passes alone (the seeds, then the clean-up) against one
// plain copy at the network's size: "passes_R" = (seeds + clean-up) / copy.
void BM_MatteCleanupPasses(benchmark::State& state) {
  const char* reason = nullptr;
  if (!zvtest::ensureGlContext(&reason)) {
    state.SkipWithError(reason);
    return;
  }
  std::string error;
  const zv::net::Graph* graph = zv::net::builtInPersonGraph(&error);
  zv::net::NetworkRunner network;
  zv::net::PersonSeeds seeds;
  zv::net::MatteCleanup cleanup;
  zvtest::CopyPass copy;
  gl::RenderTarget copyOutput;
  if (!graph || !network.init(*graph, &error) ||
      !seeds.init(network.outputWidth(), network.outputHeight(), &error) ||
      !cleanup.init(network.outputWidth(), network.outputHeight(), &error) || !copy.init() ||
      !copyOutput.create(network.outputWidth(), network.outputHeight(), GL_RGBA16F)) {
    state.SkipWithError(("cannot set up: " + error).c_str());
    return;
  }
  const int w = 1280, h = 720;
  const gl::GlTexture picture = samplePicture(w, h);
  const GLuint probability = network.run(inputOf(picture, w, h));
  double t[3] = {};
  GLuint seedTexture = seeds.find(probability);
  auto round = [&](bool count) {
    const double s[3] = {timed([&] { seedTexture = seeds.find(probability); }),
                         timed([&] { cleanup.run(probability, seedTexture); }),
                         timed([&] {
                           copy.draw(probability, copyOutput.framebuffer(), copyOutput.width(),
                                     copyOutput.height());
                         })};
    if (!count) return;
    for (int i = 0; i < 3; ++i) t[i] += s[i];
    state.SetIterationTime(s[0] + s[1]);
  };
  for (int i = 0; i < 3; ++i) round(false);
  for (auto _ : state) round(true);
  const double n = static_cast<double>(state.iterations());
  state.counters["seeds_ms"] = t[0] / n * 1e3;
  state.counters["cleanup_ms"] = t[1] / n * 1e3;
  state.counters["copy_ms"] = t[2] / n * 1e3;
  state.counters["passes_R"] = (t[0] + t[1]) / t[2];
}
BENCHMARK(BM_MatteCleanupPasses)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The whole frame against the frame without the clean-up (the network, then
// the view pass on its output): "with_R" = with / without.
void BM_AlphaFrameWithCleanup(benchmark::State& state, int width, int height) {
  const char* reason = nullptr;
  if (!zvtest::ensureGlContext(&reason)) {
    state.SkipWithError(reason);
    return;
  }
  std::string error;
  const zv::net::Graph* graph = zv::net::builtInPersonGraph(&error);
  zv::net::NetworkRunner network;
  zv::net::PersonMatte view;  // only its view pass is drawn
  zv::ZarvoAlpha alpha;
  gl::RenderTarget output;
  if (!graph || !network.init(*graph, &error) || !view.init(&error) ||
      !alpha.initGL(FFViewportRecord{0, 0, static_cast<uint32_t>(width),
                                     static_cast<uint32_t>(height)}) ||
      !output.create(width, height, GL_RGBA8)) {
    state.SkipWithError(("cannot set up: " + error).c_str());
    return;
  }
  const gl::GlTexture picture = samplePicture(width, height);
  const gl::FrameInput input = inputOf(picture, width, height);
  FFTextureRecord texture{static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                          static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                          picture.get()};
  FFTextureRecord* inputs[] = {&texture};
  FFProcessOpenGLRecord record{1, inputs, output.framebuffer()};
  const zv::net::MatteShape defaults;
  double t[2] = {};
  auto round = [&](bool count) {
    const double s[2] = {timed([&] {
                           glBindFramebuffer(GL_FRAMEBUFFER, output.framebuffer());
                           glViewport(0, 0, width, height);
                           alpha.processOpenGL(&record);
                           glBindFramebuffer(GL_FRAMEBUFFER, 0);
                         }),
                         timed([&] {
                           const GLuint probability = network.run(input);
                           gl::ScopedDrawTarget draw(output);
                           view.drawProbability(probability, input, zv::net::MatteView::CutOut,
                                                defaults);
                         })};
    if (!count) return;
    for (int i = 0; i < 2; ++i) t[i] += s[i];
    state.SetIterationTime(s[0]);
  };
  for (int i = 0; i < 3; ++i) round(false);
  for (auto _ : state) round(true);
  alpha.deinitGL();
  const double n = static_cast<double>(state.iterations());
  state.counters["with_ms"] = t[0] / n * 1e3;
  state.counters["without_ms"] = t[1] / n * 1e3;
  state.counters["with_R"] = t[0] / t[1];
}
BENCHMARK_CAPTURE(BM_AlphaFrameWithCleanup, 1280x720, 1280, 720)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
