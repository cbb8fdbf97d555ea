// Frame cost of the effect through the headless host, exactly as a host calls
// it, against two baselines measured in the same run:
// - EffectFrame: a plain copy of the same input into the same frame buffer;
//   "ratio" is effect time over copy time.
// - FrameFloor: the texture-read floor of the main pass (the input at uv, one
//   alpha read per default layer at its offset, the input again, one mask-field
//   and one physics-field read, nothing else), interleaved with the whole frame,
//   a plain copy, and the stab and fields stages run alone on the same input.
//   R1 = frame / floor; "main" is the rest of the frame (frame - stab - fields).
//   The stab and fields stages are also set against their own read floors
//   (stab_own_R, fields_own_R): the same reads into the same targets, pass for
//   pass, without the arithmetic.
// Each measured draw is finished with glFinish. The input alternates between
// two frames of the bundled sample figure, so every frame has new work and the
// body moves. Time per iteration is the effect frame.
#ifdef ZV_PLUGIN_PATH

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <chrono>
#include <ctime>
#include <cmath>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fields/analysis_fields.h"
#include "framework/frame_params.h"
#include "gl/frame_input.h"
#include "gl/quad.h"
#include "gl/scoped_bindings.h"
#include "gl/shader_program.h"
#include "ffhost/ffhost.h"
#include "tests/support/copy_pass.h"
#include "tests/support/sample_pose.h"
#include "zv_glsl.h"

namespace {

using namespace ffhost;
using Clock = std::chrono::steady_clock;

// The plug-in, loaded and initialised once for the whole run; null (and the
// benchmark skipped with the reason) when it cannot be had.
Plugin* sharedPlugin(benchmark::State& state) {
  static std::string error;
  static const std::unique_ptr<HostSession> session = [] {
    SessionOptions options;
    options.contractChecks = false;  // a host does not check every call; keep that cost out
    // ZV_BENCH_PLUGIN runs another build of the plug-in (an earlier one, for
    // before and after) against this build's floors.
    const char* other = std::getenv("ZV_BENCH_PLUGIN");
    return HostSession::open(other && *other ? other : ZV_PLUGIN_PATH, options, &error);
  }();
  if (!session) {
    state.SkipWithError(error.c_str());
    return nullptr;
  }
  session->context().makeCurrent();  // other benchmarks run on a context of their own
  return &session->plugin();
}

// ---- input: two frames of the bundled sample figure, premultiplied as a host delivers them ----

using zvtest::samplePose;

// ---- baseline: a plain copy of the same input into the same frame buffer ----

void drawCopy(const zvtest::CopyPass& copy, const InputTexture& input, const Framebuffer& output) {
  copy.draw(input.record().Handle, output.name(), output.width(), output.height());
}

constexpr int kWarmFrames = 4;  // fields, physics and lazily compiled passes settle

// ---- floor: exactly the main pass's texture reads at the defaults ----

// Layers 14, Depth 0.075, Angle 225: copy k of n is read at uv - step * k, with
// the body's displacement added the way the effect bends its slab.
constexpr const char* kFloorFragment = R"(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform sampler2D maskField;
uniform sampler2D physField;
uniform vec2 maxUV;
uniform vec2 layerStep;
void main() {
  vec4 c = texture(inputTexture, clamp(uv, 0.0, 1.0) * maxUV);
  vec2 d = texture(physField, uv).ba;
  vec2 stepUV = layerStep + d * 8.0 * 0.075 / 14.0;
  float m = 0.0;
  for (int k = 14; k >= 1; --k)
    m += texture(inputTexture, clamp(uv - stepUV * float(k), 0.0, 1.0) * maxUV).a;
  vec4 f = texture(maskField, uv);
  vec4 c2 = texture(inputTexture, clamp(uv, 0.0, 1.0) * maxUV);
  fragColor = clamp(c * 0.5 + c2 * (0.05 * m) + f * 0.01, 0.0, 1.0);
}
)";

