// Cost of debris at 1920 x 1080, in one run and interleaved:
//  - DebrisFrame: a whole frame with "Solid" debris at the default amount
//    against the same frame with "Material" "None" (ratio R3), each on its own
//    instance fed the same moving sample figure;
//  - DebrisComposite: the composite pass alone, tile-culled or naive, against
//    a full-screen copy of the effect output into the same frame buffer.
// The piece state is set before every timed frame to a crowd of N living
// pieces (the rest dead), so each measurement sees a known load.
#if __has_include("render/sample_figure.h")

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "debris/debris_stage.h"
#include "effects/kova_veldra.h"
#include "gl/scoped_bindings.h"
#include "tests/gl/debris_pieces.h"
#include "tests/support/copy_pass.h"
#include "tests/support/gl_context.h"
#include "tests/support/sample_pose.h"
#include "zv_glsl.h"

namespace {

using Clock = std::chrono::steady_clock;
// Picture size shared by both benchmarks: the input figure, the render targets and the viewports
// all use it, so the timed passes cover the same number of pixels.
constexpr int kW = 1920, kH = 1080;

double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// N living "Solid"-like pieces spread over the picture, the rest dead.
zvtest::Pieces crowd(int alive, uint32_t seed) {
  // A fixed seed gives the same crowd on every call. The draws in the braced list below run left
  // to right, so reordering its values changes every piece.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.f, 1.f);
  zvtest::Pieces pieces(size_t(zv::kDebrisPieces));
  for (int i = 0; i < zv::kDebrisPieces; ++i) {
    // Positions stay inside the picture (x 0.1 to 0.9, y 0.05 to 0.95) and velocities within 0.3
    // either way. The ninth value spreads evenly in its logarithm around 0.021: u = 0 gives about
    // 0.008, u = 1 about 0.054.
    zvtest::PieceValues v = {0.1f + 0.8f * u(rng), 0.05f + 0.9f * u(rng), (u(rng) - 0.5f) * 0.6f,
                             (u(rng) - 0.5f) * 0.6f,  // pos, vel
                             0.2f + 0.8f * u(rng), 4.9f, 6.f * u(rng), 2.f,  // life, grav, ang, spin
                             0.021f * std::exp((u(rng) - 0.5f) * 1.9f), 97.f * u(rng), 0.f, 1.f,
                             (u(rng) - 0.5f) * 0.6f, 0.f, 6.f * u(rng), 1.f};  // z, vz, tilt, tspd
    // Life is cleared only after all the random draws, so the count does not shift the sequence:
    // piece 10 has the same values in a crowd of 40 as in one of 96.
    if (i >= alive) v[4] = 0.f;
    pieces[size_t(i)] = zvtest::pieceOf(v);
  }
  return pieces;
}

// Writes one texel per piece into a single row. It replaces texels in place, so the texture must
// already have storage at least kDebrisPieces wide. The 2D binding of the active unit is left at
// 0.
void uploadState(GLuint texture, const zvtest::Pieces& pieces, int s) {
  const std::vector<float> px = zvtest::stateTexels(pieces, s);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, zv::kDebrisPieces, 1, GL_RGBA, GL_FLOAT, px.data());
  glBindTexture(GL_TEXTURE_2D, 0);
}

// Rebuilds the crowd from seed 7 each time, so calls for s = 0 to 3 describe the same pieces and
// every measured frame starts from the same state.
void uploadCrowd(GLuint texture, int alive, int s) { uploadState(texture, crowd(alive, 7u), s); }

struct Texture {
  gl::GlTexture name;
  int w = 0, h = 0;
};

// The sample figure's frame as a texture, its rows uploaded as they come.
Texture samplePoseTexture(int frame) {
  const ffhost::Image picture = zvtest::samplePose(kW, kH, frame);
  Texture t;
  t.w = kW, t.h = kH;
  t.name.reset(gl::genTexture());
  glBindTexture(GL_TEXTURE_2D, t.name.get());
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, picture.pixels.data());
  // Only level 0 is uploaded. The default minifying filter expects mipmaps and would leave the
  // texture incomplete, so a filter without them has to be set.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, 0);
  return t;
}

