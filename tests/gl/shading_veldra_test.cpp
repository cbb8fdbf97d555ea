// The Veldra effect's GLSL: its helpers' worked values, and the whole assembled
// main program (kit-like header + framework text) drawn on synthetic inputs.
// Expected colours are worked out here from the formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "effects/kova_veldra.h"
#include "framework/shader_assembly.h"
#include "tests/gl/shading_harness.h"
#include "tests/support/gl_context.h"
#include "zv_glsl.h"

namespace {

using zvtest::ShadingHarness;
using zvtest::Vec4;
using Rgb = std::array<double, 3>;

// Checks the effect's GLSL at two levels: its colour helpers as single expressions, and the
// assembled main program drawn on small synthetic pictures. C++ reference functions give the hue,
// side and face colours, and are themselves compared with literal numbers. The drawing tests share
// a fixture that builds the program and loads neutral defaults; a test then supplies input texture
// and resolution, changes the few parameters it studies, draws, and probes pixels in bottom-up
// rows. They cover slab displacement, rim, full-frame fill, empty input, bypass, motion reveal and
// non-finite parameters.
double fract(double x) { return x - std::floor(x); }

Rgb hueRef(double h, double sat) {
  const double offsets[3] = {0.0, 2.0 / 3.0, 1.0 / 3.0};
  Rgb c{};
  for (int i = 0; i < 3; ++i) {
    const double p = std::abs(fract(fract(h) + offsets[i]) * 6.0 - 3.0);
    c[i] = 1.0 + (std::clamp(p - 1.0, 0.0, 1.0) - 1.0) * sat;
  }
  return c;
}

// Side colour at depth fraction f, where 1 is the deepest copy and smaller values are brighter. At
// f = 0.5 red is 0.4 * 0.5 + 0.05 = 0.25. The hue is fixed at 0.5, so expectations hold only while
// the shader uses that hue.
Rgb sideRef(double f) {
  const Rgb hue = hueRef(0.5, 0.6);
  Rgb c{};
  for (int i = 0; i < 3; ++i) c[i] = hue[i] * (0.25 + 0.5 * (1.0 - f)) + 0.1 * (1.0 - f);
  return c;
}

// Moves the source colour 35% towards a cool tint scaled by its luma L, which the caller supplies.
// White gives 1 + (0.935 - 1) * 0.35 = 0.97725 in red. Nothing is clamped: its blue comes to
// 1.035.
Rgb faceRef(const Rgb& s, double L) {
  const double cool[3] = {0.85, 0.95, 1.0};
  Rgb c{};
  for (int i = 0; i < 3; ++i) c[i] = s[i] + (cool[i] * (0.4 + 0.7 * L) - s[i]) * 0.35;
  return c;
}

Vec4 opaque(const Rgb& c) {
  return {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]), 1.f};
}

// Uses EXPECT, so one bad channel or pixel does not hide the others. A NaN fails too, since it is
// within no tolerance.
void expectPixel(const Vec4& got, const Vec4& want, float tol, const std::string& what) {
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], tol) << what << " [" << k << "]";
}

// Alpha 0 matches the expressions that wrap a vec3 helper as vec4(..., 0.0).
Vec4 rgb0(const Rgb& c) {
  return {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]), 0.f};
}

