// The figure mask field: coverage in the three mask modes, the 2 x 2
// sub-sampling of the visible picture, the separable blurs and the temporal
// smoothing, read back from the real GL context.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "tests/gl/fields_rig.h"

namespace {

using zvtest::FieldsRig;
using zvtest::Image;
using zvtest::Rgba;

constexpr float kHalfTol = 1.5e-3f;  // values in 0..1 stored as half floats
// Where neighbouring field texels differ, the linear fetches at texel centres
// carry the rasteriser's sub-texel precision (1/256 of the step on llvmpipe).
constexpr float kEdgeTol = 5e-3f;

TEST(FieldsMask, CoverageFollowsTheMaskMode) {
  ZV_REQUIRE_GL();
  struct Case {
    const char* name;
    float mode, key;
    Rgba raw;  // as stored in the input texture (premultiplied)
    float expectedCoverage;
  };
  const auto ss = [](double x) { return float(zvtest::smoothstep(0.08, 0.16, x)); };
  const Case cases[] = {
      {"alpha matte", 0.f, 0.12f, {0.7f * 0.37f, 0.7f * 0.37f, 0.7f * 0.37f, 0.37f}, 0.37f},
      {"opaque input without a matte", 0.f, 0.12f, {0.2f, 0.5f, 0.9f, 1.f}, 1.f},
      {"luma key below the ramp", 1.f, 0.12f, {0.07f, 0.07f, 0.07f, 1.f}, 0.f},
      {"luma key on the ramp", 1.f, 0.12f, {0.06f, 0.06f, 0.06f, 0.6f}, ss(0.10)},
      {"luma key at the key", 1.f, 0.12f, {0.06f, 0.06f, 0.06f, 0.5f}, 0.5f},
      {"luma key near the top", 1.f, 0.12f, {0.15f, 0.15f, 0.15f, 1.f}, ss(0.15)},
      {"luma key above the ramp", 1.f, 0.12f, {0.9f, 0.3f, 0.1f, 1.f}, 1.f},
      {"luma key ignores transparent texels", 1.f, 0.f, {1.f, 1.f, 1.f, 0.f}, 0.f},
      {"full frame", 2.f, 0.12f, {0.15f, 0.3f, 0.1f, 0.5f}, 1.f},
      {"full frame, transparent input", 2.f, 0.12f, {0.f, 0.f, 0.f, 0.f}, 1.f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FieldsRig rig;
    ASSERT_TRUE(rig.init(true, true, 64, 32));
    rig.fieldHeight = 16;
    rig.maskMode = c.mode;
    rig.lumaKey = c.key;
    rig.paint([&](int, int) { return c.raw; });
    rig.frame(false);

    const float y = c.raw.a > 1e-4f
                        ? zvtest::lum(c.raw.r / c.raw.a, c.raw.g / c.raw.a, c.raw.b / c.raw.a)
                        : 0.f;
    const Image field = zvtest::read(rig.fields.maskPair().newestTarget());
    ASSERT_EQ(field.w, 480);
    ASSERT_EQ(field.h, 16);
    for (int fy = 0; fy < field.h; fy += 5)
      for (int fx = 0; fx < field.w; fx += 37) {
        const Rgba t = field.at(fx, fy);
        ASSERT_NEAR(t.r, c.expectedCoverage, kHalfTol) << fx << "," << fy;
        ASSERT_NEAR(t.g, c.expectedCoverage, kHalfTol) << fx << "," << fy;
        ASSERT_NEAR(t.b, c.expectedCoverage, kHalfTol) << fx << "," << fy;
        ASSERT_NEAR(t.a, y * c.raw.a, kHalfTol) << fx << "," << fy;
      }
  }
}

// Each field texel is the mean of four sub-samples at +-1/4 texel; with the
// picture twice the field size they land on the centres of four input texels
// (bilinear filtering, as a host texture has, so a sub-sample off its place
// would blend in neighbours). The padding of the hardware texture beyond the
// visible picture must never be read.
TEST(FieldsMask, FieldTexelAveragesFourSubSamplesOfTheVisiblePicture) {
  ZV_REQUIRE_GL();
  FieldsRig rig;
  ASSERT_TRUE(rig.init(true, true, 960, 32, 1000, 40));
  rig.setInputFilter(GL_LINEAR);
  rig.fieldHeight = 16;
  const auto visibleTexel = [](int x, int y) {
    const float a = float((x * 7 + y * 13) % 11) / 10.f;
    const float r = float(x % 5) / 4.f, g = float(y % 3) / 2.f, b = 0.5f;
    return Rgba{r * a, g * a, b * a, a > 1.f ? 1.f : a};
  };
  rig.paint([&](int x, int y) {
    if (x >= 960 || y >= 32) return Rgba{1.f, 1.f, 1.f, 1.f};  // padding
    return visibleTexel(x, y);
  });
  rig.frame(false);

  const Image field = zvtest::read(rig.fields.maskPair().newestTarget());
  for (int fy = 0; fy < 16; ++fy)
    for (int fx = 0; fx < 480; ++fx) {
      float m = 0.f, l = 0.f;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          const Rgba c = visibleTexel(2 * fx + dx, 2 * fy + dy);
          m += c.a;
          if (c.a > 1e-4f) l += zvtest::lum(c.r / c.a, c.g / c.a, c.b / c.a) * c.a;
        }
      const Rgba t = field.at(fx, fy);
      ASSERT_NEAR(t.r, m * 0.25f, kEdgeTol) << fx << "," << fy;
      ASSERT_NEAR(t.a, l * 0.25f, kEdgeTol) << fx << "," << fy;
    }
}

// g: 9-tap Gaussian (sigma 2) in x then y; b: 15 taps every third texel
// (exp(-i^2/32)). Samples beyond the field repeat the edge texel.
TEST(FieldsMask, BlurLevelsMatchSeparableGaussians) {
  ZV_REQUIRE_GL();
  constexpr int kW = 480, kH = 48;
  struct Case {
    const char* name;
    std::function<bool(int, int)> inside;
  };
  const Case cases[] = {
      {"vertical step edge", [](int x, int) { return x >= 200; }},
      {"rectangle in the corner", [](int x, int y) { return x < 30 && y < 10; }},
      {"thin horizontal bar", [](int, int y) { return y >= 20 && y <= 22; }},
  };
  // Blur of `src` along one axis with taps at i * stride, i in [-n, n].
  const auto blur1d = [](const std::vector<double>& src, int n, double sigma2x2, int stride,
                         bool alongX) {
    std::vector<double> out(src.size());
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        double sum = 0.0, wsum = 0.0;
        for (int i = -n; i <= n; ++i) {
          const double w = std::exp(-double(i * i) / sigma2x2);
          const int sx = alongX ? std::min(std::max(x + i * stride, 0), kW - 1) : x;
          const int sy = alongX ? y : std::min(std::max(y + i * stride, 0), kH - 1);
          sum += w * src[size_t(sy) * kW + sx];
          wsum += w;
        }
        out[size_t(y) * kW + x] = sum / wsum;
      }
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FieldsRig rig;
    ASSERT_TRUE(rig.init(true, true, 2 * kW, 2 * kH));
    rig.fieldHeight = kH;
    rig.paint([&](int x, int y) {
      return c.inside(x / 2, y / 2) ? Rgba{1.f, 1.f, 1.f, 1.f} : Rgba{0.f, 0.f, 0.f, 0.f};
    });
    rig.frame(false);

    std::vector<double> cov(size_t(kW) * kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) cov[size_t(y) * kW + x] = c.inside(x, y) ? 1.0 : 0.0;
    const std::vector<double> small = blur1d(blur1d(cov, 4, 8.0, 1, true), 4, 8.0, 1, false);
    const std::vector<double> large = blur1d(blur1d(cov, 7, 32.0, 3, true), 7, 32.0, 3, false);

    const Image field = zvtest::read(rig.fields.maskPair().newestTarget());
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const size_t i = size_t(y) * kW + x;
        const Rgba t = field.at(x, y);
        ASSERT_NEAR(t.r, cov[i], kEdgeTol) << x << "," << y;
        ASSERT_NEAR(t.g, small[i], kEdgeTol) << x << "," << y;
        ASSERT_NEAR(t.b, large[i], kEdgeTol) << x << "," << y;
        ASSERT_NEAR(t.a, cov[i], kEdgeTol) << x << "," << y;  // white: luma x alpha
      }
  }
}