// Ties the effect's GL set-up and tear-down to the object's lifetime, so the context must be
// current at both ends. A failed set-up only shows in ok, which the caller has to check.
struct Instance {
  std::unique_ptr<zv::KOVA_Veldra> fx = std::make_unique<zv::KOVA_Veldra>();
  bool ok = false;
  Instance() { ok = fx->initGL({0, 0, kW, kH}); }
  ~Instance() { fx->deinitGL(); }
  void set(const char* name, float v) {
    // A name that matches no parameter is passed over silently, leaving the effect at its previous
    // setting.
    for (uint32_t i = 0; i < fx->paramCount(); ++i)
      if (fx->param(i)->name() == name) fx->param(i)->setValue(v);
  }
  bool frame(const Texture& input, const gl::RenderTarget& output) {
    FFTextureRecord record{unsigned(input.w), unsigned(input.h), unsigned(input.w),
                           unsigned(input.h), input.name.get()};
    FFTextureRecord* inputs[1] = {&record};
    FFProcessOpenGLRecord process{1u, inputs, 0};
    gl::ScopedFramebufferBinding bind(output.framebuffer());
    gl::ScopedViewport vp(0, 0, output.width(), output.height());
    const bool ok = fx->processOpenGL(&process) == ff::kSuccess;
    // Waits until the GPU is done, so a clock read after frame() covers the drawing and not just
    // the issuing of commands.
    glFinish();
    return ok;
  }
};

void BM_DebrisFrame(benchmark::State& state, int alive) {
  const char* reason = nullptr;
  if (!zvtest::ensureGlContext(&reason)) {
    state.SkipWithError(reason);
    return;
  }
  {
    Instance debris, plain;
    debris.set("Material", 3.f);  // "Solid", "Debris" at its default
    plain.set("Material", 0.f);
    gl::RenderTarget output;
    if (!debris.ok || !plain.ok || !output.create(kW, kH, GL_RGBA8)) {
      state.SkipWithError("set-up failed");
      return;
    }
    const Texture poses[2] = {samplePoseTexture(0), samplePoseTexture(12)};
    // The counter runs on from the warm-up into the measured loop: warm-up ends on f = 3 with pose
    // 1 and the first timed frame is f = 4 with pose 0, so the figure still changes on every
    // frame.
    long f = 0;
    for (; f < 4; ++f) debris.frame(poses[f & 1], output), plain.frame(poses[f & 1], output);
    double debrisSeconds = 0.0, plainSeconds = 0.0;
    for (auto _ : state) {
      // Running the effect may change its pieces, so all four state textures are rewritten before
      // each timed frame.
      for (int s = 0; s < 4; ++s) uploadCrowd(debris.fx->debris().state(s).texture(), alive, s);
      // Completes the uploads before the clock starts; otherwise their cost could land in the
      // debris time.
      glFinish();
      const Clock::time_point t0 = Clock::now();
      const bool a = debris.frame(poses[f & 1], output);
      const Clock::time_point t1 = Clock::now();
      const bool b = plain.frame(poses[f & 1], output);
      const Clock::time_point t2 = Clock::now();
      // If the debris instance took another route, R3 would compare two frames without debris, so
      // the run is reported as an error instead.
      if (!a || !b || debris.fx->lastFrame().route != zv::MainRoute::Debris) {
        state.SkipWithError("frame failed or debris did not run");
        break;
      }
      debrisSeconds += seconds(t0, t1);
      plainSeconds += seconds(t1, t2);
      state.SetIterationTime(seconds(t0, t1));
      ++f;
    }
    // Sums become means per frame, while R3 divides the sums directly. With 0.12 s against 0.06 s
    // over 6 frames, the counters read 20 ms, 10 ms and R3 = 2.
    const double n = double(state.iterations());
    if (n > 0 && plainSeconds > 0) {
      state.counters["debris_ms"] = debrisSeconds / n * 1e3;
      state.counters["none_ms"] = plainSeconds / n * 1e3;
      state.counters["R3"] = debrisSeconds / plainSeconds;
    }
  }
}