TEST(ShadingVeldra, HelperWorkedValues) {
  ZV_REQUIRE_GL();
  ShadingHarness h;
  // The side-colour expressions read the Hue uniform, and 0.5 is the hue built into sideRef.
  h.setFloat("Hue", 0.5f);
  struct Case {
    std::string expr;
    Vec4 expected;
  };
  const std::vector<Case> cases = {
      {"vec4(hueRGB(0.5, 0.6), 0.0)", rgb0(hueRef(0.5, 0.6))},
      {"vec4(hueRGB(1.25, 1.0), 0.0)", rgb0(hueRef(0.25, 1.0))},
      {"vec4(hueRGB(-0.25, 0.6), 0.0)", rgb0(hueRef(0.75, 0.6))},
      // side colours for 14 layers: deepest, middle, nearest
      {"vec4(veldraSide(hueRGB(Hue, 0.6), 14.0 / 14.0), 0.0)", rgb0(sideRef(1.0))},
      {"vec4(veldraSide(hueRGB(Hue, 0.6), 7.0 / 14.0), 0.0)", rgb0(sideRef(0.5))},
      {"vec4(veldraSide(hueRGB(Hue, 0.6), 1.0 / 14.0), 0.0)", rgb0(sideRef(1.0 / 14.0))},
      // front face of a white and a black pixel, before outPM clamps
      {"vec4(veldraFace(vec3(1.0), 1.0), 0.0)", rgb0(faceRef({1, 1, 1}, 1.0))},
      {"vec4(veldraFace(vec3(0.0), 0.0), 0.0)", rgb0(faceRef({0, 0, 0}, 0.0))},
  };
  std::vector<std::string> exprs;
  for (const Case& c : cases) exprs.push_back(c.expr);
  std::string log;
  // Passing the effect code puts its helpers in front of the case expressions, where they can be
  // called directly.
  ASSERT_TRUE(h.buildCases(exprs, zv::glsl::effects_veldra_glsl, "", &log,
                           zv::glsl::effects_veldra_vertex_glsl))
      << log;
  const std::vector<Vec4> got = h.evaluate();
  ASSERT_EQ(got.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) expectPixel(got[i], cases[i].expected, 1e-5f, cases[i].expr);

  // The reference formulas give the known worked values.
  const Rgb hue = hueRef(0.5, 0.6), deep = sideRef(1.0), mid = sideRef(0.5), near = sideRef(1.0 / 14.0);
  const Rgb white = faceRef({1, 1, 1}, 1.0), black = faceRef({0, 0, 0}, 0.0);
  // Rows follow the order of `refs` below. The nearest side has 1 - f = 13 / 14, so its red is 0.4
  // * 0.7143 + 0.0929 = 0.3786.
  const double worked[][3] = {{0.4, 1.0, 1.0},         {0.1, 0.25, 0.25},       {0.25, 0.55, 0.55},
                                 {0.3786, 0.8071, 0.8071}, {0.97725, 1.01575, 1.035}, {0.119, 0.133, 0.14}};
  const Rgb* refs[] = {&hue, &deep, &mid, &near, &white, &black};
  for (int r = 0; r < 6; ++r)
    for (int i = 0; i < 3; ++i) EXPECT_NEAR((*refs[r])[i], worked[r][i], 1e-4) << r << " " << i;
}

TEST(ShadingVeldra, AssembledProgramCompiles) {
  ZV_REQUIRE_GL();
  // The motion flag selects the assembled text, so both settings are compiled, on a fresh harness.
  // EXPECT lets the second run even if the first fails.
  for (bool motion : {true, false}) {
    ShadingHarness h;
    std::string log;
    EXPECT_TRUE(h.build(zv::assembleFrameworkText(zv::glsl::effects_veldra_glsl, motion), &log,
                        zv::glsl::effects_veldra_vertex_glsl))
        << "framework motion " << motion << "\n"
        << log;
  }
}

// The whole main program on small synthetic inputs.
class VeldraProgram : public ::testing::Test {
 protected:
  // Leaves the harness ready except for the input texture and resolution, which the tests choose.
  void SetUp() override {
    ZV_REQUIRE_GL();
    std::string log;
    ASSERT_TRUE(h.build(zv::assembleFrameworkText(zv::glsl::effects_veldra_glsl, true), &log,
                        zv::glsl::effects_veldra_vertex_glsl))
        << log;
    // Gives the host parameters a value up front, so a test states only what it changes.
    for (const auto& [name, v] : kDefaults) h.setFloat(name, v);
    // The frame's value for the default Hue, as the effect sets it.
    const zv::VeldraFrameValues frame = zv::veldraFrameValues(kDefaults.at("Hue"));
    // Computed on the CPU from the default Hue. Setting the Hue uniform later does not update it;
    // a test that changes the hue would have to set slabHue as well.
    h.setVec3("slabHue", frame.hue[0], frame.hue[1], frame.hue[2]);
    // The picture fills the whole input texture unless a test says otherwise.
    h.setVec2("maxUV", 1.f, 1.f);
    // Zero fields mean no soft mask, hence no rim, and no spring displacement.
    h.setTexture(ShadingHarness::kMaskUnit, {0.f, 0.f, 0.f, 0.f});
    h.setTexture(ShadingHarness::kPhysUnit, {0.f, 0.f, 0.f, 0.f});
    h.setTexture(ShadingHarness::kRevealUnit, {0.f, 0.f, 0.f, 0.f});
  }

