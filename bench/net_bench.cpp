// Cost of the person network, as ratios against floors measured in the same
// run, interleaved draw for draw:
// - PersonNetwork: the network on a 256x144 picture against
//   - its read floor: the same passes, draws and texture reads with no
//     weights ("read_R" = network / read floor);
//   - a multiply-add floor: plain 1x1 convolutions (32 -> 32 channels at the
//     input size) with the weights in uniform blocks, the network's best case,
//     scaled to the network's own multiply-adds ("mac_R").
//   "draws" is the number of dependent draws of one run: on a real GPU, what
//   bounds the network.
// - PoseNetwork: the pose landmark graph on a 256x256 crop, asked for the
//   landmarks, the presence and the mask (what the finder reads), against its
//   own read floor and multiply-add floor measured the same way at 256x256.
// The whole frame with the network is measured with the effect's frame
// (effect_bench.cpp: PersonFrame).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/gl_timing.h"
#include "gl/gl_objects.h"
#include "net/person_matte.h"
#include "net/runner.h"
#include "tests/support/gl_context.h"

namespace {

using zvbench::timed;
using zv::net::Graph;
using zv::net::OpKind;

// The picture, a 1x1 convolution to 32 channels, then `repeats` 1x1
// convolutions of 32 -> 32 channels.
Graph pointwiseChain(int h, int w, int repeats) {
  Graph g;
  auto activation = [&g](int c, int hh, int ww) {
    g.tensors.push_back({"a", {1, hh, ww, c}, {}});
    return static_cast<int>(g.tensors.size()) - 1;
  };
  auto constant = [&g](std::vector<int> shape, int n) {
    std::vector<float> data(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) data[static_cast<std::size_t>(i)] = float((i * 7) % 13 - 6) / 64.f;
    g.tensors.push_back({"c", shape, data});
    return static_cast<int>(g.tensors.size()) - 1;
  };
  g.input = activation(3, h, w);
  int x = g.input, in = 3;
  for (int i = 0; i <= repeats; ++i) {
    const int wt = constant({32, 1, 1, in}, 32 * in);
    const int b = constant({32}, 32);
    const int out = activation(32, h, w);
    g.ops.push_back({OpKind::Conv2D, {x, wt, b}, out, 1, 1});
    x = out, in = 32;
  }
  g.output = x;
  return g;
}

// The network against its read floor and a multiply-add floor, interleaved,
// on a picture of the network's input size.
void measureNetwork(benchmark::State& state, const Graph* graph, const std::string& loadError,
                    const zv::net::RunnerOptions& options, int kW, int kH) {
  std::string error = loadError;
  constexpr int kRepeats = 2;
  const Graph head = pointwiseChain(kH, kW, 0), chain = pointwiseChain(kH, kW, kRepeats);
  zv::net::RunnerOptions floorOptions = options;
  floorOptions.readFloor = true;
  zv::net::NetworkRunner network, readFloor, headRun, chainRun;
  if (!graph || !network.init(*graph, &error, options) ||
      !readFloor.init(*graph, &error, floorOptions) ||
      !headRun.init(head, &error) || !chainRun.init(chain, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  gl::GlTexture picture = zvbench::patternPicture(kW, kH);
  gl::FrameInput input;
  input.texture = picture.get();
  input.width = input.hardwareWidth = static_cast<unsigned>(kW);
  input.height = input.hardwareHeight = static_cast<unsigned>(kH);

  double t[4] = {};  // network, read floor, head, chain
  auto round = [&](bool count) {
    const double s[4] = {timed([&] { network.run(input); }), timed([&] { readFloor.run(input); }),
                         timed([&] { headRun.run(input); }), timed([&] { chainRun.run(input); })};
    if (!count) return;
    for (int i = 0; i < 4; ++i) t[i] += s[i];
    state.SetIterationTime(s[0]);
  };
  for (int i = 0; i < 3; ++i) round(false);
  for (auto _ : state) round(true);

  const double n = static_cast<double>(state.iterations());
  const double macPerSecond =
      (chainRun.multiplyAdds() - headRun.multiplyAdds()) / ((t[3] - t[2]) / n);
  const double macFloor = network.multiplyAdds() / macPerSecond;
  state.counters["network_ms"] = t[0] / n * 1e3;
  state.counters["read_floor_ms"] = t[1] / n * 1e3;
  state.counters["mac_floor_ms"] = macFloor * 1e3;
  state.counters["read_R"] = t[0] / t[1];
  state.counters["mac_R"] = (t[0] / n) / macFloor;
  state.counters["draws"] = network.drawCount();
  state.counters["passes"] = static_cast<double>(network.plan().passes.size());
  state.counters["MMAC"] = network.multiplyAdds() / 1e6;
  state.counters["GMAC_per_s"] = macPerSecond / 1e9;
}

void BM_PersonNetwork(benchmark::State& state) {
  const char* reason = nullptr;
  if (!zvtest::ensureGlContext(&reason)) {
    state.SkipWithError(reason);
    return;
  }
  std::string error;
  const Graph* graph = zv::net::builtInPersonGraph(&error);
  measureNetwork(state, graph, error, {}, zv::net::kPersonInputWidth, zv::net::kPersonInputHeight);
}
BENCHMARK(BM_PersonNetwork)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PoseNetwork(benchmark::State& state) {
  const char* reason = nullptr;
  if (!zvtest::ensureGlContext(&reason)) {
    state.SkipWithError(reason);
    return;
  }
  std::string error;
  const Graph* graph = zv::net::builtInGraph(zv::net::BuiltInModel::PoseLandmarks, &error);
  zv::net::RunnerOptions options;
  options.outputs = {zv::net::kPoseLandmarks, zv::net::kPosePresence, zv::net::kPoseMask};
  measureNetwork(state, graph, error, options, zv::net::kPoseInputSize, zv::net::kPoseInputSize);
}
BENCHMARK(BM_PoseNetwork)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The whole matte at a host's picture size: the stretch to the network's input,
// the network and the cut-out at full size, against the network alone on a
// picture of its own input size ("stretch_cutout_ms" is the difference).
void BM_PersonMatte(benchmark::State& state, int width, int height) {
  const char* reason = nullptr;
  if (!zvtest::ensureGlContext(&reason)) {
    state.SkipWithError(reason);
    return;
  }
  std::string error;
  const Graph* graph = zv::net::builtInPersonGraph(&error);
  zv::net::PersonMatte matte;
  zv::net::NetworkRunner network;
  if (!graph || !matte.init(&error) || !network.init(*graph, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  constexpr int kW = zv::net::kPersonInputWidth, kH = zv::net::kPersonInputHeight;
  gl::GlTexture large = zvbench::patternPicture(width, height), small = zvbench::patternPicture(kW, kH);
  gl::FrameInput picture, input;
  picture.texture = large.get();
  picture.width = picture.hardwareWidth = static_cast<unsigned>(width);
  picture.height = picture.hardwareHeight = static_cast<unsigned>(height);
  input.texture = small.get();
  input.width = input.hardwareWidth = kW;
  input.height = input.hardwareHeight = kH;
  double t[2] = {};
  auto round = [&](bool count) {
    const double s[2] = {timed([&] {
                           // The whole-frame pass and its cut-out, as the matte had them together.
                           const GLuint p = network.run(picture);
                           matte.cutOut(picture, p, 0, network.outputWidth(), network.outputHeight());
                         }),
                         timed([&] { network.run(input); })};
    if (!count) return;
    t[0] += s[0];
    t[1] += s[1];
    state.SetIterationTime(s[0]);
  };
  for (int i = 0; i < 3; ++i) round(false);
  for (auto _ : state) round(true);
  const double n = static_cast<double>(state.iterations());
  state.counters["matte_ms"] = t[0] / n * 1e3;
  state.counters["network_ms"] = t[1] / n * 1e3;
  state.counters["stretch_cutout_ms"] = (t[0] - t[1]) / n * 1e3;
}
BENCHMARK_CAPTURE(BM_PersonMatte, 1920x1080, 1920, 1080)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