class FloorPass {
 public:
  bool init() { return program_.build(zv::glsl::gl_pass_vert, kFloorFragment) && quad_.init(); }
  void draw(const InputTexture& input, GLuint maskField, GLuint physField,
            const Framebuffer& output) const {
    gl::ScopedFramebufferBinding target(output.name());
    gl::ScopedViewport viewport(0, 0, output.width(), output.height());
    gl::ScopedProgramBinding program(program_.id());
    gl::ScopedTextureBinding inputUnit(0, input.record().Handle);
    gl::ScopedTextureBinding maskUnit(1, maskField);
    gl::ScopedTextureBinding physUnit(5, physField);
    program_.setInt("inputTexture", 0);
    program_.setInt("maskField", 1);
    program_.setInt("physField", 5);
    program_.setVec2("maxUV", 1.f, 1.f);
    const float pi = 3.14159265f, aspect = float(output.width()) / float(output.height());
    const float angle = 225.f * pi / 180.f;
    program_.setVec2("layerStep", std::cos(angle) / aspect * 0.075f / 14.f,
                     std::sin(angle) * 0.075f / 14.f);
    quad_.draw();
  }

 private:
  gl::ShaderProgram program_;
  gl::Quad quad_;
};

// ---- the stab and fields stages' own floors ----

// A pass that makes `readsA` reads of texture a and `readsB` of texture b,
// one texel apart along x, and writes their mean to one or two outputs.
std::string readFloorFragment(int readsA, int readsB, int outputs) {
  std::string s = "#version 410 core\nin vec2 uv;\nlayout(location = 0) out vec4 out0;\n";
  if (outputs > 1) s += "layout(location = 1) out vec4 out1;\n";
  s += "uniform sampler2D a;\nuniform sampler2D b;\nuniform vec2 stepA;\nuniform vec2 stepB;\n"
       "void main() {\n  vec4 sum = vec4(0.0);\n";
  s += "  for (int i = 0; i < " + std::to_string(readsA) +
       "; ++i) sum += texture(a, uv + stepA * float(i));\n";
  if (readsB > 0)
    s += "  for (int i = 0; i < " + std::to_string(readsB) +
         "; ++i) sum += texture(b, uv + stepB * float(i));\n";
  s += "  out0 = sum * " + std::to_string(1.0 / (readsA + readsB)) + ";\n";
  if (outputs > 1) s += "  out1 = sum;\n";
  return s + "}\n";
}

// The read floors of the two analysis stages at the defaults: the same number
// of reads per texel from textures of the same sizes and formats, into targets
// of the same sizes and formats, pass for pass, and nothing else.
// - stab: the input and the previous stabilised copy (RGBA8, input size);
// - fields (480 texels wide): mask 4 input reads; blur across 25, down 25 and
//   the previous field's texel for the smoothing; physics signal 6 (RGBA32F with its margin); physics window 19 field and
//   25 signal reads into two outputs. (The motion history runs only for the
//   debris, off at the defaults.)
class StageFloors {
 public:
  bool init(int width, int height) {
    const int fw = zv::analysis::kFieldWidth;
    const int fh = zv::AnalysisFields::fieldHeightFor(width, height);
    const int margin = zv::AnalysisFields::kSignalMargin;
    for (size_t i = 0; i < programs_.size(); ++i) {
      const Pass& p = kPasses[i];
      if (!programs_[i].build(zv::glsl::gl_pass_vert,
                              readFloorFragment(p.readsA, p.readsB, p.outputs).c_str()))
        return false;
    }
    return quad_.init() && stabPrev_.create(width, height, GL_RGBA8) &&
           stabOut_.create(width, height, GL_RGBA8) && fieldA_.create(fw, fh, GL_RGBA16F) &&
           fieldB_.create(fw, fh, GL_RGBA16F) && fieldC_.create(fw, fh, GL_RGBA16F) &&
           signal_.create(fw + 2 * margin, fh + 2 * margin, GL_RGBA32F) &&
           physics_.create(fw, fh, GL_RGBA16F) && spring_.create(fw, fh, GL_RGBA16F) &&
           makeTwoOutputs();
  }