  // An opaque grey block x in [10, 20), y in [6, 12) on a transparent 40 x 20 picture.
  void setBlockInput() {
    // Filled row by row from the bottom, in the order setTexture expects. Sharp edges on whole
    // pixels make shifts of whole pixels exact to probe.
    std::vector<float> input;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const bool in = x >= 10 && x < 20 && y >= 6 && y < 12;
        input.insert(input.end(), {in ? 0.5f : 0.f, in ? 0.5f : 0.f, in ? 0.5f : 0.f, in ? 1.f : 0.f});
      }
    h.setTexture(ShadingHarness::kInputUnit, kW, kH, input);
    h.setVec2("resolution", kW, kH);
  }

  std::vector<Vec4> draw() { return h.render(kW, kH); }
  static Vec4 at(const std::vector<Vec4>& img, int x, int y) { return img[static_cast<size_t>(y) * kW + x]; }

  // Needs an entry for each host parameter: the non-finite test looks names up with at(), which
  // throws on a missing one. Motion_Mode 0 keeps the reveal off, so a plain draw shows the effect
  // alone.
  inline static const std::map<std::string, float> kDefaults = {
      {"Layers", 14.f},      {"Depth", 0.075f},     {"Angle", 225.f},        {"Glow", 0.6f},
      {"Hue", 0.5f},         {"Volume_3D", 0.f},    {"Mix", 1.f},            {"Motion_Mode", 0.f},
      {"Motion", 1.f},       {"Motion_Sens", 0.6f}, {"Motion_Decay", 0.92f}, {"Debris", 0.35f},
      {"Collide", 1.f},      {"Ground", 1.f},       {"Material", 0.f},       {"Edge_Smooth", 0.8f},
      {"Inertia", 1.f},      {"Scope", 1.f},        {"Mask_Source", 0.f},    {"Luma_Key", 0.12f},
      {"Render_Scale", 0.f},
  };
  static constexpr int kW = 40;
  static constexpr int kH = 20;
  // GoogleTest creates a new fixture per test, so uniforms and textures do not carry over.
  ShadingHarness h;
};

// Copies are shifted along Angle by Depth * f picture heights, bent by inertia.
TEST_F(VeldraProgram, SlabFollowsAngleDepthAndInertia) {
  // The block supplies a figure with known edges; the slab is what shows beyond them.
  setBlockInput();
  // Two layers give depth fractions 0.5 and 1, hence shifts of one and two pixels with the depth
  // set next.
  h.setFloat("Layers", 2.f);
  h.setFloat("Depth", 0.1f);  // picture 2 units wide: the deepest copy moves 2 pixels
  struct Probe {
    int x, y;
    float f;  // depth fraction of the copy seen there; 0: nothing
  };
  struct Case {
    const char* what;
    // springX goes to the blue channel of the physics texture, as a displacement in uv units.
    float angle, springX, inertia;
    std::vector<Probe> probes;
  };
  // At angle 0 the block's last column, 19, is carried to 20 by the middle copy and to 21 by the
  // deepest. Column 20 lies under both and shows 0.5, so the nearer copy wins. With the spring the
  // shifts become 2 and 4 pixels, which leaves 22 and 23 to the deepest copy alone. The last
  // probes of a case check where the slab ends.
  const Case cases[] = {
      {"Angle 0: right", 0.f, 0.f, 1.f, {{20, 8, 0.5f}, {21, 8, 1.f}, {22, 8, 0.f}, {9, 8, 0.f}}},
      {"Angle 90: up", 90.f, 0.f, 1.f, {{15, 12, 0.5f}, {15, 13, 1.f}, {15, 14, 0.f}, {15, 5, 0.f}}},
      {"Angle 180: left", 180.f, 0.f, 1.f, {{9, 8, 0.5f}, {8, 8, 1.f}, {7, 8, 0.f}, {20, 8, 0.f}}},
      {"Angle 270: down", 270.f, 0.f, 1.f, {{15, 5, 0.5f}, {15, 4, 1.f}, {15, 3, 0.f}, {15, 12, 0.f}}},
      // spring 0.0625 uv right: 8 * 0.0625 * aspect 2 doubles the reach
      {"inertia doubles the shift", 0.f, 0.0625f, 1.f,
       {{21, 8, 0.5f}, {22, 8, 1.f}, {23, 8, 1.f}, {24, 8, 0.f}}},
      {"Inertia 0 ignores the spring", 0.f, 0.0625f, 0.f, {{20, 8, 0.5f}, {21, 8, 1.f}, {22, 8, 0.f}}},
  };
  // The second argument is the luma of the grey block, 0.5.
  const Vec4 face = opaque(faceRef({0.5, 0.5, 0.5}, 0.5));
  for (const Case& c : cases) {
    // Every case sets angle, inertia and spring, so nothing lingers from the one before.
    h.setFloat("Angle", c.angle);
    h.setFloat("Inertia", c.inertia);
    h.setTexture(ShadingHarness::kPhysUnit, {0.f, 0.f, c.springX, 0.f});
    const std::vector<Vec4> img = draw();
    ASSERT_EQ(img.size(), static_cast<size_t>(kW * kH));
    for (const Probe& p : c.probes) {
      // A fraction of 0 marks a spot that must stay fully transparent; the copies themselves are
      // opaque.
      const Vec4 want = p.f > 0 ? opaque(sideRef(p.f)) : Vec4{0, 0, 0, 0};
      expectPixel(at(img, p.x, p.y), want, 2e-3f,
                  std::string(c.what) + " at " + std::to_string(p.x) + "," + std::to_string(p.y));
    }
    // inside the figure the lit front face covers the slab (no rim: soft mask 0)
    expectPixel(at(img, 15, 8), face, 1e-4f, std::string(c.what) + " face");
  }
}

