// The optimised frame against the straightforward one, side by side on the
// moving sample figure for 60 frames: the physics (signal field, 25-read
// window, one draw with two outputs) against the two-draw shader that differences
// filtered signal reads, and the specialised main programs against the
// per-pixel main program with its constant-bound layer loop. The general main
// program (every choice made per pixel, what draws until a frame's specialised
// program is built) is held to the same bounds. Both paths get the
// same mask field and input every frame, and each frame both physics passes
// start from the same previous state: within 1e-3, or one half-float step where
// the stored value is coarser than that. Both main programs draw from the same
// fields: within 1/255 on 99.9% of the pixels, 4/255 everywhere. Printed, not
// checked: the pictures with each path's own physics step (a one-step rounding
// difference of the displacement moves hard luma-key edges by a fraction of a
// pixel), and the drift of the straightforward physics running free on its own
// state (rounding differences fed back through the spring).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "effects/kova_veldra.h"
#include "framework/render_scale.h"
#include "framework/shader_assembly.h"
#include "gl/render_target.h"
#include "render/sample_figure.h"
#include "tests/gl/fields_rig.h"
#include "tests/gl/shading_harness.h"
#include "zv_glsl.h"

namespace {

std::string referenceShader(const std::string& name) {
  std::ifstream file(std::string(ZV_REFERENCE_SHADERS) + "/" + name);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The main program's text as it was assembled before the specialisation.
std::string referenceMainText() {
  const std::string effect = referenceShader("veldra.glsl");
  return zvtest::kitLikeHeader() + zv::effectPrelude(effect, true) +
         zv::glsl::shading_safe_math_glsl +
         zv::safeMathRewrite(referenceShader("common.glsl") + zv::editEffectCode(effect) +
                             referenceShader("framework_main.glsl"));
}

// The specialised main program the frame picks for these parameters.
std::string specialisedMainText(const std::map<std::string, float>& p) {
  const zv::MainVariant variant = zv::mainVariantFor(p.at("Scope"), p.at("Mask_Source"),
                                                     p.at("Volume_3D"), true,
                                                     p.at("Motion_Mode"), p.at("Motion"));
  return zvtest::kitLikeHeader() +
         zv::variantFrameworkText(zv::assembleFrameworkText(zv::glsl::effects_veldra_glsl, true),
                                  variant);
}

const std::map<std::string, float> kDefaults = {
    {"Layers", 14.f},       {"Depth", 0.075f},      {"Angle", 225.f},   {"Glow", 0.6f},
    {"Hue", 0.5f},          {"Volume_3D", 0.f},     {"Mix", 1.f},       {"Motion_Mode", 0.f},
    {"Motion", 1.f},        {"Motion_Sens", 0.6f},  {"Motion_Decay", 0.92f},
    {"Debris", 0.35f},      {"Collide", 1.f},       {"Ground", 1.f},    {"Material", 0.f},
    {"Edge_Smooth", 0.8f},  {"Inertia", 1.f},       {"Scope", 1.f},     {"Mask_Source", 0.f},
    {"Luma_Key", 0.12f},    {"Render_Scale", 0.f},
};

double maxAbsDiff(const zvtest::Image& a, const zvtest::Image& b) {
  double worst = 0.0;
  for (size_t i = 0; i < a.px.size(); ++i)
    worst = std::max(worst, double(std::fabs(a.px[i] - b.px[i])));
  return worst;
}

std::vector<unsigned char> readRgba8(const gl::RenderTarget& t) {
  std::vector<unsigned char> px(size_t(t.width()) * t.height() * 4);
  gl::ScopedFramebufferBinding bind(t.framebuffer());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, t.width(), t.height(), GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  return px;
}

// The larger of 1e-3 and one step of a half float at the reference value: the
// fields are stored as half floats, whose step is 0.00098 from 1 and 0.00195
// from 2, so any rounding difference before the store shows as a whole step.
double halfStep(double v) {
  const double a = std::fabs(v);
  if (a < 6.103515625e-05) return std::ldexp(1.0, -24);
  return std::ldexp(1.0, std::ilogb(a) - 10);
}

// The worst texel difference as a fraction of its tolerance (1 = at the limit).
double stepDifference(const zvtest::Image& fast, const zvtest::Image& reference) {
  double worst = 0.0;
  for (size_t i = 0; i < fast.px.size(); ++i) {
    const double tolerance = std::max(1e-3, halfStep(reference.px[i]));
    worst = std::max(worst, std::fabs(double(fast.px[i]) - reference.px[i]) / tolerance);
  }
  return worst;
}

// Both straightforward physics draws, reading `phys` and `spring` as the
// previous state and writing `springOut` (stage 0) and `physOut` (stage 1).
void runReference(const gl::ShaderProgram& program, const zvtest::FieldsRig& rig,
                  const gl::Quad& quad, const gl::RenderTarget& phys,
                  const gl::RenderTarget& spring, const gl::RenderTarget& springOut,
                  const gl::RenderTarget& physOut, float warm, float inertia) {
  gl::ScopedProgramBinding use(program.id());
  gl::ScopedTextureBinding fieldUnit(0, rig.fields.maskPair().newestTarget().texture());
  gl::ScopedTextureBinding physUnit(1, phys.texture());
  gl::ScopedTextureBinding springUnit(2, spring.texture());
  program.setInt("fieldTex", 0);
  program.setInt("physTex", 1);
  program.setInt("physVTex", 2);
  program.setVec2("fieldTexel", 1.f / 480.f, rig.fields.fieldTexelY());
  program.setFloat("dt", rig.fields.frameDt());
  program.setFloat("warm", warm);
  program.setFloat("inertia", inertia);
  for (int stage = 0; stage < 2; ++stage) {
    gl::ScopedDrawTarget draw(stage == 0 ? springOut : physOut);
    program.setFloat("stage", float(stage));
    quad.draw();
  }
}

class MainPass {
 public:
  // `vertexCode`: the effect's own vertex code, which the reference has none of.
  bool build(const std::string& fragment, std::string* log, const std::string& vertexCode) {
    const std::string vertex = ffkit::effectVertexText(vertexCode);
    return program_.build(vertex.c_str(), fragment.c_str(), log);
  }
  void draw(const zvtest::MapParams& params, const gl::FrameInput& input, const gl::FrameInput& host,
            GLuint maskField, GLuint physField, GLuint revealField, GLuint alphaFloor,
            float fieldTexelY, const gl::Quad& quad, const gl::RenderTarget& target,
            GLuint figureReach = 0, int figureReachLevels = 0) const {
    gl::ScopedDrawTarget draw(target);
    gl::ScopedProgramBinding use(program_.id());
    gl::ScopedTextureBinding in(0, input.texture);
    gl::ScopedTextureBinding mask(1, maskField);
    gl::ScopedTextureBinding phys(5, physField);
    gl::ScopedTextureBinding reveal(6, revealField);
    gl::ScopedTextureBinding floorUnit(2, alphaFloor);
    gl::ScopedTextureBinding reachUnit(3, figureReach);
    for (const auto& [name, value] : params.values) program_.setFloat(name.c_str(), value);
    // The effect's once-per-frame values, as the frame sets them (the reference has none).
    zv::setVeldraFrameValues(program_, zv::veldraFrameValues(params.values.at("Hue")));
    program_.setVec2("resolution", float(target.width()), float(target.height()));
    program_.setInt("inputTexture", 0);
    program_.setVec2("maxUV", host.maxU(), host.maxV());
    program_.setVec2("fieldTexel", 1.f / 480.f, fieldTexelY);
    program_.setInt("maskField", 1);
    program_.setInt("physField", 5);
    program_.setInt("revealField", 6);
    program_.setInt("alphaFloor", 2);
    program_.setInt("figureReach", 3);
    program_.setInt("figureReachLevels", figureReachLevels);
    quad.draw();
  }

 private:
  gl::ShaderProgram program_;
};

struct PictureDifference {
  long pixels = 0, beyondOne = 0;
  int worst = 0;
  void add(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    for (size_t i = 0; i < a.size(); i += 4) {
      int d = 0;
      for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(int(a[i + c]) - int(b[i + c])));
      worst = std::max(worst, d);
      beyondOne += d > 1;
      ++pixels;
    }
  }
};

struct Setting {
  const char* name;
  std::map<std::string, float> changes;
};

// ctest and failure messages name the setting, not the bytes of the struct.
void PrintTo(const Setting& setting, std::ostream* os) { *os << setting.name; }

class FrameSameness : public ::testing::TestWithParam<Setting> {};

TEST_P(FrameSameness, SixtyFramesOfTheSampleMatchTheStraightforwardPasses) {
  ZV_REQUIRE_GL();
  constexpr int kWidth = 640, kHeight = 360, kFrames = 60;
  zvtest::FieldsRig rig;
  ASSERT_TRUE(rig.init(true, true, kWidth, kHeight));
  rig.setInputFilter(GL_LINEAR);
  rig.fieldHeight = zv::AnalysisFields::fieldHeightFor(kWidth, kHeight);
  rig.params.values = kDefaults;
  for (const auto& [name, value] : GetParam().changes) rig.params.values[name] = value;
  const auto& p = rig.params.values;

  // Straightforward physics with its own state.
  gl::ShaderProgram refPhysics;
  std::string log;
  const std::string refPhysicsText = referenceShader("physics_two_draws.frag");
  ASSERT_FALSE(refPhysicsText.empty());
  ASSERT_TRUE(refPhysics.build(zv::glsl::gl_pass_vert, refPhysicsText.c_str(), &log)) << log;
  zv::TargetPair refPhys, refSpring;
  gl::RenderTarget stepPhys, stepSpring;
  ASSERT_TRUE(stepPhys.create(480, rig.fieldHeight, GL_RGBA16F));
  ASSERT_TRUE(stepSpring.create(480, rig.fieldHeight, GL_RGBA16F));
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(refPhys.member[i].create(480, rig.fieldHeight, GL_RGBA16F));
    ASSERT_TRUE(refSpring.member[i].create(480, rig.fieldHeight, GL_RGBA16F));
  }

