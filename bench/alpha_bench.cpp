// Cost of a Zarvo Alpha frame at a host's picture size, against floors
// measured in the same run, interleaved frame for frame:
// - the network alone on the same picture (its stretch to the network's input
//   included), and
// - a plain full-screen copy at the picture's size.
// With the whole-frame finder, the plug-in's frame is the network, the
// matte's clean-up at the network's size, a pass at that size when Grow or
// Smoothing ask for it, and one full-screen pass, so "budget_R" = frame /
// (network + copy) stays near 1.
//
// Also the clean-up's own passes (seeds and clean-up, on the network's
// output for the sample figure) against a plain copy at the network's size,
// and the frame with the clean-up against the same frame without it (the
// network and the view pass alone), each pair interleaved in one run.
//
// And the tracked finder's frame, with one person and with two, against the
// whole-frame finder's frame, the three interleaved in one run.
#include <benchmark/benchmark.h>

#include <algorithm>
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

// Sets an option or range parameter of `alpha` by its name.
void setParam(zv::ZarvoAlpha& alpha, const std::string& name, float value) {
  for (uint32_t i = 0; i < alpha.paramCount(); ++i)
    if (alpha.param(i)->name() == name) alpha.param(i)->setValue(value);
}

constexpr float kWholeFrame = 1.f;  // the Finder option's position