TEST_F(VeldraProgram, RimPeaksOnTheOutline) {
  setBlockInput();
  h.setTexture(ShadingHarness::kMaskUnit, {0.f, 0.5f, 0.f, 0.f});  // soft mask 0.5: outline
  const Rgb face = faceRef({0.5, 0.5, 0.5}, 0.5), hue = hueRef(0.5, 0.6);
  for (float glow : {0.f, 0.6f, 1.f}) {
    h.setFloat("Glow", glow);
    Rgb want{};
    // The rim adds to the face and is then limited. At glow 1 green reaches 0.574 + 0.6 and is cut
    // to 1, while red ends at 0.548 + 0.24 = 0.788, so both the clamped and the free range are
    // covered.
    for (int i = 0; i < 3; ++i) want[i] = std::clamp(face[i] + hue[i] * glow * 0.6, 0.0, 1.0);
    expectPixel(at(draw(), 15, 8), opaque(want), 1e-4f, "Glow " + std::to_string(glow));
  }
}

TEST_F(VeldraProgram, FullFrameFillsWithNearestSideColour) {
  // With a transparent input, coverage can come only from Scope 0, which makes the mask 1
  // everywhere.
  h.setTexture(ShadingHarness::kInputUnit, {0.f, 0.f, 0.f, 0.f});
  h.setVec2("resolution", kW, kH);
  h.setFloat("Scope", 0.f);
  const std::vector<Vec4> img = draw();
  ASSERT_EQ(img.size(), static_cast<size_t>(kW * kH));
  // With the default 14 layers the nearest copy has fraction 1 / 14 and hides the deeper ones. No
  // face is expected, as the input has no alpha.
  const Vec4 want = opaque(sideRef(1.0 / 14.0));
  // Two opposite corners and the middle: shifted copies must leave no gap at the picture's edge.
  for (auto [x, y] : {std::pair<int, int>{0, 0}, {20, 10}, {39, 19}})
    expectPixel(at(img, x, y), want, 1e-4f, "pixel " + std::to_string(x) + "," + std::to_string(y));
}

TEST_F(VeldraProgram, NoCoverageStaysTransparent) {
  h.setTexture(ShadingHarness::kInputUnit, {0.f, 0.f, 0.f, 0.f});
  h.setVec2("resolution", kW, kH);
  // Scope stays at its default of 1, so the mask follows the empty alpha. The tolerance of 0
  // admits no residue from rim or slab.
  for (const Vec4& p : draw()) expectPixel(p, {0, 0, 0, 0}, 0.f, "transparent input");
}

