// Debris inside the frame pipeline: the route, pieces frozen while debris is
// off, and the clean-up that releases the GL side but keeps the pieces' clock.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "effects/kova_veldra.h"
#include "tests/gl/fields_rig.h"

namespace zv {
namespace {

using zvtest::Image;

// The host's side: a moving opaque disc on transparency as input, and an RGBA8 output.
class MovingDisc {
 public:
  static constexpr int kW = 128, kH = 72;
  MovingDisc() {
    texture_.reset(gl::genTexture());
    EXPECT_TRUE(output_.create(kW, kH, GL_RGBA8));
  }
  // Each call uploads a fresh picture into the same texture name, binds the output with its
  // viewport, then runs one plug-in frame. The caller moves the disc by changing cx between calls.
  FFResult frame(KOVA_Veldra& fx, float cx) {
    std::vector<unsigned char> px(size_t(kW) * kH * 4);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        // Measured from the pixel centre: with cx = 30 the middle rows are covered from x = 10 to
        // x = 49.
        const float dx = x + 0.5f - cx, dy = y + 0.5f - kH * 0.5f;
        const bool in = dx * dx + dy * dy < 20.f * 20.f;
        unsigned char* p = &px[(size_t(y) * kW + x) * 4];
        // Red alternates every 3 columns, 80 then 230. The stripes are tied to the frame, not the
        // disc, so they stay put while the outline moves over them.
        p[0] = in ? ((x / 3) % 2 ? 230 : 80) : 0;
        p[1] = in ? 150 : 0;
        p[2] = in ? 40 : 0;
        p[3] = in ? 255 : 0;
      }
    glBindTexture(GL_TEXTURE_2D, texture_.get());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    // The default minifying filter needs mipmaps; with only level 0 uploaded, the texture would be
    // incomplete without this.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    FFTextureRecord record{kW, kH, kW, kH, texture_.get()};
    FFTextureRecord* inputs[1] = {&record};
    FFProcessOpenGLRecord process{1u, inputs, 0};
    glBindFramebuffer(GL_FRAMEBUFFER, output_.framebuffer());
    glViewport(0, 0, kW, kH);
    const FFResult r = fx.processOpenGL(&process);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return r;
  }