  MainPass fast, general, reference;
  const std::string vertexCode = zv::glsl::effects_veldra_vertex_glsl;
  ASSERT_TRUE(fast.build(specialisedMainText(p), &log, vertexCode)) << log;
  ASSERT_TRUE(general.build(zvtest::kitLikeHeader() +
                                zv::assembleFrameworkText(zv::glsl::effects_veldra_glsl, true),
                            &log, vertexCode))
      << log;
  ASSERT_TRUE(reference.build(referenceMainText(), &log, "")) << log;

  const float scale = zv::renderScaleFor(p.at("Render_Scale"), kWidth, kHeight);
  const int rw = zv::renderDimension(kWidth, scale), rh = zv::renderDimension(kHeight, scale);
  gl::RenderTarget fastOut, refOut;
  ASSERT_TRUE(fastOut.create(rw, rh, GL_RGBA8));
  ASSERT_TRUE(refOut.create(rw, rh, GL_RGBA8));
  const float maskMode = p.at("Scope") < 0.5f ? 2.f : p.at("Mask_Source");
  gl::Quad quad;
  ASSERT_TRUE(quad.init());

  double worstField = 0.0, worstStep = 0.0;
  PictureDifference same, generalSame, withPhysics, everyCopy;
  int framesWithReach = 0;
  zv::sample::FigureClip clip;
  clip.width = kWidth;
  clip.height = kHeight;
  for (int frame = 0; frame < kFrames; ++frame) {
    const zv::sample::Picture picture = zv::sample::renderFigurePremultiplied(clip, frame);
    std::vector<float> px(picture.rgba.size());
    for (size_t i = 0; i < px.size(); ++i) px[i] = picture.rgba[i] / 255.f;
    // The sample's rows run top down; the texture's bottom up.
    std::vector<float> flipped(px.size());
    const size_t row = size_t(kWidth) * 4;
    for (int y = 0; y < kHeight; ++y)
      std::copy_n(&px[size_t(kHeight - 1 - y) * row], row, &flipped[size_t(y) * row]);
    zvtest::writeTexture(rig.host.texture, kWidth, kHeight, flipped);

    ASSERT_TRUE(rig.fields.ensureFieldTargets(rig.fieldHeight));
    const float warm = rig.fields.physicsWarmup() <= 0 ? 1.f : 0.f;
    const gl::FrameInput input = rig.fields.runStabStage(rig.host, rig.fieldParams(), scale, rw, rh);
    rig.fields.runFieldsStage(input, rig.host, rig.fieldParams(maskMode, p.at("Luma_Key")), rig.time);
    rig.time += rig.step;

    // One step from the optimised path's own previous state: the rewrite's
    // error alone, without the feedback of earlier frames.
    runReference(refPhysics, rig, quad, rig.fields.physicsPair().olderTarget(),
                 rig.fields.springPair().olderTarget(), stepSpring, stepPhys, warm, p.at("Inertia"));
    const double physStep = stepDifference(zvtest::read(rig.fields.physicsPair().newestTarget()),
                                           zvtest::read(stepPhys));
    const double springStep = stepDifference(zvtest::read(rig.fields.springPair().newestTarget()),
                                             zvtest::read(stepSpring));
    EXPECT_LE(physStep, 1.0) << "physics field, frame " << frame;
    EXPECT_LE(springStep, 1.0) << "spring field, frame " << frame;
    worstStep = std::max({worstStep, physStep, springStep});

    // The straightforward path running free on its own state.
    runReference(refPhysics, rig, quad, refPhys.newestTarget(), refSpring.newestTarget(),
                 refSpring.writeTarget(), refPhys.writeTarget(), warm, p.at("Inertia"));
    refPhys.flip();
    refSpring.flip();
    worstField = std::max(
        {worstField,
         maxAbsDiff(zvtest::read(rig.fields.physicsPair().newestTarget()), zvtest::read(refPhys.newestTarget())),
         maxAbsDiff(zvtest::read(rig.fields.springPair().newestTarget()), zvtest::read(refSpring.newestTarget()))});

    const GLuint reveal = rig.fields.revealActive() ? rig.fields.revealFieldTexture() : 0;
    const GLuint mask = rig.fields.maskFieldTexture();
    // As the frame draws it: copies that cannot land on the figure are skipped.
    const GLuint reach = rig.fields.figureReachTexture();
    const int reachLevels = rig.fields.figureReachLevels();
    fast.draw(rig.params, input, rig.host, mask, rig.fields.physFieldTexture(), reveal,
              rig.fields.alphaFloorTexture(), rig.fields.fieldTexelY(), quad, fastOut, reach,
              reachLevels);
    const std::vector<unsigned char> a = readRgba8(fastOut);
    fast.draw(rig.params, input, rig.host, mask, rig.fields.physFieldTexture(), reveal,
              rig.fields.alphaFloorTexture(), rig.fields.fieldTexelY(), quad, fastOut);
    everyCopy.add(a, readRgba8(fastOut));
    framesWithReach += reachLevels > 0;
    reference.draw(rig.params, input, rig.host, mask, rig.fields.physFieldTexture(), reveal,
                   rig.fields.alphaFloorTexture(), rig.fields.fieldTexelY(), quad, refOut);
    const std::vector<unsigned char> referencePicture = readRgba8(refOut);
    same.add(a, referencePicture);
    general.draw(rig.params, input, rig.host, mask, rig.fields.physFieldTexture(), reveal,
                 rig.fields.alphaFloorTexture(), rig.fields.fieldTexelY(), quad, fastOut, reach,
                 reachLevels);
    generalSame.add(readRgba8(fastOut), referencePicture);
    reference.draw(rig.params, input, rig.host, mask, stepPhys.texture(), reveal,
                   rig.fields.alphaFloorTexture(), rig.fields.fieldTexelY(), quad, refOut);
    withPhysics.add(a, readRgba8(refOut));
  }
  EXPECT_LE(same.worst, 4);
  EXPECT_LE(double(same.beyondOne), 0.001 * double(same.pixels));
  // Skipping the copies that cannot land on the figure changes no pixel at all.
  EXPECT_EQ(everyCopy.worst, 0) << "drawn with every copy";
  // The full frame has no places without figure, so it gets no map.
  EXPECT_EQ(framesWithReach, p.at("Scope") < 0.5f ? 0 : kFrames);
  EXPECT_LE(generalSame.worst, 4) << "the general main program";
  EXPECT_LE(double(generalSame.beyondOne), 0.001 * double(generalSame.pixels))
      << "the general main program";
  std::printf(
      "[ %s ] physics one step: %.2f of the tolerance, free-running fields within %.2e; main "
      "pass: within %d/255, %ld of %ld pixels beyond 1/255 (general program: %d/255, %ld); with "
      "each path's own physics step: within %d/255, %ld beyond 1/255\n",
      GetParam().name, worstStep, worstField, same.worst, same.beyondOne, same.pixels,
      generalSame.worst, generalSame.beyondOne, withPhysics.worst, withPhysics.beyondOne);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, FrameSameness,
    ::testing::Values(Setting{"Defaults", {}}, Setting{"Volume3D", {{"Volume_3D", 1.f}}},
                      Setting{"MotionReveal", {{"Motion_Mode", 1.f}}},
                      Setting{"LumaKey", {{"Mask_Source", 1.f}}},
                      Setting{"RenderScale50", {{"Render_Scale", 3.f}}},
                      Setting{"FullFrameTwentyFourLayers", {{"Scope", 0.f}, {"Layers", 24.f}}}),
    [](const ::testing::TestParamInfo<Setting>& info) { return std::string(info.param.name); });