void BM_DebrisComposite(benchmark::State& state, int alive, bool culled) {
  const char* reason = nullptr;
  if (!zvtest::ensureGlContext(&reason)) {
    state.SkipWithError(reason);
    return;
  }
  zv::DebrisStage stage;
  gl::PoolHandle fx = nullptr;
  gl::Quad quad;
  zvtest::CopyPass copy;
  gl::RenderTarget output;
  if (!quad.init() || !stage.prepare(kW, kH, fx) || !output.create(kW, kH, GL_RGBA8) ||
      !copy.init()) {
    state.SkipWithError("set-up failed");
    // The stage and the pooled target are released by hand, so this early exit repeats the
    // clean-up done at the end of the function.
    stage.release();
    gl::poolRelease(fx);
    return;
  }
  {
    // The effect output: the sample figure; every tile captured from it.
    const Texture pose = samplePoseTexture(6);
    // The figure is copied into the pooled target, which both the atlas capture and the composite
    // read, so the pose texture can go at the end of this block.
    copy.draw(pose.name.get(), fx->target.framebuffer(), kW, kH);
  }
  for (int s = 0; s < 4; ++s) uploadCrowd(stage.nextState(s).texture(), zv::kDebrisPieces, s);
  {
    // Every piece born this frame: only its size and the birth mark count.
    zvtest::Pieces born(size_t(zv::kDebrisPieces));
    // The same seed as the timed crowd, so each tile is captured at the size its piece has when it
    // is drawn later.
    const zvtest::Pieces all = crowd(zv::kDebrisPieces, 7u);
    for (size_t i = 0; i < born.size(); ++i) born[i].size = all[i].size, born[i].spawned = 1.f;
    // Replaces only texture 2 of the next state, the one that carries size and birth mark here;
    // the other three keep the full crowd.
    uploadState(stage.nextState(2).texture(), born, 2);
  }
  // The born pieces were written to the next state, so the capture has to come before the flip.
  // The crowd to be timed then goes into the current state.
  stage.captureAtlas(fx->target.texture(), quad);
  stage.flip();
  for (int s = 0; s < 4; ++s) uploadCrowd(stage.state(s).texture(), alive, s);

  zv::DebrisFrame frame;
  frame.materialRow = 1;
  frame.viewport[2] = kW;
  frame.viewport[3] = kH;
  auto composite = [&] {
    gl::ScopedFramebufferBinding bind(output.framebuffer());
    stage.composite(frame, fx->target.texture(), quad, culled);
    glFinish();
  };
  auto copyPass = [&] {
    copy.draw(fx->target.texture(), output.framebuffer(), kW, kH);
    glFinish();
  };
  // One untimed run of each pass keeps first-use costs out of the sums.
  composite();
  copyPass();
  double compositeSeconds = 0.0, copySeconds = 0.0;
  // Nothing in this loop moves or ages the pieces, so the crowd uploaded once above holds for
  // every iteration, unlike in the whole-frame benchmark.
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    composite();
    const Clock::time_point t1 = Clock::now();
    copyPass();
    const Clock::time_point t2 = Clock::now();
    compositeSeconds += seconds(t0, t1);
    copySeconds += seconds(t1, t2);
    state.SetIterationTime(seconds(t0, t1));
  }
  const double n = double(state.iterations());
  if (n > 0 && copySeconds > 0) {
    state.counters["composite_ms"] = compositeSeconds / n * 1e3;
    state.counters["copy_ms"] = copySeconds / n * 1e3;
    state.counters["ratio"] = compositeSeconds / copySeconds;
  }
  stage.release();
  gl::poolRelease(fx);
}

// The initialiser runs before main, so the benchmarks are registered by the time the library looks
// for them. Three crowd sizes, each with one whole-frame and two composite runs, give nine.
[[maybe_unused]] const bool registered = [] {
  for (int alive : {0, 40, 96}) {
    const std::string n = std::to_string(alive);
    benchmark::RegisterBenchmark(("DebrisFrame/1920x1080/alive" + n).c_str(), BM_DebrisFrame, alive)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(6);
    // Iteration counts are fixed, with fewer for the naive variant, so the length of a run does
    // not depend on a time target.
    for (bool culled : {true, false})
      benchmark::RegisterBenchmark(
          ("DebrisComposite/1920x1080/alive" + n + (culled ? "/culled" : "/naive")).c_str(),
          BM_DebrisComposite, alive, culled)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(culled ? 8 : 3);
  }
  return true;
}();

}  // namespace

#endif
