#pragma once
// Shared fixture of the debris tests: the stage with its fx target, field
// textures made from functions, piece state written and read back as floats.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "debris/debris_stage.h"
#include "tests/gl/debris_pieces.h"
#include "tests/gl/fields_rig.h"

namespace zvtest {

inline Pieces deadPieces() { return Pieces(zv::kDebrisPieces); }

// A float texture (GL_RGBA32F, linear, clamped) painted from f(u, v) at texel centres.
inline void paintFloatTexture(gl::GlTexture& tex, int w, int h,
                              const std::function<Rgba(float, float)>& f) {
  if (!tex) {
    tex.reset(gl::genTexture());
    glBindTexture(GL_TEXTURE_2D, tex.get());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  std::vector<float> px(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgba c = f((x + 0.5f) / w, (y + 0.5f) / h);
      float* p = &px[(size_t(y) * w + x) * 4];
      p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
    }
  writeTexture(tex.get(), w, h, px);
}

class DebrisRig {
 public:
  static constexpr int kFieldSize = 64;
  zv::DebrisStage stage;
  gl::PoolHandle fx = nullptr;
  zv::DebrisFrame frame;
  gl::GlTexture mask, phys, motion;

  DebrisRig() = default;
  DebrisRig(const DebrisRig&) = delete;
  DebrisRig& operator=(const DebrisRig&) = delete;
  ~DebrisRig() {
    stage.release();
    gl::poolRelease(fx);
  }

  // Resources for a width x height render size; an opaque grey effect output,
  // no figure, a still body, motion everywhere.
  ::testing::AssertionResult init(int width, int height) {
    if (!quad.init()) return ::testing::AssertionFailure() << "quad";
    if (!stage.prepare(width, height, fx)) return ::testing::AssertionFailure() << "prepare";
    setMask([](float, float) { return Rgba{0.f, 0.f, 0.f, 0.f}; });
    setBodyVelocity(0.f, 0.f);
    paintFloatTexture(motion, kFieldSize, kFieldSize, [](float, float) { return Rgba{1, 1, 1, 1}; });
    frame.maskField = mask.get();
    frame.physField = phys.get();
    frame.motionField = motion.get();
    frame.viewport[0] = frame.viewport[1] = 0;
    frame.viewport[2] = width;
    frame.viewport[3] = height;
    paintFx([](float, float) { return Rgba{0.5f, 0.5f, 0.5f, 1.f}; });
    return ::testing::AssertionSuccess();
  }

  void setMask(const std::function<Rgba(float, float)>& f) {
    paintFloatTexture(mask, kFieldSize, kFieldSize, f);
  }
  void setBodyVelocity(float vx, float vy) {
    paintFloatTexture(phys, kFieldSize, kFieldSize, [=](float, float) { return Rgba{vx, vy, 0, 0}; });
  }
  // The effect output (premultiplied values, stored as RGBA8).
  void paintFx(const std::function<Rgba(float, float)>& f) {
    const int w = fx->width, h = fx->height;
    std::vector<float> px(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const Rgba c = f((x + 0.5f) / w, (y + 0.5f) / h);
        float* p = &px[(size_t(y) * w + x) * 4];
        p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
      }
    writeTexture(fx->target.texture(), w, h, px);
  }

  // Writes the current members (or the ones the next step writes).
  void writePieces(const Pieces& pieces, bool next = false) {
    for (int s = 0; s < 4; ++s) {
      const gl::RenderTarget& t = next ? stage.nextState(s) : stage.state(s);
      writeTexture(t.texture(), zv::kDebrisPieces, 1, stateTexels(pieces, s));
    }
  }
  Pieces readPieces() const {
    Pieces pieces(zv::kDebrisPieces);
    for (int s = 0; s < 4; ++s) takeStateTexels(pieces, s, read(stage.state(s)).px);
    return pieces;
  }

  // One simulation step; the written members become current.
  void step() {
    stage.advance(frame.dt);
    stage.simulate(frame, fx->target.texture(), quad);
    stage.flip();
  }
  // The whole stage into the bound frame buffer.
  void run() { stage.run(frame, fx->target, quad); }

  gl::Quad quad;
};

inline int countAlive(const Pieces& pieces) {
  int n = 0;
  for (const Piece& p : pieces) n += p.life > 0.f;
  return n;
}

}  // namespace zvtest