// Frames 1 and 2 after creation are written unsmoothed; from frame 3 a change
// below 0.06 moves by amin = 1 - (0.9 E)^(60 dt) per frame, a change above
// 0.35 passes at once, and in between the rate rises along smoothstep.
TEST(FieldsMask, SmoothingRateAndWarmUp) {
  ZV_REQUIRE_GL();
  struct Case {
    const char* name;
    double fps;
    float edgeSmooth;
    float amin;  // 1 - (0.9 E)^(60 / fps), by hand
    float target;
  };
  const Case cases[] = {
      {"small change at 60 fps", 60.0, 0.8f, 0.28f, 0.55f},
      {"small change at 30 fps", 30.0, 0.8f, 0.4816f, 0.55f},
      {"change between the edges", 60.0, 0.8f, 0.28f, 0.7f},
      {"jump over 0.35 taken at once", 60.0, 0.8f, 0.28f, 1.0f},
      {"no smoothing at Edge_Smooth 0", 60.0, 0.f, 1.f, 0.55f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FieldsRig rig;
    ASSERT_TRUE(rig.init(true, true, 32, 32));
    rig.fieldHeight = 16;
    rig.step = 1.0 / c.fps;
    rig.params.values["Edge_Smooth"] = c.edgeSmooth;

    // Warm-up: frame 2 shows 0.5 although frame 1 showed 0.3.
    rig.paintUniform(1.f, 1.f, 1.f, 0.3f);
    rig.frame(false);
    rig.paintUniform(1.f, 1.f, 1.f, 0.5f);
    rig.frame(false);
    float prev = zvtest::read(rig.fields.maskPair().newestTarget()).at(100, 8).r;
    ASSERT_NEAR(prev, 0.5f, kHalfTol);

    rig.paintUniform(1.f, 1.f, 1.f, c.target);
    for (int frame = 3; frame <= 6; ++frame) {
      const double d = std::fabs(c.target - prev);
      const double a = std::fmin(1.0, c.amin + zvtest::smoothstep(0.06, 0.35, d));
      const double expected = prev + a * (c.target - prev);
      rig.frame(false);
      const float now = zvtest::read(rig.fields.maskPair().newestTarget()).at(100, 8).r;
      ASSERT_NEAR(now, expected, kHalfTol) << "frame " << frame;
      prev = now;
    }
  }
}

// The alpha floor is the least alpha any mask tap saw, in every mask mode:
// a transparent patch anywhere (in the last block too, or in a single field
// texel) pulls it down, and an alpha a level below 1 is not opaque. The
// padding beyond the visible picture does not count.
TEST(FieldsMask, AlphaFloorIsTheLeastAlphaTheTapsSaw) {
  ZV_REQUIRE_GL();
  struct Case {
    const char* name;
    float mode;
    std::function<float(int x, int y)> alpha;  // of visible input texel (x, y), 960 x 540
    float expected;
  };
  const Case cases[] = {
      {"opaque", 0.f, [](int, int) { return 1.f; }, 1.f},
      {"opaque, luma key", 1.f, [](int, int) { return 1.f; }, 1.f},
      {"opaque, full frame", 2.f, [](int, int) { return 1.f; }, 1.f},
      {"a level below 1 everywhere", 1.f, [](int, int) { return 254.f / 255.f; }, 254.f / 255.f},
      {"one transparent 2 x 2 in the first block", 1.f,
       [](int x, int y) { return x / 2 == 3 && y / 2 == 5 ? 0.f : 1.f; }, 0.f},
      {"one half-transparent 2 x 2 in the last block", 0.f,
       [](int x, int y) { return x / 2 == 479 && y / 2 == 269 ? 0.5f : 1.f; }, 0.5f},
      {"a matte", 1.f, [](int x, int) { return x < 300 ? 0.f : 1.f; }, 0.f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FieldsRig rig;
    ASSERT_TRUE(rig.init(true, true, 960, 540, 1000, 560));
    rig.fieldHeight = zv::AnalysisFields::fieldHeightFor(960, 540);
    ASSERT_EQ(rig.fieldHeight, 270);
    rig.maskMode = c.mode;
    rig.paint([&](int x, int y) {
      if (x >= 960 || y >= 540) return Rgba{0.f, 0.f, 0.f, 0.f};  // padding
      const float a = c.alpha(x, y);
      return Rgba{0.8f * a, 0.6f * a, 0.4f * a, a};
    });
    rig.frame(false);
    const zvtest::Image floor = zvtest::read(rig.fields.alphaFloor());
    ASSERT_EQ(floor.w, 1);
    ASSERT_EQ(floor.h, 1);
    EXPECT_NEAR(floor.at(0, 0).r, c.expected, kHalfTol);
    // The main pass takes the input as opaque from half a level of 8 bits below 1.
    EXPECT_EQ(floor.at(0, 0).r >= 1.f - 0.5f / 255.f, c.expected == 1.f);
  }
}

// The floor's draws gather texels in pairs: a lone transparent field texel
// counts wherever it is, on either parity, in the last row of a field whose
// height is odd and in the last texel of all.
TEST(FieldsMask, AlphaFloorSeesEveryFieldTexel) {
  ZV_REQUIRE_GL();
  struct Case {
    int inputHeight, fieldHeight;
    int fx, fy;  // the field texel whose taps see only transparent input
  };
  const Case cases[] = {
      {540, 270, 0, 0},   {540, 270, 17, 33},  {540, 270, 479, 269},
      {541, 271, 0, 270}, {541, 271, 478, 257}, {541, 271, 479, 270},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.inputHeight) + " high, field texel " + std::to_string(c.fx) +
                 ", " + std::to_string(c.fy));
    FieldsRig rig;
    ASSERT_TRUE(rig.init(true, true, 960, c.inputHeight));
    rig.fieldHeight = zv::AnalysisFields::fieldHeightFor(960, c.inputHeight);
    ASSERT_EQ(rig.fieldHeight, c.fieldHeight);
    // The input texels around the field texel's centre, two each way: every
    // filtered tap of that texel reads only them.
    const double cx = (c.fx + 0.5) / 480.0 * 960.0, cy = (c.fy + 0.5) / c.fieldHeight * c.inputHeight;
    rig.paint([&](int x, int y) {
      const bool hole = std::fabs(x + 0.5 - cx) < 2.0 && std::fabs(y + 0.5 - cy) < 2.0;
      return hole ? Rgba{0.f, 0.f, 0.f, 0.f} : Rgba{0.8f, 0.6f, 0.4f, 1.f};
    });
    rig.frame(false);
    EXPECT_EQ(zvtest::read(rig.fields.alphaFloor()).at(0, 0).r, 0.f);
  }
}

}  // namespace