// The map's limits, on sparse figures: lone texels (one at the faintest alpha
// 8 bits hold), texels in the corners and on the edges, a small blob, at an odd
// size whose last cells the picture does not fill. At every setting the frame
// drawn with the map is the frame drawn with every copy, to the bit.
TEST(FrameSkipping, SkippedCopiesChangeNoPixelAroundSparseFigures) {
  ZV_REQUIRE_GL();
  constexpr int kWidth = 203, kHeight = 117;
  const Setting cases[] = {
      {"defaults", {}},
      {"deepest slab, 24 copies", {{"Depth", 0.15f}, {"Layers", 24.f}}},
      {"two copies along x", {{"Layers", 2.f}, {"Angle", 0.f}}},
      {"deepest, straight up", {{"Angle", 90.f}, {"Depth", 0.15f}}},
      {"down to the right", {{"Angle", 315.f}, {"Depth", 0.12f}}},
      {"no depth", {{"Depth", 0.f}}},
      {"luma key", {{"Mask_Source", 1.f}, {"Luma_Key", 0.05f}}},
      {"half render scale", {{"Render_Scale", 3.f}, {"Depth", 0.15f}}},
  };
  auto alphaAt = [](int x, int y) -> float {
    if ((x == 0 && y == 0) || (x == kWidth - 1 && y == kHeight - 1)) return 1.f;
    if (x == kWidth - 1 && y == 0) return 0.5f;
    if ((x == 0 && y == kHeight - 1) || (x == 101 && y == 58)) return 1.f / 255.f;
    if (x == 150 && y == kHeight - 1) return 0.3f;
    if (x >= 60 && x <= 62 && y >= 30 && y <= 32) return 1.f;
    return 0.f;
  };
  for (const Setting& setting : cases) {
    SCOPED_TRACE(setting.name);
    zvtest::FieldsRig rig;
    ASSERT_TRUE(rig.init(true, true, kWidth, kHeight));
    rig.setInputFilter(GL_LINEAR);
    rig.fieldHeight = zv::AnalysisFields::fieldHeightFor(kWidth, kHeight);
    rig.params.values = kDefaults;
    for (const auto& [name, value] : setting.changes) rig.params.values[name] = value;
    const auto& p = rig.params.values;
    rig.paint([&](int x, int y) {
      const float a = alphaAt(x, y);
      return zvtest::Rgba{0.9f * a, 0.7f * a, 0.5f * a, a};
    });

    MainPass fast;
    std::string log;
    ASSERT_TRUE(fast.build(specialisedMainText(p), &log, zv::glsl::effects_veldra_vertex_glsl))
        << log;
    const float scale = zv::renderScaleFor(p.at("Render_Scale"), kWidth, kHeight);
    const int rw = zv::renderDimension(kWidth, scale), rh = zv::renderDimension(kHeight, scale);
    gl::RenderTarget out;
    ASSERT_TRUE(out.create(rw, rh, GL_RGBA8));
    gl::Quad quad;
    ASSERT_TRUE(quad.init());

    PictureDifference everyCopy;
    for (int frame = 0; frame < 4; ++frame) {
      ASSERT_TRUE(rig.fields.ensureFieldTargets(rig.fieldHeight));
      const gl::FrameInput input = rig.fields.runStabStage(rig.host, rig.fieldParams(), scale, rw, rh);
      rig.fields.runFieldsStage(input, rig.host, rig.fieldParams(p.at("Mask_Source"), p.at("Luma_Key")),
                                rig.time);
      rig.time += rig.step;
      ASSERT_GT(rig.fields.figureReachLevels(), 0);
      auto draw = [&](int levels) {
        fast.draw(rig.params, input, rig.host, rig.fields.maskFieldTexture(),
                  rig.fields.physFieldTexture(), 0, rig.fields.alphaFloorTexture(),
                  rig.fields.fieldTexelY(), quad, out, rig.fields.figureReachTexture(), levels);
        return readRgba8(out);
      };
      const std::vector<unsigned char> withMap = draw(rig.fields.figureReachLevels());
      everyCopy.add(withMap, draw(0));
    }
    EXPECT_EQ(everyCopy.worst, 0) << everyCopy.beyondOne << " pixels differ by more than 1/255";
    // The map does hold places without figure here, so copies were skipped.
    const zvtest::Image cells = zvtest::read(rig.fields.figureReach().cells());
    EXPECT_TRUE(std::any_of(cells.px.begin(), cells.px.end(), [](float v) { return v == 0.f; }));
    EXPECT_TRUE(std::any_of(cells.px.begin(), cells.px.end(), [](float v) { return v == 1.f; }));
  }
}

}  // namespace
