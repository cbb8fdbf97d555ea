// The field target set's life (creation, reuse, re-creation, failure, clean-up),
// the GL state a frame leaves behind, and fields that stay finite whatever the
// parameters, the host clock and the sizes do.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "tests/gl/fields_rig.h"

namespace {

using zvtest::FieldsRig;
using zvtest::Image;
using zvtest::Rgba;

bool allZero(const gl::RenderTarget& t) {
  for (float v : zvtest::read(t).px)
    if (v != 0.f) return false;
  return true;
}

TEST(FieldsLifecycle, FieldTargetSet) {
  ZV_REQUIRE_GL();
  for (const bool motion : {true, false}) {
    SCOPED_TRACE(motion ? "framework-owned motion" : "no framework motion");
    FieldsRig rig;
    ASSERT_TRUE(rig.init(motion, motion, 32, 32));
    zv::AnalysisFields& f = rig.fields;
    EXPECT_EQ(f.fieldHeight(), 0);
    EXPECT_EQ(f.maskWarmup(), 2);
    EXPECT_EQ(f.physicsWarmup(), 0);

    ASSERT_TRUE(f.ensureFieldTargets(40));
    EXPECT_EQ(f.fieldHeight(), 40);
    EXPECT_FLOAT_EQ(f.fieldTexelY(), 1.f / 40.f);
    const gl::RenderTarget* set[] = {
        &f.maskWork(),
        &f.blurScratch(),
        &f.maskPair().member[0],
        &f.maskPair().member[1],
        &f.physicsPair().member[0],
        &f.physicsPair().member[1],
        &f.springPair().member[0],
        &f.springPair().member[1],
    };
    for (const gl::RenderTarget* t : set) {
      ASSERT_TRUE(t->exists());
      EXPECT_EQ(t->width(), 480);
      EXPECT_EQ(t->height(), 40);
      EXPECT_EQ(t->internalFormat(), GLenum(GL_RGBA16F));
    }
    EXPECT_EQ(f.motionPair().bothExist(), motion);
    if (motion) {
      EXPECT_TRUE(allZero(f.motionPair().member[0]));
      EXPECT_TRUE(allZero(f.motionPair().member[1]));
      EXPECT_EQ(f.motionWarmup(), 2);
    }
    for (const zv::TargetPair* p : {&f.physicsPair(), &f.springPair()}) {
      EXPECT_TRUE(allZero(p->member[0]));
      EXPECT_TRUE(allZero(p->member[1]));
    }
    EXPECT_EQ(f.physicsWarmup(), 2);
    EXPECT_EQ(f.lastClockTime(), -1.0);

    // Frames at the same size keep the set; the pairs flip together.
    rig.params.values["Edge_Smooth"] = 0.8f;
    rig.fieldHeight = 40;
    rig.step = 1.0 / 30.0;
    rig.time = 5.0;
    const GLuint work = f.maskWork().texture();
    rig.frame(true);
    rig.frame(true);
    EXPECT_EQ(f.maskWork().texture(), work);
    EXPECT_EQ(f.maskWarmup(), 0);
    EXPECT_EQ(f.physicsWarmup(), 0);
    EXPECT_EQ(f.physicsPair().newest, f.springPair().newest);
    EXPECT_NEAR(f.frameDt(), 1.f / 30.f, 1e-6f);
    EXPECT_DOUBLE_EQ(f.lastClockTime(), 5.0 + 1.0 / 30.0);
    if (motion) {
      EXPECT_EQ(f.motionWarmup(), 0);
    }

    // A new field height makes everything anew and restarts the warm-ups and the clock.
    ASSERT_TRUE(f.ensureFieldTargets(24));
    EXPECT_EQ(f.maskWork().height(), 24);
    EXPECT_EQ(f.springPair().member[1].height(), 24);
    EXPECT_EQ(f.maskWarmup(), 2);
    EXPECT_EQ(f.physicsWarmup(), 2);
    EXPECT_EQ(f.lastClockTime(), -1.0);
    EXPECT_NEAR(f.frameDt(), 1.f / 30.f, 1e-6f) << "the interval held stays until the next step";
    if (motion) {
      EXPECT_EQ(f.motionWarmup(), 2);
    }

    // A set that cannot be made fails, remembers nothing and is retried.
    ASSERT_FALSE(f.ensureFieldTargets(1 << 20));
    while (glGetError() != GL_NO_ERROR) {
    }
    EXPECT_EQ(f.fieldHeight(), 0);
    EXPECT_FALSE(f.maskWork().exists());
    EXPECT_FALSE(f.physicsPair().member[0].exists());
    ASSERT_TRUE(f.ensureFieldTargets(24));
    EXPECT_EQ(f.fieldHeight(), 24);

    // Clean-up: nothing left, everything as after construction.
    rig.params.values["Motion_Mode"] = 1.f;
    rig.fieldHeight = 24;
    rig.frame(true);
    ASSERT_TRUE(f.stabilisationActive());
    f.release();
    for (const gl::RenderTarget* t : set) EXPECT_FALSE(t->exists());
    EXPECT_FALSE(f.motionPair().member[0].exists());
    EXPECT_FALSE(f.stabilisationPair().member[0].exists());
    EXPECT_FALSE(f.revealPair().member[0].exists());
    EXPECT_EQ(f.revealFieldTexture(), 0u);
    EXPECT_EQ(f.fieldHeight(), 0);
    EXPECT_EQ(f.stabilisationWidth(), 0);
    EXPECT_EQ(f.stabilisationHeight(), 0);
    EXPECT_FALSE(f.stabilisationActive());
    EXPECT_FALSE(f.revealActive());
    EXPECT_FALSE(f.revealProgramReady());
    EXPECT_FALSE(f.revealProgramFailed());
    EXPECT_EQ(f.maskWarmup(), 2);
    EXPECT_EQ(f.stabilisationWarmup(), 2);
    EXPECT_EQ(f.revealWarmup(), 2);
    EXPECT_EQ(f.motionWarmup(), 0);
    EXPECT_EQ(f.physicsWarmup(), 0);
    EXPECT_EQ(f.lastClockTime(), -1.0);
    EXPECT_FLOAT_EQ(f.frameDt(), 1.f / 60.f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
}

// A frame restores the frame buffer bindings and the viewport, leaves
// program 0, unit 0 active with nothing bound, and enables nothing.
TEST(FieldsLifecycle, FrameLeavesTheGlStateAsFound) {
  ZV_REQUIRE_GL();
  FieldsRig rig;
  ASSERT_TRUE(rig.init(true, true, 64, 32));
  rig.params.values = {{"Scope", 1}, {"Edge_Smooth", .8f}, {"Motion_Mode", 1}, {"Motion", 1}};
  rig.paintUniform(.4f, .5f, .6f, .7f);
  gl::RenderTarget host;
  ASSERT_TRUE(host.create(50, 60, GL_RGBA8));
  gl::RenderTarget other;
  ASSERT_TRUE(other.create(8, 8, GL_RGBA8));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, host.framebuffer());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, other.framebuffer());
  glViewport(3, 4, 40, 50);
  for (int frame = 0; frame < 3; ++frame) {
    const gl::FrameInput input =
        rig.fields.runStabStage(rig.host, rig.fieldParams(), .5f, 32, 16);  // scaled stabilisation
    ASSERT_TRUE(rig.fields.ensureFieldTargets(20));
    rig.fields.runFieldsStage(input, rig.host, rig.fieldParams(0.f, .12f), frame / 60.0);
  }
  GLint v[4], draw = 0, read = 0, program = -1, unit = 0, tex = -1;
  glGetIntegerv(GL_VIEWPORT, v);
  EXPECT_EQ(v[0], 3);
  EXPECT_EQ(v[1], 4);
  EXPECT_EQ(v[2], 40);
  EXPECT_EQ(v[3], 50);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  EXPECT_EQ(GLuint(draw), host.framebuffer());
  EXPECT_EQ(GLuint(read), other.framebuffer());
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  EXPECT_EQ(program, 0);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
  EXPECT_EQ(unit, GL_TEXTURE0);
  for (int u = 0; u < 3; ++u) {
    glActiveTexture(GL_TEXTURE0 + u);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex);
    EXPECT_EQ(tex, 0) << "unit " << u;
  }
  glActiveTexture(GL_TEXTURE0);
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Not-a-number and out-of-range parameters, a host clock that stands still,
// runs backwards or jumps, and resizes mid-stream never put a NaN or an
// infinity into any field: it would live on in the histories and the spring.
TEST(FieldsLifecycle, FieldsStayFiniteOnBadInput) {
  ZV_REQUIRE_GL();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const char* names[] = {"Edge_Smooth", "Inertia", "Motion_Sens", "Motion_Decay",
                         "Motion",      "Motion_Mode", "Scope"};
  struct Case {
    const char* name;
    float value;      // every parameter above, and the mask mode and luma key
    double timeStep;  // host clock per frame
    bool resize;      // change the field height and the input size mid-stream
  };
  const Case cases[] = {
      {"not a number", nan, 1.0 / 60.0, false},
      {"plus infinity", inf, 1.0 / 60.0, false},
      {"minus infinity", -inf, 1.0 / 60.0, false},
      {"huge", 1e30f, 1.0 / 60.0, false},
      {"huge negative", -1e30f, 1.0 / 60.0, false},
      {"just out of range", 1.2f, 1.0 / 60.0, false},
      {"time standing still", 1.f, 0.0, false},
      {"time running backwards", 1.f, -0.5, false},
      {"time jumping", 1.f, 1e9, false},
      {"resizes mid-stream", 1.f, 1.0 / 60.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FieldsRig rig;
    ASSERT_TRUE(rig.init(true, true, 96, 48));
    for (const char* n : names) rig.params.values[n] = c.value;
    rig.params.values["Motion_Mode"] = std::isnan(c.value) ? c.value : 1.f;  // keep the reveal on
    rig.maskMode = c.value;
    rig.lumaKey = c.value;
    rig.step = c.timeStep;
    rig.time = 100.0;
    for (int frame = 0; frame < 10; ++frame) {
      if (c.resize && frame == 4) {
        rig.fieldHeight = 48;
        rig.makeInput(80, 60, 128, 64);
      }
      if (c.resize && frame == 7) rig.fieldHeight = 16;
      const double cx = 20.0 + 4.0 * frame;
      rig.paint([&](int x, int y) {
        const float a = std::hypot(x - cx, y - 20.0) < 12.0 ? 1.f : 0.f;
        return Rgba{.8f * a, .3f * a, .5f * a, a};
      });
      rig.frame(true);
    }
    const zv::AnalysisFields& f = rig.fields;
    const gl::RenderTarget* targets[] = {
        &f.maskWork(),           &f.blurScratch(),         &f.maskPair().member[0],
        &f.maskPair().member[1], &f.motionPair().member[0], &f.motionPair().member[1],
        &f.physicsPair().member[0], &f.physicsPair().member[1], &f.springPair().member[0],
        &f.springPair().member[1], &f.stabilisationPair().member[0],
        &f.stabilisationPair().member[1], &f.revealPair().member[0], &f.revealPair().member[1],
    };
    for (size_t i = 0; i < sizeof targets / sizeof targets[0]; ++i) {
      if (!targets[i]->exists()) continue;
      EXPECT_TRUE(zvtest::read(*targets[i]).allFinite()) << "target " << i;
    }
    EXPECT_TRUE(std::isfinite(f.frameDt()));
    EXPECT_GE(f.frameDt(), 0.004166667f);
    EXPECT_LE(f.frameDt(), 0.06666667f);
    EXPECT_TRUE(f.maskPair().bothExist());
  }
}

// Every pass gives every uniform its program declares a value: one left at
// GL's zero is a setter forgotten when a shader grew a uniform.
TEST(FieldsLifecycle, EveryPassSetsAllItsUniforms) {
  ZV_REQUIRE_GL();
  FieldsRig rig;
  ASSERT_TRUE(rig.init(true, true, 64, 32));
  rig.params.values = {{"Scope", 1}, {"Edge_Smooth", .8f}, {"Motion_Mode", 1}, {"Motion", 1}};
  rig.paintUniform(.4f, .5f, .6f, .7f);
  for (int frame = 0; frame < 3; ++frame) rig.frame(true);
  int checked = 0;
  for (const auto& [name, program] : rig.fields.passPrograms()) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(program->ready());
    EXPECT_EQ(program->uniformsNeverSet(), std::vector<std::string>{});
    ++checked;
  }
  EXPECT_EQ(checked, 10);
}

}  // namespace