// The whole-frame finder's frame. shaped: Grow and Smoothing on, so the
// refining pass runs too.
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
  setParam(alpha, "Finder", kWholeFrame);
  if (shaped) {
    setParam(alpha, "Grow", 4.f);
    setParam(alpha, "Smoothing", 0.5f);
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
// people = 2: two frames of the clip side by side, each drawn at half the
// width, so two figures stand apart.
gl::GlTexture samplePicture(int w, int h, int people = 1) {
  std::vector<unsigned char> flipped(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  const size_t row = static_cast<size_t>(w) * 4;
  const int partWidth = w / people;
  for (int part = 0; part < people; ++part) {
    zv::sample::FigureClip clip;
    clip.width = part + 1 < people ? partWidth : w - part * partWidth;
    clip.height = h;
    const zv::sample::Picture picture = zv::sample::renderFigureOpaque(clip, 20 + 12 * part);
    const size_t partRow = static_cast<size_t>(clip.width) * 4;
    const size_t left = static_cast<size_t>(part * partWidth) * 4;
    for (int y = 0; y < h; ++y)
      std::copy_n(picture.rgba.begin() + static_cast<std::ptrdiff_t>(y * partRow), partRow,
                  flipped.begin() + static_cast<std::ptrdiff_t>((h - 1 - y) * row + left));
  }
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
// the view pass on its output): "with_R" = with / without. Both find people
// in the whole frame, so the clean-up is all that differs.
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
  setParam(alpha, "Finder", kWholeFrame);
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

// The tracked finder's frame against the whole-frame finder's, each plug-in
// instance on its own picture (so each tracker keeps its own people):
// whole-frame on one figure, tracked on one figure, tracked on two figures,
// frame after frame in turn. "tracked1_R" = tracked with one person / whole
// frame, "tracked2_R" = tracked with two / whole frame. "crops1" and
// "crops2" are the crops run per timed frame: the people the tracker
// followed when the frame ran its crops, at most the finder's limit;
// "pose1" and "pose2" those of them on the whole-body pose graph.
void BM_AlphaTrackedFrame(benchmark::State& state, int width, int height) {
  const char* reason = nullptr;
  if (!zvtest::ensureGlContext(&reason)) {
    state.SkipWithError(reason);
    return;
  }
  struct Instance {
    zv::ZarvoAlpha alpha;
    gl::GlTexture picture;
    FFTextureRecord texture{};
    FFTextureRecord* inputs[1] = {};
    FFProcessOpenGLRecord record{};
    int people = 1;
  };
  Instance instances[3];
  instances[2].people = 2;
  gl::RenderTarget output;
  if (!output.create(width, height, GL_RGBA8)) {
    state.SkipWithError("cannot make the output");
    return;
  }
  for (int i = 0; i < 3; ++i) {
    Instance& in = instances[i];
    if (!in.alpha.initGL(FFViewportRecord{0, 0, static_cast<uint32_t>(width),
                                          static_cast<uint32_t>(height)})) {
      state.SkipWithError("cannot set up Zarvo Alpha");
      return;
    }
    if (i == 0) setParam(in.alpha, "Finder", kWholeFrame);
    in.picture = samplePicture(width, height, in.people);
    in.texture = FFTextureRecord{static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                 static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                 in.picture.get()};
    in.inputs[0] = &in.texture;
    in.record = FFProcessOpenGLRecord{1, in.inputs, output.framebuffer()};
  }
  bool failed = false;
  auto frame = [&](Instance& in) {
    return timed([&] {
      glBindFramebuffer(GL_FRAMEBUFFER, output.framebuffer());
      glViewport(0, 0, width, height);
      if (in.alpha.processOpenGL(&in.record) != ff::kSuccess) failed = true;
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
    });
  };
  // The crops the last frame ran: every track the tracker held when it ran
  // them (its results were taken before), up to the finder's limit.
  struct Crops {
    int run = 0;
    int pose = 0;  // of them, on the whole-body pose graph
  };
  auto cropsRun = [](const Instance& in) {
    const zv::finder::Tracker& tracker = in.alpha.finder().tracker();
    Crops c;
    for (const zv::finder::Track& t : tracker.tracks()) {
      if (c.run >= tracker.rules().maxPeople) break;
      ++c.run;
      if (t.graph == zv::finder::CropGraph::Pose) ++c.pose;
    }
    return c;
  };
  // Warm-up until both trackers follow their people and each crop's result
  // has come back at least once (the crop graphs' programs are made by then).
  auto settled = [&](const Instance& in) {
    const std::vector<zv::finder::Track>& tracks = in.alpha.finder().tracker().tracks();
    if (static_cast<int>(tracks.size()) < in.people) return false;
    for (const zv::finder::Track& t : tracks)
      if (t.results < 1) return false;
    return true;
  };
  int warmUp = 0;
  for (; warmUp < 60 && !(settled(instances[1]) && settled(instances[2]) && warmUp >= 5);
       ++warmUp)
    for (Instance& in : instances) frame(in);
  if (failed || !settled(instances[1]) || !settled(instances[2])) {
    state.SkipWithError(("the tracked finder did not settle in " + std::to_string(warmUp) +
                         " frames: followed " +
                         std::to_string(instances[1].alpha.finder().tracker().tracks().size()) +
                         " and " +
                         std::to_string(instances[2].alpha.finder().tracker().tracks().size()) +
                         (failed ? ", a frame failed" : ""))
                            .c_str());
    for (Instance& in : instances) in.alpha.deinitGL();
    return;
  }
  double t[3] = {};
  double crops[3] = {}, pose[3] = {};
  for (auto _ : state) {
    double s[3];
    for (int i = 0; i < 3; ++i) {
      s[i] = frame(instances[i]);
      t[i] += s[i];
      const Crops c = cropsRun(instances[i]);
      crops[i] += c.run;
      pose[i] += c.pose;
    }
    state.SetIterationTime(s[1]);
  }
  for (Instance& in : instances) in.alpha.deinitGL();
  if (failed) {
    state.SkipWithError("a timed frame failed");
    return;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["warmup_frames"] = warmUp;
  state.counters["whole_ms"] = t[0] / n * 1e3;
  state.counters["tracked1_ms"] = t[1] / n * 1e3;
  state.counters["tracked2_ms"] = t[2] / n * 1e3;
  state.counters["tracked1_R"] = t[1] / t[0];
  state.counters["tracked2_R"] = t[2] / t[0];
  state.counters["crops1"] = crops[1] / n;
  state.counters["crops2"] = crops[2] / n;
  state.counters["pose1"] = pose[1] / n;
  state.counters["pose2"] = pose[2] / n;
}
BENCHMARK_CAPTURE(BM_AlphaTrackedFrame, 1920x1080, 1920, 1080)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK_CAPTURE(BM_AlphaTrackedFrame, 640x360, 640, 360)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