TEST_F(VeldraProgram, MixZeroReturnsTheInput) {
  // Valid premultiplied pixels, a transparent one and one with rgb above alpha.
  const std::vector<Vec4> texels = {
      {0.2f, 0.4f, 0.6f, 1.f}, {0.1f, 0.05f, 0.2f, 0.25f}, {0.f, 0.f, 0.f, 0.f}, {0.9f, 0.2f, 0.2f, 0.5f}};
  std::vector<float> input;
  // The width is a multiple of 4, so the kinds form vertical stripes and pixels 0 to 3 of the
  // bottom row show one of each.
  for (int i = 0; i < kW * kH; ++i) input.insert(input.end(), texels[i % 4].begin(), texels[i % 4].end());
  // Nearest filtering keeps neighbouring kinds from blending into the sample.
  h.setTexture(ShadingHarness::kInputUnit, kW, kH, input, GL_NEAREST);
  h.setVec2("resolution", kW, kH);
  h.setFloat("Mix", 0.f);
  const std::vector<Vec4> img = draw();
  ASSERT_EQ(img.size(), static_cast<size_t>(kW * kH));
  for (int i = 0; i < 4; ++i) {
    Vec4 want = texels[i];
    // Even the bypass returns valid premultiplied colour: red 0.9 at alpha 0.5 comes back as 0.5.
    for (int k = 0; k < 3; ++k) want[k] = std::min(want[k], want[3]);  // made valid
    expectPixel(img[i], want, 1e-5f, "texel kind " + std::to_string(i));
  }
}

// The framework main: where nothing moves, "Motion" shows the input.
TEST_F(VeldraProgram, MotionRevealMixesInputAndEffect) {
  // The picture is the left half of a 16 x 4 input texture; the reveal field covers
  // the whole texture and is read at the input-texture coordinate.
  const int tw = 16, th = 4, w = 8, hgt = 4;
  // The first eight values lie under the picture and straddle the 0.02..0.5 ramp: 0.02 gives 0,
  // 0.26 gives one half, and 0.5 gives 1. The rest is a constant 0.9, so stretching the lookup
  // over the whole texture would give visibly wrong weights.
  const float reveal[tw] = {0.f, 0.02f, 0.26f, 0.5f, 1.f, 0.01f, 0.6f, 0.3f,
                            0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f};
  std::vector<float> input, field;
  for (int y = 0; y < th; ++y)
    for (int x = 0; x < tw; ++x) {
      // Alpha varies inside the picture, so the blend is tested on that channel too; outside, it
      // is opaque.
      const float a = x < w ? 0.6f + 0.05f * (x % 8) : 1.f;
      input.insert(input.end(), {a * 0.1f * (x % 5), a * (0.3f + 0.1f * y), a * 0.7f, a});
      field.insert(field.end(), {reveal[x], 0.f, 0.f, 0.f});
    }
  h.setTexture(ShadingHarness::kInputUnit, tw, th, input);
  h.setTexture(ShadingHarness::kRevealUnit, tw, th, field);
  h.setVec2("maxUV", 0.5f, 1.f);
  h.setVec2("resolution", w, hgt);
  h.setFloat("Scope", 0.f);  // slab everywhere, so the effect differs from the input

  // The first draw, with the reveal off, records the pure effect. The later draws are compared
  // with blends of it and the input, so the other parameters must not change in between.
  h.setFloat("Motion_Mode", 0.f);
  const std::vector<Vec4> effect = h.render(w, hgt);
  ASSERT_EQ(effect.size(), static_cast<size_t>(w * hgt));

  auto smooth = [](double a, double b, double x) {
    const double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3 - 2 * t);
  };
  struct Case {
    float mode, motion;
  };
  // The first two cases reveal fully and by half. The others sit below the motion and mode
  // thresholds and must show the effect unchanged.
  for (const Case c : {Case{1.f, 1.f}, Case{1.f, 0.5f}, Case{1.f, 0.0005f}, Case{0.4f, 1.f}}) {
    h.setFloat("Motion_Mode", c.mode);
    h.setFloat("Motion", c.motion);
    const std::vector<Vec4> img = h.render(w, hgt);
    ASSERT_EQ(img.size(), effect.size());
    const bool on = c.mode > 0.5f && c.motion > 0.001f;
    for (int y = 0; y < hgt; ++y)
      for (int x = 0; x < w; ++x) {
        const double mv = smooth(0.02, 0.5, reveal[x]);
        // `motion` fades the reveal in: where the field is still, k is 0 at motion 1 (the input
        // alone) and 0.5 at motion 0.5.
        const double k = on ? 1.0 + (mv - 1.0) * c.motion : 1.0;
        // Two strides: the drawing is 8 pixels wide, the input texture 16 texels. Halving u
        // through maxUV puts the centre of pixel x on the centre of texel x, so no filtering
        // enters the comparison.
        const size_t p = static_cast<size_t>(y) * w + x, t = (static_cast<size_t>(y) * tw + x) * 4;
        Vec4 want{};
        for (int i = 0; i < 4; ++i) want[i] = static_cast<float>(input[t + i] + (effect[p][i] - input[t + i]) * k);
        expectPixel(img[p], want, 1e-5f,
                    "mode " + std::to_string(c.mode) + " motion " + std::to_string(c.motion) +
                        " x " + std::to_string(x));
      }
  }
  // the case really tells the effect from the input
  EXPECT_GT(std::abs(effect[0][0] - input[0]) + std::abs(effect[0][1] - input[1]), 0.05);
}