  void drawStab(GLuint input) const { draw(kStab, input, stabPrev_.texture(), stabOut_); }

  void drawFields(GLuint input) const {
    draw(kMask, input, 0, fieldA_);
    draw(kBlurAcross, fieldA_.texture(), 0, fieldB_);
    draw(kBlurDown, fieldB_.texture(), fieldC_.texture(), fieldA_);  // C: the previous field
    draw(kSignal, fieldA_.texture(), 0, signal_);
    draw(kWindow, fieldA_.texture(), signal_.texture(), spring_, twoOutputs_.get());
  }

 private:
  enum PassIndex { kStab, kMask, kBlurAcross, kBlurDown, kSignal, kWindow };
  struct Pass {
    int readsA, readsB, outputs;
  };
  // Indexed by PassIndex.
  static constexpr Pass kPasses[] = {{1, 1, 1}, {4, 0, 1}, {25, 0, 1},
                                     {25, 1, 1}, {6, 0, 1}, {19, 25, 2}};

  bool makeTwoOutputs() {
    twoOutputs_.reset(gl::genFramebuffer());
    if (!twoOutputs_) return false;
    gl::ScopedFramebufferBinding bind(twoOutputs_.get());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, spring_.texture(),
                           0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, physics_.texture(),
                           0);
    const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    glDrawBuffers(2, buffers);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  }

  void draw(int pass, GLuint a, GLuint b, const gl::RenderTarget& out, GLuint fbo = 0) const {
    const gl::ShaderProgram& program = programs_[pass];
    gl::ScopedFramebufferBinding target(fbo ? fbo : out.framebuffer());
    gl::ScopedViewport viewport(0, 0, out.width(), out.height());
    gl::ScopedProgramBinding use(program.id());
    gl::ScopedTextureBinding unitA(0, a);
    gl::ScopedTextureBinding unitB(1, b ? b : a);
    program.setInt("a", 0);
    program.setInt("b", 1);
    program.setVec2("stepA", 1.f / float(zv::analysis::kFieldWidth), 0.f);
    program.setVec2("stepB", 1.f / float(zv::analysis::kFieldWidth), 0.f);
    quad_.draw();
  }

  std::array<gl::ShaderProgram, std::size(kPasses)> programs_;
  gl::Quad quad_;
  gl::RenderTarget stabPrev_, stabOut_, fieldA_, fieldB_, fieldC_, signal_, physics_, spring_;
  gl::GlFramebuffer twoOutputs_;
};

// The analysis stages run in-process on the host's input, as the frame runs them.
class DefaultParams : public zv::ParamLookup {
 public:
  std::optional<float> find(const char* name) const override {
    static const std::pair<const char*, float> kDefaults[] = {
        {"Edge_Smooth", 0.8f}, {"Scope", 1.f},         {"Mask_Source", 0.f},
        {"Luma_Key", 0.12f},   {"Motion_Mode", 0.f},   {"Motion", 1.f},
        {"Motion_Sens", 0.6f}, {"Motion_Decay", 0.92f}, {"Inertia", 1.f},
    };
    for (const auto& [n, v] : kDefaults)
      if (std::string(n) == name) return v;
    return std::nullopt;
  }
};

gl::FrameInput frameInputOf(const InputTexture& input) {
  const ffgl::TextureInfo& r = input.record();
  return {r.Handle, r.Width, r.Height, r.HardwareWidth, r.HardwareHeight};
}

// What the frame is fed: the bundled sample, a soft figure covering most of
// the picture (every pixel of it runs the slab's whole layer loop against the
// figure), or a picture with no figure at all (transparent everywhere).
enum class Content { Sample, LargeFigure, NoFigure };

