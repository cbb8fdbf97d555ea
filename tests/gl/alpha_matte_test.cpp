// Zarvo Alpha's matte on a real context, against the probability read back
// after the clean-up: at the network's size each output pixel sits on one
// texel of it, so every shaping step can be worked out on the CPU from that
// probability and compared pixel for pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "effects/zarvo_alpha.h"
#include "gl/gl_objects.h"
#include "gl/render_target.h"
#include "net/graph.h"
#include "render/sample_figure.h"
#include "support/gl_context.h"

namespace {

constexpr int kW = zv::net::kPersonInputWidth;
constexpr int kH = zv::net::kPersonInputHeight;
constexpr float kStep = 1.f / 255.f;

using Plane = std::vector<float>;  // kW x kH, rows top first

std::vector<std::uint8_t> opaqueSample(int frame) {
  zv::sample::FigureClip clip;
  clip.width = kW;
  clip.height = kH;
  return zv::sample::renderFigureOpaque(clip, frame).rgba;
}

// The r channel of a texture of kW x kH, texture rows in order (row 0 of the
// network's textures is the picture's top row).
Plane readR(GLuint texture) {
  std::vector<float> texels(static_cast<size_t>(kW * kH * 4));
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  Plane r(static_cast<size_t>(kW * kH));
  for (size_t i = 0; i < r.size(); ++i) r[i] = texels[i * 4];
  return r;
}

// Bilinear sample of `p` at texture coordinates (u, v), edges clamped, as GL samples it.
float bilinear(const Plane& p, float u, float v) {
  const float x = u * kW - 0.5f, y = v * kH - 0.5f;
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const float fx = x - x0, fy = y - y0;
  auto at = [&](int i, int j) {
    return p[static_cast<size_t>(std::clamp(j, 0, kH - 1) * kW + std::clamp(i, 0, kW - 1))];
  };
  return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
         (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
}

// The plug-in at the network's size, fed pictures as a host feeds it, with
// the whole-frame finder: the matte's shaping of the network's own output.
class AlphaRig {
 public:
  bool init() {
    if (!alpha_.initGL(FFViewportRecord{0, 0, kW, kH})) return false;
    set("Finder", 1.f);
    return output_.create(kW, kH, GL_RGBA8);
  }
  ~AlphaRig() { alpha_.deinitGL(); }

  void set(const char* name, float value) {
    for (uint32_t i = 0; i < alpha_.paramCount(); ++i)
      if (alpha_.param(i)->name() == name) {
        ASSERT_TRUE(alpha_.param(i)->setValue(value));
        return;
      }
    FAIL() << "no parameter " << name;
  }

  // One frame; the output's alpha (the Matte view's grey in r), rows top first.
  Plane frame(const std::vector<std::uint8_t>& rgbaTopFirst) {
    std::vector<std::uint8_t> flipped(rgbaTopFirst.size());
    const size_t row = static_cast<size_t>(kW * 4);
    for (int y = 0; y < kH; ++y)
      std::copy_n(rgbaTopFirst.begin() + static_cast<std::ptrdiff_t>(y * row), row,
                  flipped.begin() + static_cast<std::ptrdiff_t>((kH - 1 - y) * row));
    gl::GlTexture input(gl::genTexture());
    glBindTexture(GL_TEXTURE_2D, input.get());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    FFTextureRecord texture{kW, kH, kW, kH, input.get()};
    FFTextureRecord* inputs[] = {&texture};
    FFProcessOpenGLRecord record{1, inputs, output_.framebuffer()};
    glBindFramebuffer(GL_FRAMEBUFFER, output_.framebuffer());
    glViewport(0, 0, kW, kH);
    EXPECT_EQ(alpha_.processOpenGL(&record), ff::kSuccess);
    std::vector<std::uint8_t> pixels(flipped.size());
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    Plane grey(static_cast<size_t>(kW * kH));
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        grey[static_cast<size_t>(y * kW + x)] =
            pixels[static_cast<size_t>(((kH - 1 - y) * kW + x) * 4)] / 255.f;
    return grey;
  }

  Plane probability() const { return readR(alpha_.finder().probability()); }
  Plane cleaned() const { return readR(alpha_.person().cleaned()); }

 private:
  zv::ZarvoAlpha alpha_;
  gl::RenderTarget output_;
};

// Largest |got - want|, and where.
struct Worst {
  float difference = 0.f;
  size_t at = 0;
};
Worst worst(const Plane& got, const Plane& want) {
  Worst w;
  for (size_t i = 0; i < got.size(); ++i)
    if (std::fabs(got[i] - want[i]) > w.difference) w = {std::fabs(got[i] - want[i]), i};
  return w;
}

// The matte at the default Threshold and Softness: the network's probability
// with its sure ends made 0 and 1, m = (p - 0.02) / 0.96.
float atDefaults(float p) { return std::clamp((p - 0.02f) / 0.96f, 0.f, 1.f); }

#define EXPECT_PLANES_NEAR(got, want, tolerance)                                           \
  do {                                                                                     \
    const Worst w_ = worst(got, want);                                                     \
    EXPECT_LE(w_.difference, tolerance)                                                    \
        << "at (" << w_.at % kW << ", " << w_.at / kW << " from top): got " << got[w_.at] \
        << ", want " << want[w_.at];                                                       \
  } while (0)

// At the defaults the matte is the cleaned probability with its sure ends
// made 0 and 1, to the output's 8 bits; the clean-up leaves the confident
// figure as the network found it.
TEST(AlphaMatte, AtItsDefaultsTheMatteIsTheCleanedProbability) {
  ZV_REQUIRE_GL();
  AlphaRig rig;
  ASSERT_TRUE(rig.init());
  rig.set("View", 1.f);
  const Plane matte = rig.frame(opaqueSample(20));
  const Plane p = rig.probability(), c = rig.cleaned();
  Plane want(c.size());
  for (size_t i = 0; i < c.size(); ++i) want[i] = atDefaults(c[i]);
  EXPECT_PLANES_NEAR(matte, want, 0.5f * kStep + 1e-4f);
  EXPECT_GT(*std::max_element(p.begin(), p.end()), 0.9f) << "the figure was found";
  for (size_t i = 0; i < p.size(); ++i)
    if (p[i] > 0.9f) {
      ASSERT_GE(c[i], p[i] - 1e-3f) << "the figure at " << i % kW << ", " << i / kW;
    }
}

TEST(AlphaMatte, ThresholdAndSoftnessPlaceTheEdgeBetweenTheSureEnds) {
  ZV_REQUIRE_GL();
  const struct {
    float threshold, softness;
  } cases[] = {{0.3f, 0.2f}, {0.7f, 0.05f}, {0.5f, 0.5f}, {0.9f, 1.f}};
  AlphaRig rig;
  ASSERT_TRUE(rig.init());
  rig.set("View", 1.f);
  for (const auto& c : cases) {
    SCOPED_TRACE("threshold " + std::to_string(c.threshold) + ", softness " +
                 std::to_string(c.softness));
    rig.set("Threshold", c.threshold);
    rig.set("Softness", c.softness);
    const Plane matte = rig.frame(opaqueSample(12));
    const Plane p = rig.cleaned();
    const float low = c.threshold - c.softness * (c.threshold - 0.02f);
    const float high = c.threshold + c.softness * (0.98f - c.threshold);
    Plane want(p.size());
    for (size_t i = 0; i < p.size(); ++i)
      want[i] = p[i] < c.threshold ? std::clamp(0.5f * (p[i] - low) / (c.threshold - low), 0.f, 0.5f)
                                   : std::clamp(0.5f + 0.5f * (p[i] - c.threshold) / (high - c.threshold), 0.5f, 1.f);
    EXPECT_PLANES_NEAR(matte, want, 0.5f * kStep + 2e-4f / (high - low));
  }
}

// Grow: the largest (or smallest) cleaned probability of the centre and of
// taps on eight rays at the full and half distance.
TEST(AlphaMatte, GrowTakesTheExtremeAlongEightRays) {
  ZV_REQUIRE_GL();
  AlphaRig rig;
  ASSERT_TRUE(rig.init());
  rig.set("View", 1.f);
  const float rays[8][2] = {{1, 0},           {-1, 0},          {0, 1},           {0, -1},
                            {0.7071f, 0.7071f}, {-0.7071f, 0.7071f}, {0.7071f, -0.7071f},
                            {-0.7071f, -0.7071f}};
  for (float grow : {3.f, -2.5f}) {
    SCOPED_TRACE("grow " + std::to_string(grow));
    rig.set("Grow", grow);
    const Plane matte = rig.frame(opaqueSample(30));
    const Plane p = rig.cleaned();
    const float sign = grow > 0 ? 1.f : -1.f;
    Plane want(p.size());
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const float u = (x + 0.5f) / kW, v = (y + 0.5f) / kH;
        float extreme = sign * bilinear(p, u, v);
        for (const auto& ray : rays)
          for (float share : {1.f, 0.5f})
            extreme = std::max(extreme, sign * bilinear(p, u + ray[0] * std::fabs(grow) * share / kW,
                                                        v + ray[1] * std::fabs(grow) * share / kH));
        want[static_cast<size_t>(y * kW + x)] = atDefaults(sign * extreme);
      }
    // GL's bilinear weights have 8 bits: up to 1/512 of a tap's neighbour step.
    EXPECT_PLANES_NEAR(matte, want, 2.5f * kStep);
  }
}

// Smoothing keeps uKeep = 0.9 x Smoothing of the last refined probability where the
// probability moved little, none where it moved by half or more; a frame
// without smoothing leaves no history behind for a later one.
TEST(AlphaMatte, SmoothingKeepsTheLastMatteWhereLittleMoved) {
  ZV_REQUIRE_GL();
  AlphaRig rig;
  ASSERT_TRUE(rig.init());
  rig.set("View", 1.f);
  auto smoothstep = [](float a, float b, float x) {
    const float t = std::clamp((x - a) / (b - a), 0.f, 1.f);
    return t * t * (3 - 2 * t);
  };
  const struct {
    int picture;
    float smoothing;
    bool blends;  // the previous frame's matte takes part
  } frames[] = {{10, 0.6f, false}, {14, 0.6f, true}, {18, 1.0f, true},
                {22, 0.f, false},  {26, 0.6f, false}, {30, 0.6f, true}};
  Plane previous, history(static_cast<size_t>(kW * kH));
  for (const auto& f : frames) {
    SCOPED_TRACE("picture " + std::to_string(f.picture));
    rig.set("Smoothing", f.smoothing);
    const Plane matte = rig.frame(opaqueSample(f.picture));
    const Plane p = rig.cleaned();
    Plane want(p.size());
    for (size_t i = 0; i < p.size(); ++i) {
      float m = p[i];
      if (f.blends) {
        const float keep = 0.9f * f.smoothing * (1.f - smoothstep(0.1f, 0.5f, std::fabs(p[i] - previous[i])));
        m = p[i] + (previous[i] - p[i]) * keep;
      }
      want[i] = atDefaults(m);
      history[i] = m;
    }
    EXPECT_PLANES_NEAR(matte, want, 0.5f * kStep + 1e-4f);
    previous = history;
  }
}

}  // namespace
