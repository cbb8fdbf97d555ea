#pragma once
// Shared fixture of the analysis field tests: a synthetic float input texture,
// a parameter map, the fields under test, and float read-back of any target.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fields/analysis_fields.h"
#include "framework/frame_params.h"
#include "gl/gl_objects.h"
#include "gl/quad.h"
#include "gl/scoped_bindings.h"
#include "tests/support/gl_context.h"

namespace zvtest {

struct Rgba {
  float r = 0.f, g = 0.f, b = 0.f, a = 0.f;
};

inline float lum(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

inline double smoothstep(double e0, double e1, double x) {
  const double t = std::fmin(std::fmax((x - e0) / (e1 - e0), 0.0), 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// Parameters by exact name; a name not in the map does not exist.
class MapParams : public zv::ParamLookup {
 public:
  std::map<std::string, float> values;
  std::optional<float> find(const char* name) const override {
    const auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
};

// A picture read back from a target, as floats.
struct Image {
  int w = 0, h = 0;
  std::vector<float> px;  // RGBA rows, bottom row first
  Rgba at(int x, int y) const {
    x = x < 0 ? 0 : (x >= w ? w - 1 : x);
    y = y < 0 ? 0 : (y >= h ? h - 1 : y);
    const float* p = &px[(size_t(y) * w + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  bool allFinite() const {
    for (float v : px)
      if (!std::isfinite(v)) return false;
    return true;
  }
};

inline Image readImage(GLuint framebuffer, int w, int h) {
  Image img;
  img.w = w;
  img.h = h;
  img.px.assign(size_t(w) * h * 4, 0.f);
  GLint prevRead = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prevRead);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_FLOAT, img.px.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(prevRead));
  return img;
}

inline Image read(const gl::RenderTarget& t) { return readImage(t.framebuffer(), t.width(), t.height()); }

// Overwrites a float-format target's texture with `px` (RGBA rows, bottom first).
inline void writeTexture(GLuint texture, int w, int h, const std::vector<float>& px) {
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_FLOAT, px.data());
  glBindTexture(GL_TEXTURE_2D, 0);
}

// The host side of a test: an input texture (GL_RGBA32F, the picture in the
// lower-left width x height of a hardware-sized texture), the fields with
// their quad, parameters and a host clock.
class FieldsRig {
 public:
  zv::AnalysisFields fields;
  MapParams params;
  gl::FrameInput host;
  int fieldHeight = 32;
  float maskMode = 0.f;
  float lumaKey = 0.12f;
  bool motionHistory = true;  // the frame's stages read the motion history
  double time = 0.0;
  double step = 1.0 / 60.0;

  FieldsRig() = default;
  FieldsRig(const FieldsRig&) = delete;
  FieldsRig& operator=(const FieldsRig&) = delete;
  ~FieldsRig() { fields.release(); }

  // Compiles the programs and makes a hardwareW x hardwareH input showing width x height.
  ::testing::AssertionResult init(bool frameworkMotion, bool motionReveal, int width, int height,
                                  int hardwareW = 0, int hardwareH = 0) {
    if (!quad_.init()) return ::testing::AssertionFailure() << "quad";
    std::string error;
    if (!fields.init(quad_, frameworkMotion, motionReveal, &error) ||
        !fields.finishPrograms(&error))
      return ::testing::AssertionFailure() << error;
    makeInput(width, height, hardwareW ? hardwareW : width, hardwareH ? hardwareH : height);
    return ::testing::AssertionSuccess();
  }

  void makeInput(int width, int height, int hardwareW, int hardwareH) {
    texture_.reset(gl::genTexture());
    glBindTexture(GL_TEXTURE_2D, texture_.get());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, hardwareW, hardwareH, 0, GL_RGBA, GL_FLOAT, nullptr);
    // Nearest filtering: a sub-sample on a texel centre reads exactly that texel.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    host.texture = texture_.get();
    host.width = unsigned(width);
    host.height = unsigned(height);
    host.hardwareWidth = unsigned(hardwareW);
    host.hardwareHeight = unsigned(hardwareH);
  }

  void setInputFilter(GLenum filter) {
    glBindTexture(GL_TEXTURE_2D, host.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(filter));
    glBindTexture(GL_TEXTURE_2D, 0);
  }

  // Fills the whole hardware texture from f(x, y) -> premultiplied RGBA.
  template <typename F>
  void paint(F f) {
    const int w = int(host.hardwareWidth), h = int(host.hardwareHeight);
    std::vector<float> px(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const Rgba c = f(x, y);
        float* p = &px[(size_t(y) * w + x) * 4];
        p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
      }
    writeTexture(host.texture, w, h, px);
  }
  // An opaque-colour picture of alpha a: premultiplied (rgb * a, a) everywhere.
  void paintUniform(float r, float g, float b, float a) {
    paint([&](int, int) { return Rgba{r * a, g * a, b * a, a}; });
  }

  // The parameters as the frame reads them from `params`; the mask mode, the
  // key (`maskModeOverride`, `lumaKeyOverride` when given) and whether the
  // motion history is read as set here.
  zv::FieldParams fieldParams(std::optional<float> maskModeOverride = std::nullopt,
                              std::optional<float> lumaKeyOverride = std::nullopt) const {
    zv::FieldParams p = zv::readFrameParams(params, 1).fields;
    p.maskMode = maskModeOverride.value_or(maskMode);
    p.lumaKey = lumaKeyOverride.value_or(lumaKey);
    p.motionHistory = motionHistory;
    return p;
  }

  // One frame as the pipeline runs it: field targets, optionally the stab
  // stage (render scale 1), then the fields stage at the current host time.
  gl::FrameInput frame(bool withStab) {
    EXPECT_TRUE(fields.ensureFieldTargets(fieldHeight));
    const zv::FieldParams p = fieldParams();
    gl::FrameInput input = host;
    if (withStab)
      input = fields.runStabStage(host, p, 1.f, int(host.hardwareWidth), int(host.hardwareHeight));
    fields.runFieldsStage(input, host, p, time);
    time += step;
    return input;
  }

 private:
  gl::Quad quad_;
  gl::GlTexture texture_;
};

}  // namespace zvtest