 private:
  gl::GlTexture texture_;
  gl::RenderTarget output_;
};

struct Instance {
  std::unique_ptr<KOVA_Veldra> fx = std::make_unique<KOVA_Veldra>();
  // Needs a current GL context, so the tests run ZV_REQUIRE_GL before making one.
  Instance() { EXPECT_TRUE(fx->initGL({0, 0, MovingDisc::kW, MovingDisc::kH})); }
  ~Instance() { fx->deinitGL(); }
  // A name that matches no parameter changes nothing and reports nothing, so a misspelt one leaves
  // the old value in force.
  void set(const char* name, float v) {
    for (uint32_t i = 0; i < fx->paramCount(); ++i)
      if (fx->param(i)->name() == name) fx->param(i)->setValue(v);
  }
};

// Joins S0 to S3 of the current set into one vector, so a single comparison covers every float of
// every piece.
std::vector<float> snapshot(const DebrisStage& d) {
  std::vector<float> all;
  for (int s = 0; s < 4; ++s) {
    const Image img = zvtest::read(d.state(s));
    all.insert(all.end(), img.px.begin(), img.px.end());
  }
  return all;
}

// Life is the red channel of S1; a piece counts as living while it is above zero.
int alive(const DebrisStage& d) {
  const Image s1 = zvtest::read(d.state(1));
  int n = 0;
  for (int i = 0; i < kDebrisPieces; ++i) n += s1.at(i, 0).r > 0.f;
  return n;
}

TEST(DebrisPipeline, TurningDebrisOffFreezesThePieces) {
  ZV_REQUIRE_GL();
  MovingDisc host;
  Instance instance;
  instance.set("Material", 3.f);  // "Solid"
  instance.set("Debris", 1.f);
  instance.set("Render_Scale", 1.f);
  float x = 30.f;
  // x runs on through the whole test: 66 after these 12 frames, 96 after the two frozen spells.
  // The disc's right edge then reaches 116, still inside the 128 columns.
  for (int f = 0; f < 12; ++f, x += 3.f) ASSERT_EQ(host.frame(*instance.fx, x), ff::kSuccess);
  // A reference, so the later checks read the live stage; the values to compare against must be
  // copied out first.
  const DebrisStage& d = instance.fx->debris();
  EXPECT_EQ(instance.fx->lastFrame().route, MainRoute::Debris);
  EXPECT_EQ(d.frameCounter(), 12u);
  ASSERT_GT(alive(d), 0) << "the moving disc must throw pieces for this test to mean anything";
  const std::vector<float> before = snapshot(d);
  const float ptime = d.ptime();
  const int index = d.index();

  struct Off {
    const char* label;
    float material, debris;
  };
  // Two separate ways to switch off: no material at full Debris, and a material with Debris tiny
  // but not zero. Both parameters are set each round, so the second case undoes the first.
  for (const Off off : {Off{"Material None", 0.f, 1.f}, Off{"Debris 0.001", 3.f, 0.001f}}) {
    SCOPED_TRACE(off.label);
    instance.set("Material", off.material);
    instance.set("Debris", off.debris);
    for (int f = 0; f < 5; ++f, x += 3.f) ASSERT_EQ(host.frame(*instance.fx, x), ff::kSuccess);
    EXPECT_EQ(instance.fx->lastFrame().route, MainRoute::Direct);
    // The disc keeps moving during these frames, so any simulation step would show up here as a
    // birth or a moved piece.
    EXPECT_EQ(snapshot(d), before);
    EXPECT_EQ(d.ptime(), ptime);
    EXPECT_EQ(d.frameCounter(), 12u);
    EXPECT_EQ(d.index(), index);
  }
  // Back on: they resume from where they were.
  instance.set("Material", 3.f);
  instance.set("Debris", 1.f);
  ASSERT_EQ(host.frame(*instance.fx, x), ff::kSuccess);
  EXPECT_EQ(d.frameCounter(), 13u);
  // One active frame flips the pair once, so the other set is now current.
  EXPECT_NE(d.index(), index);
  EXPECT_NE(snapshot(d), before);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(DebrisPipeline, CleanUpReleasesTheGlSideAndKeepsTheClock) {
  ZV_REQUIRE_GL();
  MovingDisc host;
  Instance instance;
  instance.set("Material", 9.f);  // "Sparks"
  instance.set("Debris", 1.f);
  float x = 30.f;
  for (int f = 0; f < 7; ++f, x += 3.f) ASSERT_EQ(host.frame(*instance.fx, x), ff::kSuccess);
  const DebrisStage& d = instance.fx->debris();
  ASSERT_GT(alive(d), 0);
  // Copied before the clean-up, to show that the clock survives it unchanged.
  const float ptime = d.ptime();
  const int index = d.index();
  EXPECT_GT(ptime, 0.f);

  instance.fx->deinitGL();
  EXPECT_FALSE(d.programsReady());
  for (int k = 0; k < 2; ++k) {
    const DebrisTargets& set = d.statePair().set(k);
    for (int s = 0; s < DebrisTargets::kStateCount; ++s)
      EXPECT_FALSE(set.state[size_t(s)].exists()) << "set " << k << " S" << s;
    EXPECT_FALSE(set.atlas.exists()) << "set " << k << " atlas";
  }
  EXPECT_FALSE(d.tiles().exists());
  EXPECT_EQ(d.width(), 0);
  EXPECT_EQ(instance.fx->fxTarget(), nullptr);
  EXPECT_EQ(d.ptime(), ptime);
  EXPECT_EQ(d.frameCounter(), 7u);
  EXPECT_EQ(d.index(), index);

  // The next active frame makes everything again, every piece dead before it runs.
  ASSERT_TRUE(instance.fx->initGL({0, 0, MovingDisc::kW, MovingDisc::kH}));
  // This frame takes in the disc at x = 51 with debris off. The next shows the same picture with
  // debris on, so no movement can spawn pieces and hide a state that was not cleared.
  instance.set("Debris", 0.f);
  ASSERT_EQ(host.frame(*instance.fx, x), ff::kSuccess);
  instance.set("Debris", 1.f);
  ASSERT_EQ(host.frame(*instance.fx, x), ff::kSuccess);  // a still frame: the disc did not move
  EXPECT_EQ(instance.fx->lastFrame().route, MainRoute::Debris);
  EXPECT_TRUE(d.ready());
  // 7 before the clean-up plus one: the frame with debris off is not counted.
  EXPECT_EQ(d.frameCounter(), 8u);
  EXPECT_EQ(alive(d), 0);
}

TEST(DebrisPipeline, PrepareRefusesEmptySizesAndKeepsTheSetAcrossSizes) {
  ZV_REQUIRE_GL();
  // A zero render size is refused before anything is made.
  DebrisStage stage;
  gl::PoolHandle fx = nullptr;
  EXPECT_FALSE(stage.prepare(0, 10, fx));
  EXPECT_FALSE(stage.prepare(10, -1, fx));
  EXPECT_EQ(fx, nullptr);
  EXPECT_FALSE(stage.programsReady());
  // Ready for one size, kept across a change of size; the fx target follows.
  ASSERT_TRUE(stage.prepare(40, 20, fx));
  // The state textures are sized by the piece count, not the render size, so the same GL name must
  // come back after the resize.
  const GLuint state0 = stage.statePair().set(0).state[0].texture();
  ASSERT_TRUE(stage.prepare(64, 20, fx));
  EXPECT_EQ(stage.statePair().set(0).state[0].texture(), state0);
  EXPECT_EQ(fx->width, 64);
  // Width over height: 64 / 20 = 3.2.
  EXPECT_FLOAT_EQ(stage.aspect(), 3.2f);
  // The stage does not give back the fx target; the caller holds that handle and returns it to the
  // pool itself.
  stage.release();
  gl::poolRelease(fx);
}

}  // namespace
}  // namespace zv
