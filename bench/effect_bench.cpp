// Frame cost of the effect through the headless host, exactly as a host calls
// it, against a plain copy of the same input into the same frame buffer. Each
// iteration renders one effect frame and one copy, each finished with glFinish,
// so both are measured under the same load; "ratio" is effect time over copy
// time. The input alternates between two frames of the bundled sample figure,
// so every frame has new work and the body moves. Time per iteration is the effect frame.
#ifdef ZV_PLUGIN_PATH

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gl/quad.h"
#include "gl/scoped_bindings.h"
#include "gl/shader_program.h"
#include "ffhost/ffhost.h"
#include "render/sample_figure.h"
#include "zv_glsl.h"

namespace {

using namespace ffhost;
using Clock = std::chrono::steady_clock;

struct Host {
  std::unique_ptr<GlContext> context;  // declared first: outlives the plug-in
  std::unique_ptr<Plugin> plugin;
  std::string error;
};

Host& host() {
  static Host h = [] {
    Host made;
    made.context = GlContext::create(&made.error);
    if (!made.context) return made;
    made.plugin = Plugin::load(ZV_PLUGIN_PATH, &made.error);
    if (made.plugin && made.plugin->initialise() != ffgl::kSuccess) {
      made.error = "FF_INITIALISE_V2 failed";
      made.plugin.reset();
    }
    // A host does not check the context after every call; keep that cost out.
    if (made.plugin) made.plugin->setContractChecks(false);
    return made;
  }();
  return h;
}

// ---- input: two frames of the bundled sample figure, premultiplied as a host delivers them ----

Image samplePose(int width, int height, int frame) {
  zv::sample::FigureClip clip;
  clip.width = width;
  clip.height = height;
  const zv::sample::Picture picture = zv::sample::renderFigurePremultiplied(clip, frame);
  Image image(width, height);
  image.pixels = picture.rgba;
  return image;
}

// ---- baseline: the plug-in's own copy shader, drawn as a host would ----

class CopyPass {
 public:
  bool init() {
    return program_.build(zv::glsl::gl_pass_vert, zv::glsl::framework_blit_frag) && quad_.init();
  }
  void draw(const InputTexture& input, const Framebuffer& output) const {
    ffkit::ScopedFramebufferBinding target(output.name());
    ffkit::ScopedViewport viewport(0, 0, output.width(), output.height());
    ffkit::ScopedProgramBinding program(program_.id());
    ffkit::ScopedTextureBinding texture(0, input.record().Handle);
    program_.setInt("src", 0);
    quad_.draw();
  }

 private:
  ffkit::ShaderProgram program_;
  ffkit::Quad quad_;
};

// ---- the benchmark ----

constexpr int kWarmFrames = 4;  // fields, physics and lazily compiled passes settle

void BM_EffectFrame(benchmark::State& state, int width, int height,
                    std::vector<std::pair<std::string, float>> parameters) {
  Host& h = host();
  if (!h.plugin) {
    state.SkipWithError(("no plug-in: " + h.error).c_str());
    return;
  }
  const ffgl::Viewport viewport{0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  auto instance = h.plugin->instantiate(viewport);
  if (!instance) {
    state.SkipWithError("FF_INSTANTIATE_GL failed");
    return;
  }
  for (const auto& [name, value] : parameters)
    if (instance->setParameter(name, value) != ffgl::kSuccess) {
      state.SkipWithError(("cannot set " + name).c_str());
      return;
    }
  const InputTexture inputs[2] = {InputTexture::fromImage(samplePose(width, height, 0)),
                                  InputTexture::fromImage(samplePose(width, height, 12))};
  const Framebuffer output = Framebuffer::create(width, height);
  CopyPass copy;
  if (!copy.init()) {
    state.SkipWithError("copy shader failed");
    return;
  }

  long frame = 0;
  auto effectFrame = [&]() {
    instance->setTime(frame / 60.0);
    const uint32_t result = instance->process(&inputs[frame & 1], output, viewport);
    glFinish();
    return result == ffgl::kSuccess;
  };
  for (; frame < kWarmFrames; ++frame) {
    copy.draw(inputs[frame & 1], output);
    if (!effectFrame()) {
      state.SkipWithError("FF_PROCESS_OPENGL failed");
      return;
    }
  }

  double effectSeconds = 0.0, copySeconds = 0.0;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    const bool ok = effectFrame();
    const Clock::time_point t1 = Clock::now();
    copy.draw(inputs[frame & 1], output);
    glFinish();
    const Clock::time_point t2 = Clock::now();
    if (!ok) {
      state.SkipWithError("FF_PROCESS_OPENGL failed");
      break;
    }
    const double effect = std::chrono::duration<double>(t1 - t0).count();
    effectSeconds += effect;
    copySeconds += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(effect);
    ++frame;
  }
  const double frames = static_cast<double>(state.iterations());
  if (frames > 0 && copySeconds > 0) {
    state.counters["effect_ms"] = effectSeconds / frames * 1e3;
    state.counters["copy_ms"] = copySeconds / frames * 1e3;
    state.counters["ratio"] = effectSeconds / copySeconds;
  }
  instance->deinstantiate();
}

struct Size {
  int width, height;
  int iterations;  // enough frames for a stable mean without a long run on llvmpipe
};

[[maybe_unused]] const bool registered = [] {
  const Size sizes[] = {{640, 360, 24}, {1280, 720, 12}, {1920, 1080, 8}};
  const std::pair<const char*, std::vector<std::pair<std::string, float>>> modes[] = {
      {"Defaults", {}},
      {"Layers24", {{"Layers", 24.0f}}},
      {"Volume3D", {{"Volume_3D", 1.0f}}},
      {"Motion", {{"Motion_Mode", 1.0f}}},
  };
  for (const Size& size : sizes)
    for (const auto& [mode, parameters] : modes) {
      const std::string name = "EffectFrame/" + std::to_string(size.width) + "x" +
                               std::to_string(size.height) + "/" + mode;
      benchmark::RegisterBenchmark(name.c_str(), BM_EffectFrame, size.width, size.height, parameters)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(size.iterations);
    }
  return true;
}();

}  // namespace

#endif  // ZV_PLUGIN_PATH
