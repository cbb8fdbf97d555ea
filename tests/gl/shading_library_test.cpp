// The common shader library and its safe-math wrappers, evaluated on the GL
// context; expectations are worked out here from the formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/gl/shading_harness.h"
#include "tests/support/gl_context.h"

namespace {

using zvtest::ShadingHarness;
using zvtest::Vec4;

// Turns short GLSL vec4 expressions into pixels and compares them with values computed in C++ from
// the same formulas. A test puts textures and uniforms on a harness, pairs expressions with
// expected values and a tolerance, and hands them to a shared helper that builds one program,
// evaluates it and compares the four channels of every case. The mask test drives the harness
// directly, because it redraws one program under several uniform settings. C++ reference functions
// supply the smooth ramp, texture sampling, premultiplied clean-up and relighting. Inputs have to
// be set before evaluation, and they stay on the harness until replaced.
struct Case {
  std::string expr;  // GLSL expression of type vec4
  Vec4 expected;
  float tolerance;
};

// Builds, draws and checks in one go, so textures and uniforms must already be on h. The names
// declared in `uniforms` must match those given to setFloat. A failed ASSERT leaves only this
// helper, not the calling test. `context` prefixes the messages, which tells apart calls that
// reuse the same expressions.
void expectCases(ShadingHarness& h, const std::vector<Case>& cases, const std::string& uniforms = "",
                 const std::string& context = "") {
  std::vector<std::string> exprs;
  for (const Case& c : cases) exprs.push_back(c.expr);
  std::string log;
  ASSERT_TRUE(h.buildCases(exprs, "", uniforms, &log)) << log;
  const std::vector<Vec4> got = h.evaluate();
  ASSERT_EQ(got.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    for (int k = 0; k < 4; ++k) {
      // Reported separately so that a NaN or infinity is named as such, not just as a value out of
      // tolerance.
      EXPECT_TRUE(std::isfinite(got[i][k])) << context << cases[i].expr << " [" << k << "]";
      // A tolerance of 0 demands exact equality.
      EXPECT_NEAR(got[i][k], cases[i].expected[k], cases[i].tolerance)
          << context << cases[i].expr << " [" << k << "]";
    }
  }
}

// Handles rising, falling and equal edges with one formula. With a = 1, b = 0, x = 0.25, d is -1
// and t is 0.75, so the result is 0.5625 * 1.5 = 0.84375; the rising ramp at the same x gives
// 0.15625.
double smoothRef(double a, double b, double x) {
  const double d = b - a;
  // Equal edges would divide by zero, so they become a step that already yields 1 at x == a.
  const double t = std::abs(d) < 1e-20 ? (x < a ? 0.0 : 1.0) : std::clamp((x - a) / d, 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// Explicit narrowing: brace-initialising a float array from computed doubles would not compile.
float f(double v) { return static_cast<float>(v); }
Vec4 v4(double a, double b, double c, double d) { return {f(a), f(b), f(c), f(d)}; }

TEST(ShadingLibrary, SafeMathWrappers) {
  ZV_REQUIRE_GL();
  ShadingHarness h;
  // The floor that replaces zero and negative arguments in the expected values. The pow cases land
  // so near 0 that their tolerance cannot tell the floor from zero; the logarithms do pin it, at
  // about -69.08 for log and -99.66 for log2.
  const double tiny = 1e-30;
  const double pi = 3.14159265358979323846;
  const std::vector<Case> cases = {
      // equal edges: a hard step at the edge
      {"vec4(fxSmoothstep(0.5, 0.5, 0.49), fxSmoothstep(0.5, 0.5, 0.5), "
       "fxSmoothstep(0.5, 0.5, 0.51), fxSmoothstep(0.5, 0.5, -1.0))",
       v4(0, 1, 1, 0), 0},
      // reversed edges: the falling ramp
      {"vec4(fxSmoothstep(1.0, 0.0, 0.25), fxSmoothstep(1.0, 0.0, -0.5), "
       "fxSmoothstep(1.0, 0.0, 1.5), fxSmoothstep(0.0, 1.0, 0.25))",
       v4(smoothRef(1, 0, 0.25), 1, 0, smoothRef(0, 1, 0.25)), 1e-6f},
      {"fxSmoothstep(0.0, 1.0, vec4(-1.0, 0.25, 0.5, 2.0))",
       v4(0, smoothRef(0, 1, 0.25), 0.5, 1), 1e-6f},
      {"vec4(fxSmoothstep(vec3(0.2), vec3(0.2, 0.0, 1.0), vec3(0.3, 0.1, 0.4)), 0.0)",
       v4(1, smoothRef(0.2, 0, 0.1), smoothRef(0.2, 1, 0.4), 0), 1e-6f},
      {"vec4(fxSmoothstep(vec2(0.0, 1.0), vec2(1.0, 0.0), vec2(0.75)), "
       "fxSmoothstep(0.0, 2.0, vec2(1.0, 3.0)))",
       v4(smoothRef(0, 1, 0.75), smoothRef(1, 0, 0.75), 0.5, 1), 1e-6f},
      {"fxSmoothstep(vec4(0.0), vec4(1.0, 2.0, 0.0, 0.5), vec4(0.5))",
       v4(0.5, smoothRef(0, 2, 0.5), 1, 1), 1e-6f},
      {"vec4(fxSmoothstep(0.3, 0.1, vec3(0.2, 0.0, 0.3)), 0.0)",
       v4(smoothRef(0.3, 0.1, 0.2), 1, 0, 0), 1e-6f},
      // zero vectors
      {"vec4(fxNormalize(vec2(0.0)), 0.5, 0.5)", v4(0, 0, 0.5, 0.5), 0},
      {"vec4(fxNormalize(vec3(0.0)), 0.5)", v4(0, 0, 1, 0.5), 0},
      {"fxNormalize(vec4(0.0))", v4(0, 0, 0, 0), 0},
      {"vec4(fxNormalize(vec3(3.0, 0.0, -4.0)), 0.0)", v4(0.6, 0, -0.8, 0), 1e-6f},
      {"vec4(fxNormalize(vec2(-3.0, 4.0)), fxNormalize(vec4(0.0, 0.0, 2.0, 0.0)).zw)",
       v4(-0.6, 0.8, 1, 0), 1e-6f},
      // zero and negative bases
      {"vec4(fxPow(0.0, 1.6), fxPow(-2.0, 2.0), fxPow(2.0, 3.0), fxPow(-0.5, 0.5))",
       v4(std::pow(tiny, 1.6), std::pow(tiny, 2.0), 8, std::pow(tiny, 0.5)), 1e-6f},
      {"fxPow(vec4(-1.0, 0.0, 4.0, 9.0), vec4(2.0, 0.5, 0.5, 0.5))",
       v4(std::pow(tiny, 2.0), std::pow(tiny, 0.5), 2, 3), 1e-6f},
      {"vec4(fxPow(vec3(-1.0, 4.0, 2.0), vec3(3.0, 1.5, 2.0)), fxPow(vec2(-8.0), vec2(0.5)).y)",
       v4(std::pow(tiny, 3.0), 8, 4, std::pow(tiny, 0.5)), 1e-5f},
      {"vec4(fxSqrt(-4.0), fxSqrt(vec2(-1.0, 9.0)), fxSqrt(vec3(16.0)).z)", v4(0, 0, 3, 4), 1e-6f},
      {"fxSqrt(vec4(-0.0, 0.25, -1e9, 1.0))", v4(0, 0.5, 0, 1), 1e-6f},
      {"vec4(fxLog(0.0), fxLog(-1.0), fxLog2(-1.0), fxLog2(8.0))",
       v4(std::log(tiny), std::log(tiny), std::log2(tiny), 3), 1e-3f},
      {"vec4(fxLog(vec3(1.0, 0.0, 4.0)).xz, fxLog2(vec3(0.0, 4.0, 0.5)).xz)",
       v4(0, std::log(4.0), std::log2(tiny), -1), 1e-3f},
      // atan(0, 0) is defined as 0
      {"vec4(fxAtan(0.0, 0.0), fxAtan(1.0, -1.0), fxAtan(1.0), fxAtan(-1e-21, 1e-21))",
       v4(0, 0.75 * pi, 0.25 * pi, 0), 1e-5f},
      {"vec4(fxAtan(0.0, -1.0), fxAtan(-2.0, 0.0), fxAtan(1e-19, 0.0), 0.0)",
       v4(pi, -0.5 * pi, 0.5 * pi, 0), 1e-5f},
  };
  expectCases(h, cases);
}

// Texel value of a width x height texture (bottom-up rows) with clamp-to-edge.
Vec4 texel(const std::vector<float>& t, int w, int h, int x, int y) {
  // The bilinear reference asks for column -1 or w at the borders; clamping repeats the edge texel
  // there and keeps the index within the array.
  x = std::clamp(x, 0, w - 1);
  y = std::clamp(y, 0, h - 1);
  // Four floats per texel, row after row from the bottom: in a texture 4 wide, texel (1, 0) starts
  // at index 4.
  const size_t i = (static_cast<size_t>(y) * w + x) * 4;
  return {t[i], t[i + 1], t[i + 2], t[i + 3]};
}

// Bilinear sample at texture coordinate (u, v), as GL_LINEAR with clamp-to-edge.
Vec4 bilinear(const std::vector<float>& t, int w, int h, double u, double v) {
  // Texel centres lie at half-integers, hence the shift by 0.5. For w = 4 and u = 0.375, x is
  // exactly 1, so the sample is texel 1 unblended.
  const double x = u * w - 0.5, y = v * h - 0.5;
  // Floor, not a bare cast: at u = 0, x is -0.5 and must give x0 = -1 with fx = 0.5. Truncation to
  // 0 would make fx negative and extrapolate.
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const double fx = x - x0, fy = y - y0;
  Vec4 r{};
  for (int k = 0; k < 4; ++k) {
    r[k] = f((1 - fy) * ((1 - fx) * texel(t, w, h, x0, y0)[k] + fx * texel(t, w, h, x0 + 1, y0)[k]) +
             fy * ((1 - fx) * texel(t, w, h, x0, y0 + 1)[k] + fx * texel(t, w, h, x0 + 1, y0 + 1)[k]));
  }
  return r;
}

std::string vec2Literal(double x, double y) {
  // std::to_string prints six decimals, so a whole number still gets a decimal point and reads as
  // a GLSL float. Digits beyond the sixth are lost; the coordinates used in these tests need no
  // more than five.
  return "vec2(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

TEST(ShadingLibrary, CoordinatesInputAndFields) {
  ZV_REQUIRE_GL();
  ShadingHarness h;
  // The picture occupies 3 x 2 texels of a 4 x 4 input texture.
  const int w = 4, hh = 4;
  // Alpha climbs from 0.25 to 1 over the sixteen texels, so no two are alike and a wrong lookup
  // shows. Colour is a fraction of alpha, which keeps the texels validly premultiplied.
  std::vector<float> input;
  for (int i = 0; i < w * hh; ++i) {
    const float a = 0.25f + 0.05f * i;
    input.insert(input.end(), {a * 0.1f * (i % 4), a * 0.05f * (i / 4), a * 0.5f, a});
  }
  h.setTexture(ShadingHarness::kInputUnit, w, hh, input);
  // The share of the texture that the picture fills: 3 of 4 columns and 2 of 4 rows.
  const double maxU = 0.75, maxV = 0.5;
  h.setVec2("maxUV", f(maxU), f(maxV));
  // 320 / 160 is the aspect of 2 that the expectations use.
  h.setVec2("resolution", 320.f, 160.f);
  // Four distinct texels, bottom row first, so (0, 1) is the one starting with 0.9. Four differing
  // channels also expose a swizzle mistake.
  const std::vector<float> mask = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f,
                                   0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f};
  h.setTexture(ShadingHarness::kMaskUnit, 2, 2, mask);
  h.setTexture(ShadingHarness::kPhysUnit, {0.1f, 0.2f, 0.03f, -0.04f});
  h.setFloat("Inertia", 1.5f);

  // Clamps in picture coordinates first, then scales to texture coordinates. (0.5, 0.25) becomes
  // (0.375, 0.125), the centre of texel (1, 0). At the right edge u = 0.75 lies midway between
  // columns 2 and 3, so the expected value includes half of a column outside the picture.
  auto srcAt = [&](double px, double py) {
    return bilinear(input, w, hh, std::clamp(px, 0.0, 1.0) * maxU, std::clamp(py, 0.0, 1.0) * maxV);
  };
  const double aspect = 2.0;
  // Samples at texel centres are held to a tight tolerance; blended ones get 1e-3, as GL filter
  // weights may have limited precision. The inertiaP case works out to (0.03 * 2 * 1.5, -0.04 *
  // 1.5) = (0.09, -0.06): only x is scaled by the aspect.
  const std::vector<Case> cases = {
      {"vec4(ASPECT(), toP(vec2(0.5, 0.25)), luma(vec3(0.2, 0.4, 0.6)))",
       v4(aspect, 0.5 * aspect, 0.25, 0.299 * 0.2 + 0.587 * 0.4 + 0.114 * 0.6), 1e-6f},
      // a texel centre inside the picture, then points outside and their clamped twins
      {"srcPM(vec2(0.5, 0.25))", texel(input, w, hh, 1, 0), 1e-5f},
      {"srcPM(" + vec2Literal(0.9, 0.6) + ")", srcAt(0.9, 0.6), 1e-3f},
      {"srcPM(vec2(1.7, -0.3))", srcAt(1.0, 0.0), 1e-3f},
      {"srcPM(vec2(1.0, 0.0))", srcAt(1.0, 0.0), 1e-3f},
      {"srcPM(vec2(-5.0, 3.0))", srcAt(0.0, 1.0), 1e-3f},
      {"srcPM(vec2(0.0, 1.0))", srcAt(0.0, 1.0), 1e-3f},
      // the field is read over the visible picture only, clamped to it
      {"field(vec2(0.25, 0.25))", texel(mask, 2, 2, 0, 0), 1e-5f},
      {"field(vec2(-1.0, 2.0))", texel(mask, 2, 2, 0, 1), 1e-5f},
      {"field(vec2(0.5, 0.75))", bilinear(mask, 2, 2, 0.5, 0.75), 1e-3f},
      // spring displacement from the ba channels; inertiaP in aspect units times Inertia
      {"vec4(inertiaD(vec2(3.0, -2.0)), inertiaP(vec2(0.5)))",
       v4(0.03, -0.04, 0.03 * aspect * 1.5, -0.04 * 1.5), 1e-6f},
  };
  expectCases(h, cases);
}

// One non-finite channel blanks the whole pixel. Otherwise channels are limited to 0..1 and colour
// is then capped by alpha: (-0.5, 0.2, 0.3, 0.25) becomes (0, 0.2, 0.25, 0.25).
Vec4 safePMRef(Vec4 c) {
  for (float x : c)
    if (!std::isfinite(x)) return {0, 0, 0, 0};
  // Runs after the finite check, since clamping would turn infinity into an ordinary 1 and let NaN
  // through. Alpha must be limited before it serves as the cap for colour.
  for (float& x : c) x = std::clamp(x, 0.f, 1.f);
  return {std::min(c[0], c[3]), std::min(c[1], c[3]), std::min(c[2], c[3]), c[3]};
}

TEST(ShadingLibrary, PremultipliedCompositing) {
  ZV_REQUIRE_GL();
  ShadingHarness h;
  // NaN and infinity have no GLSL literal, so they enter as uniforms, declared in the text passed
  // to expectCases below.
  h.setFloat("zvNaN", std::numeric_limits<float>::quiet_NaN());
  h.setFloat("zvInf", std::numeric_limits<float>::infinity());
  // outPM limits colour and alpha before multiplying: (1.5, 0.5, -0.2) at alpha 0.5 becomes (1,
  // 0.5, 0) * 0.5. The NaN cases visit the four channels in turn, so a check that misses one is
  // caught.
  const std::vector<Case> cases = {
      {"outPM(vec3(1.5, 0.5, -0.2), 0.5)", v4(0.5, 0.25, 0, 0.5), 1e-6f},
      {"outPM(vec3(0.5), 2.0)", v4(0.5, 0.5, 0.5, 1), 1e-6f},
      {"outPM(vec3(0.5), -1.0)", v4(0, 0, 0, 0), 0},
      {"safePM(vec4(1.2, 0.5, 0.5, 0.8))", safePMRef({1.2f, 0.5f, 0.5f, 0.8f}), 1e-6f},
      {"safePM(vec4(-0.5, 0.2, 0.3, 0.25))", safePMRef({-0.5f, 0.2f, 0.3f, 0.25f}), 1e-6f},
      {"safePM(vec4(0.2, 0.3, 0.4, 1.7))", safePMRef({0.2f, 0.3f, 0.4f, 1.7f}), 1e-6f},
      {"safePM(vec4(zvNaN, 0.5, 0.5, 0.8))", v4(0, 0, 0, 0), 0},
      {"safePM(vec4(0.5, zvNaN, 0.5, 0.8))", v4(0, 0, 0, 0), 0},
      {"safePM(vec4(0.5, 0.5, zvNaN, 0.8))", v4(0, 0, 0, 0), 0},
      {"safePM(vec4(0.5, 0.5, 0.5, zvNaN))", v4(0, 0, 0, 0), 0},
      {"safePM(vec4(0.5, 0.5, 0.5, zvInf))", v4(0, 0, 0, 0), 0},
      {"safePM(vec4(-zvInf, 0.5, 0.5, 0.8))", v4(0, 0, 0, 0), 0},
      // opaque top wins, transparent top leaves the under colour, else top + under (1 - a)
      {"over(vec4(0.3, 0.2, 0.1, 1.0), vec4(0.9, 0.8, 0.7, 1.0))", v4(0.3, 0.2, 0.1, 1), 0},
      {"over(vec4(0.0), vec4(0.4, 0.3, 0.2, 0.6))", v4(0.4, 0.3, 0.2, 0.6), 0},
      {"over(vec4(0.2, 0.1, 0.0, 0.5), vec4(0.4, 0.4, 0.4, 0.8))",
       v4(0.2 + 0.4 * 0.5, 0.1 + 0.4 * 0.5, 0.0 + 0.4 * 0.5, 0.5 + 0.8 * 0.5), 1e-6f},
  };
  expectCases(h, cases, "uniform float zvNaN;\nuniform float zvInf;\n");
}

TEST(ShadingLibrary, MaskAtModes) {
  ZV_REQUIRE_GL();
  ShadingHarness h;
  // Premultiplied texels: bright but nearly transparent, opaque dark, half-covered
  // bright, opaque slightly brighter.
  const std::vector<float> input = {1.0f,  1.0f,  1.0f,  0.00005f, 0.12f, 0.12f, 0.12f, 1.0f,
                                    0.3f,  0.3f,  0.3f,  0.5f,     0.14f, 0.14f, 0.14f, 1.0f};
  h.setTexture(ShadingHarness::kInputUnit, 4, 1, input);
  h.setVec2("maxUV", 1.f, 1.f);

  // Mirrors maskAt for texel i: scope below 0.5 gives 1 everywhere, a source that rounds to
  // anything but 1 gives alpha, and otherwise a luma ramp reaching 0.04 to either side of the key
  // applies.
  auto expected = [&](int i, float scope, float source, float key) -> double {
    const Vec4 c = texel(input, 4, 1, i, 0);
    if (scope < 0.5f) return 1.0;
    if (static_cast<int>(source + 0.5f) != 1) return c[3];
    const double a = c[3];
    // Luma is taken from the unpremultiplied colour, so the half-covered 0.3 counts as 0.6.
    // Near-zero alpha skips the division.
    const double l = a > 1e-4 ? (0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]) / a : 0.0;
    // With key 0 the ramp runs from -0.04 to 0.04 and a luma of 0 would still score 0.5; the alpha
    // factor forces such texels to 0. With key 0.12, luma 0.14 gives t = 0.75 and a mask of
    // 0.84375.
    return smoothRef(key - 0.04, key + 0.04, l) * (a < 1e-4 ? 0.0 : 1.0);
  };

  std::string log;
  // Texel centres, then a point left of the picture (reads texel 0).
  ASSERT_TRUE(h.buildCases({"vec4(maskAt(vec2(0.125, 0.5)), maskAt(vec2(0.375, 0.5)), "
                            "maskAt(vec2(0.625, 0.5)), maskAt(vec2(0.875, 0.5)))",
                            "vec4(maskAt(vec2(-1.0, 0.5)))"},
                           "", "", &log))
      << log;
  struct Mode {
    const char* what;
    float scope, source, key;
  };
  // Values such as 0.49, 0.5, 0.4 and 0.6 sit on both sides of the switching points, because the
  // modes arrive as floats.
  const Mode modes[] = {
      {"Full Frame ignores alpha", 0.f, 1.f, 0.12f},
      {"Full Frame below 0.5", 0.49f, 0.f, 0.12f},
      {"alpha", 1.f, 0.f, 0.12f},
      {"alpha (0.4 rounds down)", 0.5f, 0.4f, 0.12f},
      {"luma key, ramp around 0.12", 1.f, 1.f, 0.12f},
      {"luma key (0.6 rounds up), key 0: near-transparent still 0", 1.f, 0.6f, 0.0f},
  };
  for (const Mode& m : modes) {
    // Only uniforms change between modes, so the program built above is reused.
    h.setFloat("Scope", m.scope);
    h.setFloat("Mask_Source", m.source);
    h.setFloat("Luma_Key", m.key);
    const std::vector<Vec4> got = h.evaluate();
    ASSERT_EQ(got.size(), 2u);
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(got[0][i], expected(i, m.scope, m.source, m.key), 1e-4) << m.what << " texel " << i;
    // The second case spreads one scalar over its four channels, so checking the first is enough.
    EXPECT_NEAR(got[1][0], expected(0, m.scope, m.source, m.key), 1e-4) << m.what << " outside";
  }
}

// Relighting of one pixel by the formulas, on a field given as a function of texel.
struct Vol3DRef {
  // RGBA floats in bottom-up rows, w * h * 4 in number; they must be filled in before the call
  // operator samples them.
  std::vector<float> field;
  int w, h;
  Vec4 at(double u, double v) const { return bilinear(field, w, h, u, v); }

  // Derives a surface normal from field differences, lights it, and blends the lit colour over
  // `col` by amount and coverage. Terms are normalised so that a flat field changes nothing.
  std::array<double, 3> operator()(std::array<double, 3> col, double u, double v, double amt) const {
    if (amt <= 0.001) return col;
    // Neighbours are read two texels away on each side. The differences below are not divided by
    // that distance; the factors 7, 1.2 and 1.8 apply to the raw differences.
    const double ex = 2.0 / w, ey = 2.0 / h;
    const Vec4 F = at(u, v), x1 = at(u + ex, v), x0 = at(u - ex, v), y1 = at(u, v + ey),
               y0 = at(u, v - ey);
    auto height = [](const Vec4& s) { return 0.65 * s[2] + 0.35 * s[1]; };
    // The alpha-channel relief counts only where red reaches 0.2; below that its slope is dropped.
    const double inside = F[0] < 0.2 ? 0.0 : 1.0;
    const double gx = 7.0 * (height(x1) - height(x0)) + 1.2 * (x1[0] - x0[0]) +
                      1.8 * (x1[3] - x0[3]) * inside;
    const double gy = 7.0 * (height(y1) - height(y0)) + 1.2 * (y1[0] - y0[0]) +
                      1.8 * (y1[3] - y0[3]) * inside;
    // The constant 1 is the z part of the unnormalised normal, so the length is never below 1 and
    // the division holds for a zero gradient.
    const double nl = std::sqrt(gx * gx + gy * gy + 1.0);
    const double N[3] = {-gx / nl, -gy / nl, 1.0 / nl};
    const double ll = std::sqrt(0.45 * 0.45 + 0.55 * 0.55 + 0.7 * 0.7);
    const double L[3] = {-0.45 / ll, 0.55 / ll, 0.7 / ll};
    // H is the half vector between the light and a viewer looking straight along z.
    const double hl = std::sqrt(L[0] * L[0] + L[1] * L[1] + (L[2] + 1) * (L[2] + 1));
    const double H[3] = {L[0] / hl, L[1] / hl, (L[2] + 1) / hl};
    // Diffuse and specular response of the flat normal (0, 0, 1). Dividing by the first and
    // subtracting the second makes dif exactly 1 and spc 0 on level ground.
    const double flatD = 0.3 + L[2], flatS = std::pow(H[2], 40.0);
    const double ndl = N[0] * L[0] + N[1] * L[1] + N[2] * L[2];
    const double ndh = N[0] * H[0] + N[1] * H[1] + N[2] * H[2];
    const double dif = (0.3 + std::clamp(ndl, 0.0, 1.0)) / flatD;
    // The 1e-30 floor matches the one in the safe power wrapper; a flat normal has a base of 0
    // here.
    const double rim = std::pow(std::max(1.0 - std::clamp(N[2], 0.0, 1.0), 1e-30), 1.6);
    const double spc = std::max(std::pow(std::max(std::clamp(ndh, 0.0, 1.0), 1e-30), 40.0) - flatS, 0.0);
    // Darkens low blue values: 0 gives 0.55, 0.3 gives 0.775, and 0.6 or more gives 1.
    const double ao = F[2] <= 0.98 ? smoothRef(0.0, 0.6, F[2]) * 0.45 + 0.55 : 1.0;
    // Red plus half of green sets the weight. An empty field sums to 0, so k is 0 and the colour
    // survives although ao alone would darken it.
    const double k = amt * smoothRef(0.02, 0.25, F[0] + 0.5 * F[1]);
    std::array<double, 3> out{};
    for (int i = 0; i < 3; ++i) {
      const double lit = col[i] * dif * ao + (col[i] * 0.6 + 0.4) * rim * 0.7 + spc * 0.55;
      out[i] = col[i] + (lit - col[i]) * k;
    }
    return out;
  }
};

TEST(ShadingLibrary, Vol3D) {
  ZV_REQUIRE_GL();
  ShadingHarness h;
  const int w = 16, hh = 8;
  // Must match the size of the sloped field, as the reference steps by 2 / w and 2 / h. The
  // constant fields read the same value at any offset.
  h.setVec2("fieldTexel", 1.f / w, 1.f / hh);
  const std::array<double, 3> col = {0.6, 0.4, 0.2};
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  // The GLSL spelling of `col`; the two have to stay equal.
  const std::string colGlsl = "vec3(0.6, 0.4, 0.2)";

  // The amount gate reads no field: a NaN field cannot leak into the result.
  h.setTexture(ShadingHarness::kMaskUnit, {kNaN, kNaN, kNaN, kNaN});
  expectCases(h,
              {{"vec4(vol3D(" + colGlsl + ", vec2(0.5), 0.001), 0.0)", v4(0.6, 0.4, 0.2, 0), 0},
               {"vec4(vol3D(" + colGlsl + ", vec2(0.5), 0.0), 0.0)", v4(0.6, 0.4, 0.2, 0), 0},
               {"vec4(vol3D(" + colGlsl + ", vec2(0.5), -3.0), 0.0)", v4(0.6, 0.4, 0.2, 0), 0}},
              "", "amt gate: ");

  // A flat, fully covered field keeps the colour at any amount; so does an empty one.
  for (const Vec4& flat : {Vec4{1.f, 1.f, 1.f, 0.4f}, Vec4{0.f, 0.f, 0.f, 0.7f}}) {
    h.setTexture(ShadingHarness::kMaskUnit, flat);
    expectCases(h,
                {{"vec4(vol3D(" + colGlsl + ", vec2(0.5), 0.5), 0.0)", v4(0.6, 0.4, 0.2, 0), 1e-5f},
                 {"vec4(vol3D(" + colGlsl + ", vec2(0.3, 0.7), 1.0), 0.0)", v4(0.6, 0.4, 0.2, 0), 1e-5f},
                 {"vec4(vol3D(vec3(1.0), vec2(0.5), 1.0), 0.0)", v4(1, 1, 1, 0), 1e-5f},
                 {"vec4(vol3D(vec3(0.0), vec2(0.5), 1.0), 0.0)", v4(0, 0, 0, 0), 1e-5f}},
                "", flat[0] > 0 ? "flat field: " : "empty field: ");
  }

  // A sloped field: the full formula at two texel centres, one inside the figure
  // (with luma relief) and one in the fading margin (no relief, partial weight).
  Vol3DRef ref{{}, w, hh};
  // Channels are linear in u and v, giving constant slopes away from the borders. Red is about
  // 0.219 at the first probe, above the 0.2 relief limit, and about 0.069 at the second.
  for (int y = 0; y < hh; ++y) {
    for (int x = 0; x < w; ++x) {
      const double u = (x + 0.5) / w, v = (y + 0.5) / hh;
      ref.field.insert(ref.field.end(), {f(0.6 * u - 0.1), f(0.1 + 0.5 * u + 0.1 * v),
                                         f(0.1 + 0.4 * u + 0.2 * v), f(0.2 + 0.3 * u - 0.1 * v)});
    }
  }
  h.setTexture(ShadingHarness::kMaskUnit, w, hh, ref.field);
  std::vector<Case> cases;
  // Texel centres, whose neighbours two texels away are centres inside the texture too, so neither
  // filtering nor edge clamping affects the comparison. The first probe has full weight; the
  // second sums to about 0.205, within the 0.02..0.25 ramp.
  for (auto [u, v] : {std::pair<double, double>{8.5 / w, 4.5 / hh}, {4.5 / w, 2.5 / hh}}) {
    const auto e = ref(col, u, v, 0.8);
    cases.push_back({"vec4(vol3D(" + colGlsl + ", " + vec2Literal(u, v) + ", 0.8), 0.0)",
                     v4(e[0], e[1], e[2], 0), 2e-4f});
    // the expectation really differs from the input colour
    EXPECT_GT(std::abs(e[0] - col[0]) + std::abs(e[2] - col[2]), 0.01);
  }
  expectCases(h, cases, "", "sloped field: ");
}

}  // namespace