// Whatever a host sends, every pixel is valid premultiplied colour.
TEST_F(VeldraProgram, NonFiniteParametersGiveValidPixels) {
  const int w = 12, hgt = 6;
  std::vector<float> input, mask;
  // Alpha cycles through 0, 0.5 and 1 with colour below it, so the input is valid and an invalid
  // pixel must come from the parameter.
  for (int i = 0; i < w * hgt; ++i) {
    const float a = (i % 3) * 0.5f;
    input.insert(input.end(), {a * 0.8f, a * 0.3f, a * 0.5f, a});
    mask.insert(mask.end(), {a, 0.1f * (i % 7), 0.5f * a, 0.3f});
  }
  h.setTexture(ShadingHarness::kInputUnit, w, hgt, input);
  h.setTexture(ShadingHarness::kMaskUnit, w, hgt, mask);
  h.setTexture(ShadingHarness::kPhysUnit, {0.5f, -0.2f, 0.01f, -0.02f});
  h.setTexture(ShadingHarness::kRevealUnit, w, hgt, mask);
  h.setVec2("resolution", w, hgt);
  h.setVec2("fieldTexel", 1.f / w, 1.f / hgt);
  // Turns on reveal and relighting, which the defaults leave off, so bad values travel through
  // those branches as well.
  h.setFloat("Motion_Mode", 1.f);
  h.setFloat("Motion", 0.7f);
  h.setFloat("Volume_3D", 0.5f);
  const float kInf = std::numeric_limits<float>::infinity();
  // Repeats the three settings above for the restore step; the two places have to agree.
  const std::map<std::string, float> base = {{"Motion_Mode", 1.f}, {"Motion", 0.7f}, {"Volume_3D", 0.5f}};
  for (const char* name : zvtest::kParamNames) {
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), kInf, -kInf}) {
      // One parameter is bad at a time, so a failure names its cause.
      h.setFloat(name, bad);
      const std::vector<Vec4> img = h.render(w, hgt);
      ASSERT_EQ(img.size(), static_cast<size_t>(w * hgt));
      for (size_t i = 0; i < img.size(); ++i) {
        const Vec4& p = img[i];
        // Written as positive comparisons, which are false for NaN, so a NaN channel counts as
        // invalid. The 1e-6 allows for rounding when colour equals alpha.
        const bool valid = std::all_of(p.begin(), p.end(), [](float v) { return v >= 0.f && v <= 1.f; }) &&
                           p[0] <= p[3] + 1e-6f && p[1] <= p[3] + 1e-6f && p[2] <= p[3] + 1e-6f;
        EXPECT_TRUE(valid) << name << " = " << bad << ", pixel " << i << ": " << p[0] << " " << p[1]
                           << " " << p[2] << " " << p[3];
      }
    }
    // back to a normal value for the next parameter
    const auto it = base.find(name);
    // The altered settings come first; falling back to the defaults for them would switch the
    // reveal or relighting off for the remaining parameters.
    h.setFloat(name, it != base.end() ? it->second : kDefaults.at(name));
  }
}

}  // namespace