// Frame `index` (0 or 1) of `content`, premultiplied, rows top first. The large
// figure is an ellipse over 96 % of each side with a soft edge, moved a little
// between the two frames so that the body's motion has something to follow.
Image contentPicture(Content content, int width, int height, int index) {
  if (content == Content::Sample) return samplePose(width, height, index * 12);
  Image image(width, height, Rgba8{0, 0, 0, 0});
  if (content == Content::NoFigure) return image;
  const double cx = 0.5 + 0.02 * index, cy = 0.5, rx = 0.48, ry = 0.48, soft = 0.04;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double u = (x + 0.5) / width - cx, v = (y + 0.5) / height - cy;
      const double d = std::sqrt((u / rx) * (u / rx) + (v / ry) * (v / ry));
      const double a = std::clamp((1.0 + soft - d) / (2.0 * soft), 0.0, 1.0);
      const double shade = 0.55 + 0.35 * (1.0 - double(y) / height);
      image.set(x, y, Rgba8{uint8_t(255 * a * shade), uint8_t(200 * a * shade),
                            uint8_t(150 * a * shade), uint8_t(255 * a)});
    }
  return image;
}

void BM_FrameFloor(benchmark::State& state, int width, int height, Content content) {
  Plugin* plugin = sharedPlugin(state);
  if (!plugin) return;
  const ffgl::Viewport viewport{0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  auto instance = plugin->instantiate(viewport);
  if (!instance) {
    state.SkipWithError("FF_INSTANTIATE_GL failed");
    return;
  }
  const InputTexture inputs[2] = {
      InputTexture::fromImage(contentPicture(content, width, height, 0)),
      InputTexture::fromImage(contentPicture(content, width, height, 1))};
  const Framebuffer output = Framebuffer::create(width, height);
  const Framebuffer floorOutput = Framebuffer::create(width, height);
  zvtest::CopyPass copy;
  FloorPass floor;
  StageFloors stageFloors;
  gl::Quad quad;
  zv::AnalysisFields fields;
  const zv::FieldParams params = zv::readFrameParams(DefaultParams(), 1).fields;
  if (!copy.init() || !floor.init() || !stageFloors.init(width, height) || !quad.init() ||
      !fields.init(quad, true, true) || !fields.finishPrograms() ||
      !fields.ensureFieldTargets(zv::AnalysisFields::fieldHeightFor(width, height))) {
    state.SkipWithError("baseline passes failed");
    return;
  }

  long frame = 0;
  double seconds[7] = {};  // frame, floor, copy, stab, fields, stab floor, fields floor
  auto timed = [](auto&& draw) {
    const Clock::time_point t0 = Clock::now();
    draw();
    glFinish();
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };
  auto oneRound = [&](bool count) {
    const InputTexture& in = inputs[frame & 1];
    bool ok = true;
    const double t[7] = {
        timed([&] {
          instance->setTime(frame / 60.0);
          ok = instance->process(&in, output, viewport) == ffgl::kSuccess;
        }),
        timed([&] { floor.draw(in, fields.maskFieldTexture(), fields.physFieldTexture(), floorOutput); }),
        timed([&] { drawCopy(copy, in, output); }),
        0.0,
        0.0,
        timed([&] { stageFloors.drawStab(in.record().Handle); }),
        timed([&] { stageFloors.drawFields(in.record().Handle); })};
    gl::FrameInput stabilised;
    const double stab = timed([&] {
      gl::ScopedViewport keep(0, 0, width, height);
      stabilised = fields.runStabStage(frameInputOf(in), params, 1.f, width, height);
    });
    const double fieldsTime = timed([&] {
      gl::ScopedViewport keep(0, 0, width, height);
      fields.runFieldsStage(stabilised, frameInputOf(in), params, frame / 60.0);
    });
    if (count) {
      for (int i : {0, 1, 2, 5, 6}) seconds[i] += t[i];
      seconds[3] += stab;
      seconds[4] += fieldsTime;
      state.SetIterationTime(t[0]);
    }
    ++frame;
    return ok;
  };
  for (int i = 0; i < kWarmFrames; ++i)
    if (!oneRound(false)) {
      state.SkipWithError("FF_PROCESS_OPENGL failed");
      return;
    }
  for (auto _ : state)
    if (!oneRound(true)) {
      state.SkipWithError("FF_PROCESS_OPENGL failed");
      break;
    }
  const double frames = static_cast<double>(state.iterations());
  if (frames > 0 && seconds[1] > 0) {
    const double floorS = seconds[1];
    const double mainS = seconds[0] - seconds[3] - seconds[4];
    state.counters["frame_ms"] = seconds[0] / frames * 1e3;
    state.counters["floor_ms"] = floorS / frames * 1e3;
    state.counters["copy_ms"] = seconds[2] / frames * 1e3;
    state.counters["stab_ms"] = seconds[3] / frames * 1e3;
    state.counters["fields_ms"] = seconds[4] / frames * 1e3;
    state.counters["main_ms"] = mainS / frames * 1e3;
    state.counters["R1"] = seconds[0] / floorS;
    state.counters["fields_R"] = seconds[4] / floorS;
    state.counters["main_R"] = mainS / floorS;
    state.counters["copy_R"] = seconds[2] / floorS;
    // Each analysis stage against its own read floor.
    state.counters["stab_floor_ms"] = seconds[5] / frames * 1e3;
    state.counters["fields_floor_ms"] = seconds[6] / frames * 1e3;
    state.counters["stab_own_R"] = seconds[3] / seconds[5];
    state.counters["fields_own_R"] = seconds[4] / seconds[6];
  }
  fields.release();
  instance->deinstantiate();
}

// ---- the frame with the person network ----

template <typename Draw>
double timedDraw(Draw&& draw) {
  const Clock::time_point t0 = Clock::now();
  draw();
  glFinish();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

ffhost::Image imageOf(const zv::sample::Picture& p) {
  ffhost::Image image;
  image.width = p.width;
  image.height = p.height;
  image.pixels = p.rgba;
  return image;
}

// "Person (built-in)" on the opaque sample against "Alpha" on the matted
// sample, frame for frame at one size: R = person / alpha.
void BM_PersonFrame(benchmark::State& state, int width, int height) {
  Plugin* plugin = sharedPlugin(state);
  if (!plugin) return;
  const ffgl::Viewport viewport{0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  auto alpha = plugin->instantiate(viewport);
  auto person = plugin->instantiate(viewport);
  const int source = plugin->findParameter("Mask_Source");
  if (!alpha || !person || source < 0) {
    state.SkipWithError("FF_INSTANTIATE_GL failed");
    return;
  }
  person->setParameter(static_cast<uint32_t>(source), 2.f);
  zv::sample::FigureClip clip;
  clip.width = width;
  clip.height = height;
  std::vector<ffhost::InputTexture> matted, opaque;
  for (int f : {0, 12}) {
    matted.push_back(ffhost::InputTexture::fromImage(imageOf(zv::sample::renderFigurePremultiplied(clip, f))));
    opaque.push_back(ffhost::InputTexture::fromImage(imageOf(zv::sample::renderFigureOpaque(clip, f))));
  }
  const ffhost::Framebuffer output = ffhost::Framebuffer::create(width, height);
  long frame = 0;
  double t[2] = {};
  bool ok = true;
  auto round = [&](bool count) {
    const double s[2] = {timedDraw([&] {
                           alpha->setTime(frame / 60.0);
                           ok = ok && alpha->process(&matted[frame & 1], output, viewport) == ffgl::kSuccess;
                         }),
                         timedDraw([&] {
                           person->setTime(frame / 60.0);
                           ok = ok && person->process(&opaque[frame & 1], output, viewport) == ffgl::kSuccess;
                         })};
    ++frame;
    if (!count) return;
    t[0] += s[0];
    t[1] += s[1];
    state.SetIterationTime(s[1]);
  };
  for (int i = 0; i < 4; ++i) round(false);
  for (auto _ : state) round(true);
  if (!ok) state.SkipWithError("FF_PROCESS_OPENGL failed");
  const double n = static_cast<double>(state.iterations());
  state.counters["alpha_ms"] = t[0] / n * 1e3;
  state.counters["person_ms"] = t[1] / n * 1e3;
  state.counters["R"] = t[1] / t[0];
  alpha->deinstantiate();
  person->deinstantiate();
}
BENCHMARK_CAPTURE(BM_PersonFrame, 1920x1080, 1920, 1080)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK_CAPTURE(BM_PersonFrame, 640x360, 640, 360)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// ---- the plug-in's own CPU time per frame ----

// Thread CPU time of the calling thread: the plug-in's work and the driver's
// command setup, without the rasteriser's worker threads.
double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A small output keeps the GPU share low; "cpu_ratio" is the frame's CPU time
// over the CPU time of a plain copy drawn the same way.
void BM_PluginCpu(benchmark::State& state) {
  constexpr int width = 160, height = 90;
  Plugin* plugin = sharedPlugin(state);
  if (!plugin) return;
  const ffgl::Viewport viewport{0, 0, width, height};
  auto instance = plugin->instantiate(viewport);
  zvtest::CopyPass copy;
  if (!instance || !copy.init()) {
    state.SkipWithError("set-up failed");
    return;
  }
  const InputTexture inputs[2] = {InputTexture::fromImage(samplePose(width, height, 0)),
                                  InputTexture::fromImage(samplePose(width, height, 12))};
  const Framebuffer output = Framebuffer::create(width, height);
  long frame = 0;
  double frameCpu = 0.0, copyCpu = 0.0;
  for (int i = 0; i < kWarmFrames; ++i, ++frame) {
    instance->process(&inputs[frame & 1], output, viewport);
    drawCopy(copy, inputs[frame & 1], output);
    glFinish();
  }
  for (auto _ : state) {
    instance->setTime(frame / 60.0);
    const double t0 = threadCpuSeconds();
    instance->process(&inputs[frame & 1], output, viewport);
    const double t1 = threadCpuSeconds();
    glFinish();
    const double t2 = threadCpuSeconds();
    drawCopy(copy, inputs[frame & 1], output);
    const double t3 = threadCpuSeconds();
    glFinish();
    frameCpu += t1 - t0;
    copyCpu += t3 - t2;
    state.SetIterationTime(t1 - t0);
    ++frame;
  }
  const double frames = static_cast<double>(state.iterations());
  if (frames > 0 && copyCpu > 0) {
    state.counters["cpu_us"] = frameCpu / frames * 1e6;
    state.counters["copy_cpu_us"] = copyCpu / frames * 1e6;
    state.counters["cpu_ratio"] = frameCpu / copyCpu;
  }
  instance->deinstantiate();
}

// ---- GL initialisation: FF_INSTANTIATE_GL, programs included ----

void BM_InstanceInit(benchmark::State& state) {
  Plugin* plugin = sharedPlugin(state);
  if (!plugin) return;
  const ffgl::Viewport viewport{0, 0, 640, 360};
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    auto instance = plugin->instantiate(viewport);
    glFinish();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    if (!instance) {
      state.SkipWithError("FF_INSTANTIATE_GL failed");
      break;
    }
    instance->deinstantiate();
  }
}

// What a host adding the effect mid-show waits for, at 640 x 360 on the sample,
// each iteration a new instance: FF_INSTANTIATE_GL, its first frame, a steady
// frame (the median of six), the first frame after a change that wants another
// main variant (Volume_3D on) and the slowest of the three after it. Ratios
// are against the steady frame; `parallel` is 1 when the driver offers
// parallel shader compiles (completion asked without waiting).
void BM_Startup(benchmark::State& state) {
  Plugin* plugin = sharedPlugin(state);
  if (!plugin) return;
  const ffgl::Viewport viewport{0, 0, 640, 360};
  const InputTexture inputs[2] = {InputTexture::fromImage(samplePose(640, 360, 0)),
                                  InputTexture::fromImage(samplePose(640, 360, 12))};
  const Framebuffer output = Framebuffer::create(640, 360);
  std::vector<double> instantiate, first, steady, change, after;
  long frame = 0;
  bool ok = true;
  for (auto _ : state) {
    std::unique_ptr<Instance> instance;
    const double init = timedDraw([&] { instance = plugin->instantiate(viewport); });
    if (!instance) {
      state.SkipWithError("FF_INSTANTIATE_GL failed");
      return;
    }
    auto oneFrame = [&] {
      return timedDraw([&] {
        instance->setTime(double(frame) / 60.0);
        ok = ok && instance->process(&inputs[frame++ & 1], output, viewport) == ffgl::kSuccess;
      });
    };
    instantiate.push_back(init);
    first.push_back(oneFrame());
    std::vector<double> steadyFrames;
    for (int i = 0; i < 6; ++i) steadyFrames.push_back(oneFrame());
    std::sort(steadyFrames.begin(), steadyFrames.end());
    const double typical = steadyFrames[3];
    steady.push_back(typical);
    instance->setParameter("Volume_3D", 1.f);
    change.push_back(oneFrame() / typical);
    double slowest = 0.0;
    for (int i = 0; i < 3; ++i) slowest = std::max(slowest, oneFrame());
    after.push_back(slowest / typical);
    first.back() /= typical;
    state.SetIterationTime(init);
    instance->deinstantiate();
  }
  if (!ok) state.SkipWithError("FF_PROCESS_OPENGL failed");
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["instantiate_first_ms"] = instantiate.empty() ? 0.0 : instantiate.front() * 1e3;
  state.counters["instantiate_ms"] = median(instantiate) * 1e3;
  state.counters["steady_ms"] = median(steady) * 1e3;
  state.counters["first_frame_R"] = median(first);
  state.counters["variant_change_R"] = median(change);
  state.counters["after_change_max_R"] = *std::max_element(after.begin(), after.end());
  state.counters["parallel"] = gl::driverCompilesInParallel() ? 1.0 : 0.0;
}

// ---- the benchmark ----

void BM_EffectFrame(benchmark::State& state, int width, int height,
                    std::vector<std::pair<std::string, float>> parameters) {
  Plugin* plugin = sharedPlugin(state);
  if (!plugin) return;
  const ffgl::Viewport viewport{0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  auto instance = plugin->instantiate(viewport);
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
  zvtest::CopyPass copy;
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
    drawCopy(copy, inputs[frame & 1], output);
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
    drawCopy(copy, inputs[frame & 1], output);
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
  benchmark::RegisterBenchmark("PluginCpu/160x90", BM_PluginCpu)
      ->UseManualTime()
      ->Unit(benchmark::kMicrosecond)
      ->Iterations(200);
  benchmark::RegisterBenchmark("InstanceInit/640x360", BM_InstanceInit)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  benchmark::RegisterBenchmark("Startup/640x360", BM_Startup)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(7);
  const Size floorSizes[] = {{640, 360, 16}, {1280, 720, 8}, {1920, 1080, 6}, {3840, 2160, 3}};
  const std::pair<const char*, Content> contents[] = {
      {"", Content::Sample}, {"/large_figure", Content::LargeFigure}, {"/no_figure", Content::NoFigure}};
  for (const Size& size : floorSizes)
    for (const auto& [suffix, content] : contents) {
      const std::string name = "FrameFloor/" + std::to_string(size.width) + "x" +
                               std::to_string(size.height) + suffix;
      benchmark::RegisterBenchmark(name.c_str(), BM_FrameFloor, size.width, size.height, content)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(size.iterations);
    }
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
