// The "stab" stage (alpha hysteresis and the reveal history) and the motion
// field, read back from the real GL context.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "tests/gl/fields_rig.h"

namespace {

using zvtest::FieldsRig;
using zvtest::Image;
using zvtest::Rgba;

constexpr float kByteTol = 1.5f / 255.f;  // 8-bit targets

// One stab-stage frame at render scale 1; the frame clock stays at 1/60 s.
gl::FrameInput stabFrame(FieldsRig& rig) {
  return rig.fields.runStabStage(rig.host, rig.fieldParams(), 1.f, int(rig.host.hardwareWidth),
                                 int(rig.host.hardwareHeight));
}

// Expected output of one stabilisation step from the previous stabilised
// texel p and the current input c (both premultiplied).
Rgba stabilised(const Rgba& c, const Rgba& p, double amin, bool warm) {
  const double k = std::fmin(1.0, amin + zvtest::smoothstep(0.1, 0.45, std::fabs(c.a - p.a)));
  const double a = warm ? p.a + (c.a - p.a) * k : c.a;
  double r = 0, g = 0, b = 0;
  if (c.a > 0.02f) {
    r = c.r / c.a, g = c.g / c.a, b = c.b / c.a;
  } else if (p.a > 1e-3f) {
    r = p.r / p.a, g = p.g / p.a, b = p.b / p.a;
  }
  return {float(r * a), float(g * a), float(b * a), float(a)};
}

TEST(FieldsStab, AlphaHysteresisAndColourFallback) {
  ZV_REQUIRE_GL();
  struct Frame {
    float r, g, b, a;  // straight colour and alpha of the whole picture
  };
  struct Case {
    const char* name;
    float edgeSmooth;
    float motionMode;
    double amin;  // 1 - (0.9 E)^1 at 60 fps, by hand
    std::vector<Frame> frames;
    Rgba expectedLast;  // by hand, for the last frame
  };
  const Case cases[] = {
      {"small changes follow at amin",
       0.8f, 0.f, 0.28,
       {{.5f, .5f, .5f, .3f}, {.5f, .5f, .5f, .5f}, {.5f, .5f, .5f, .5f}, {.5f, .5f, .5f, .6f}},
       {.264f, .264f, .264f, .528f}},
      {"a step over 0.45 passes at once",
       0.8f, 0.f, 0.28,
       {{1, 1, 1, .1f}, {1, 1, 1, .1f}, {1, 1, 1, .1f}, {1, 1, 1, .7f}},
       {.7f, .7f, .7f, .7f}},
      {"steps between 0.1 and 0.45 speed up",
       0.8f, 0.f, 0.28,
       {{1, 1, 1, .5f}, {1, 1, 1, .5f}, {1, 1, 1, .5f}, {1, 1, 1, .8f}, {1, 1, 1, .75f}},
       {-1, -1, -1, -1}},
      {"colour kept where alpha drops to 0.01",
       0.8f, 0.f, 0.28,
       {{1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, 1, .01f}},
       {.01f, 0.f, 0.f, .01f}},
      {"Edge_Smooth 0 with motion reveal follows at once",
       0.f, 1.f, 1.0,
       {{.5f, .5f, .5f, .5f}, {.5f, .5f, .5f, .5f}, {.5f, .5f, .5f, .5f}, {.5f, .5f, .5f, .6f}},
       {.3f, .3f, .3f, .6f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FieldsRig rig;
    ASSERT_TRUE(rig.init(true, true, 32, 16));
    rig.params.values = {{"Scope", 1.f}, {"Edge_Smooth", c.edgeSmooth},
                         {"Motion_Mode", c.motionMode}, {"Motion", 1.f}};
    Rgba prev;
    for (size_t i = 0; i < c.frames.size(); ++i) {
      const Frame& fr = c.frames[i];
      const Rgba in{fr.r * fr.a, fr.g * fr.a, fr.b * fr.a, fr.a};
      rig.paint([&](int, int) { return in; });
      const gl::FrameInput out = stabFrame(rig);
      ASSERT_EQ(out.texture, rig.fields.stabilisationPair().newestTarget().texture());
      ASSERT_EQ(out.hardwareWidth, rig.host.hardwareWidth);
      ASSERT_EQ(out.width, rig.host.width);
      const Rgba expected = stabilised(in, prev, c.amin, i >= 2);
      const Rgba got = zvtest::read(rig.fields.stabilisationPair().newestTarget()).at(7, 9);
      ASSERT_NEAR(got.r, expected.r, kByteTol) << "frame " << i;
      ASSERT_NEAR(got.g, expected.g, kByteTol) << "frame " << i;
      ASSERT_NEAR(got.b, expected.b, kByteTol) << "frame " << i;
      ASSERT_NEAR(got.a, expected.a, kByteTol) << "frame " << i;
      prev = got;
    }
    if (c.expectedLast.a >= 0.f) {
      EXPECT_NEAR(prev.r, c.expectedLast.r, kByteTol);
      EXPECT_NEAR(prev.g, c.expectedLast.g, kByteTol);
      EXPECT_NEAR(prev.b, c.expectedLast.b, kByteTol);
      EXPECT_NEAR(prev.a, c.expectedLast.a, kByteTol);
    }
  }
}

TEST(FieldsStab, StageRunsOnlyWhenNeeded) {
  ZV_REQUIRE_GL();
  struct Case {
    const char* name;
    bool revealSwitch;
    std::map<std::string, float> params;
    bool expectRun, expectReveal;
  };
  const Case cases[] = {
      {"Person with Edge_Smooth", true, {{"Scope", 1}, {"Edge_Smooth", .8f}, {"Motion_Mode", 0}},
       true, false},
      {"no Scope counts as Person", true, {{"Edge_Smooth", .8f}}, true, false},
      {"no Edge_Smooth counts as 0.8", true, {{"Scope", 1}}, true, false},
      {"Full Frame without motion", true, {{"Scope", 0}, {"Edge_Smooth", .8f}, {"Motion_Mode", 0}},
       false, false},
      {"Edge_Smooth at 0.001", true, {{"Scope", 1}, {"Edge_Smooth", .001f}, {"Motion_Mode", 0}},
       false, false},
      {"Full Frame with motion reveal", true,
       {{"Scope", 0}, {"Edge_Smooth", 0}, {"Motion_Mode", 1}, {"Motion", 1}}, true, true},
      {"no Motion counts as 1", true, {{"Scope", 0}, {"Motion_Mode", 1}}, true, true},
      {"Motion at 0.001 requests no reveal", true,
       {{"Scope", 0}, {"Motion_Mode", 1}, {"Motion", .001f}}, false, false},
      {"reveal switch off", false, {{"Scope", 0}, {"Motion_Mode", 1}, {"Motion", 1}}, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FieldsRig rig;
    ASSERT_TRUE(rig.init(true, c.revealSwitch, 32, 16));
    // A needed frame first, so a stage that is not needed has flags to clear.
    rig.params.values = {{"Scope", 1}, {"Edge_Smooth", .8f}, {"Motion_Mode", 1}, {"Motion", 1}};
    stabFrame(rig);
    ASSERT_TRUE(rig.fields.stabilisationActive());
    ASSERT_EQ(rig.fields.revealActive(), c.revealSwitch);

    rig.params.values = c.params;
    const gl::FrameInput out = stabFrame(rig);
    EXPECT_EQ(out.texture != rig.host.texture, c.expectRun);
    if (c.expectRun) {
      EXPECT_EQ(out.texture, rig.fields.stabilisationPair().newestTarget().texture());
    }
    EXPECT_EQ(rig.fields.stabilisationActive(), c.expectRun);
    EXPECT_EQ(rig.fields.revealActive(), c.expectReveal);
    if (c.expectReveal) {
      EXPECT_TRUE(rig.fields.revealPair().bothExist());
    }
    EXPECT_EQ(rig.fields.revealFieldTexture() != 0, c.revealSwitch);
  }
}

TEST(FieldsStab, SizeFollowsTheRenderScale) {
  ZV_REQUIRE_GL();
  struct Case {
    const char* name;
    int hw, hh;
    float scale;
    int renderW, renderH, expectedW, expectedH;
  };
  const Case cases[] = {
      {"full scale uses the hardware size", 64, 32, 1.f, 50, 20, 64, 32},
      {"50% limits to the render size", 64, 32, .5f, 32, 16, 32, 16},
      {"75% with a larger render size", 64, 32, .75f, 100, 100, 64, 32},
      {"each side limited on its own", 64, 32, .5f, 40, 48, 40, 32},
      {"scale 0.999 counts as full", 64, 32, .999f, 10, 10, 64, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FieldsRig rig;
    ASSERT_TRUE(rig.init(true, true, c.hw, c.hh));
    rig.params.values = {{"Scope", 1}, {"Edge_Smooth", .8f}, {"Motion_Mode", 1}, {"Motion", 1}};
    rig.fields.runStabStage(rig.host, rig.fieldParams(), c.scale, c.renderW, c.renderH);
    EXPECT_EQ(rig.fields.stabilisationWidth(), c.expectedW);
    EXPECT_EQ(rig.fields.stabilisationHeight(), c.expectedH);
    EXPECT_EQ(rig.fields.stabilisationPair().newestTarget().width(), c.expectedW);
    EXPECT_EQ(rig.fields.stabilisationPair().olderTarget().height(), c.expectedH);
    EXPECT_EQ(rig.fields.revealPair().newestTarget().width(), c.expectedW);
    EXPECT_EQ(rig.fields.stabilisationPair().newestTarget().internalFormat(), GLenum(GL_RGBA8));
  }
}

// The host's padding beyond the visible picture never reaches the stabilised
// copy, also when that is smaller than the input and resamples it.
TEST(FieldsStab, PaddingStaysOutOfTheStabilisedPicture) {
  ZV_REQUIRE_GL();
  for (const float scale : {1.f, .75f, .5f}) {
    SCOPED_TRACE(scale);
    FieldsRig rig;
    ASSERT_TRUE(rig.init(true, true, 60, 30, 64, 32));
    rig.setInputFilter(GL_LINEAR);
    rig.params.values = {{"Scope", 1}, {"Edge_Smooth", .8f}};
    rig.paint([](int x, int y) {
      return x < 60 && y < 30 ? Rgba{0.f, 1.f, 0.f, 1.f} : Rgba{1.f, 0.f, 1.f, 1.f};
    });
    const int rw = int(std::lround(64 * scale)), rh = int(std::lround(32 * scale));
    rig.fields.runStabStage(rig.host, rig.fieldParams(), scale, rw, rh);
    const Image stab = zvtest::read(rig.fields.stabilisationPair().newestTarget());
    ASSERT_EQ(stab.w, scale < 0.999f ? rw : 64);
    for (int y = 0; y < stab.h; ++y)
      for (int x = 0; x < stab.w; ++x) {
        ASSERT_EQ(stab.at(x, y).r, 0.f) << x << "," << y;
        ASSERT_EQ(stab.at(x, y).g, 1.f) << x << "," << y;
      }
  }
}

// The warm-up restarts when the size changes and when the stage is needed
// again after a pause: the next two frames pass the input unsmoothed.
TEST(FieldsStab, WarmUpRestartsOnResizeAndAfterAPause) {
  ZV_REQUIRE_GL();
  FieldsRig rig;
  ASSERT_TRUE(rig.init(true, true, 32, 16));
  rig.params.values = {{"Scope", 1}, {"Edge_Smooth", .8f}, {"Motion_Mode", 1}, {"Motion", 1}};
  const auto alphaAfterFrame = [&](float a) {
    rig.paint([&](int, int) { return Rgba{a, a, a, a}; });
    stabFrame(rig);
    return zvtest::read(rig.fields.stabilisationPair().newestTarget()).at(3, 3).a;
  };
  for (int i = 0; i < 3; ++i) alphaAfterFrame(.5f);
  ASSERT_EQ(rig.fields.stabilisationWarmup(), 0);
  ASSERT_EQ(rig.fields.revealWarmup(), 0);
  ASSERT_NEAR(alphaAfterFrame(.6f), .528f, kByteTol);  // smoothing is on

  // Not needed for a frame, then needed again.
  rig.params.values["Scope"] = 0.f;
  rig.params.values["Motion_Mode"] = 0.f;
  stabFrame(rig);
  EXPECT_FALSE(rig.fields.stabilisationActive());
  rig.params.values["Scope"] = 1.f;
  rig.params.values["Motion_Mode"] = 1.f;
  EXPECT_NEAR(alphaAfterFrame(.5f), .5f, kByteTol);
  EXPECT_EQ(rig.fields.stabilisationWarmup(), 1);
  EXPECT_EQ(rig.fields.revealWarmup(), 1);
  EXPECT_NEAR(alphaAfterFrame(.6f), .6f, kByteTol);
  EXPECT_NEAR(alphaAfterFrame(.5f), .6f + .28f * (.5f - .6f), kByteTol);

  // The reveal alone paused while the stabilisation ran on: its history is
  // stale, so it accumulates no change for two frames.
  ASSERT_EQ(rig.fields.revealWarmup(), 0);
  rig.params.values["Motion_Mode"] = 0.f;
  alphaAfterFrame(.5f);
  EXPECT_TRUE(rig.fields.stabilisationActive());
  EXPECT_FALSE(rig.fields.revealActive());
  rig.params.values["Motion_Mode"] = 1.f;
  rig.paint([&](int, int) { return Rgba{1.f, 1.f, 1.f, 1.f}; });  // a change everywhere
  stabFrame(rig);
  EXPECT_EQ(rig.fields.revealWarmup(), 1);
  EXPECT_EQ(zvtest::read(rig.fields.revealPair().newestTarget()).at(8, 8).g, 0.f);

  // A new input size recreates both pairs and restarts both warm-ups.
  rig.makeInput(48, 24, 48, 24);
  EXPECT_NEAR(alphaAfterFrame(.7f), .7f, kByteTol);
  EXPECT_EQ(rig.fields.stabilisationWidth(), 48);
  EXPECT_EQ(rig.fields.revealPair().newestTarget().width(), 48);
  EXPECT_EQ(rig.fields.stabilisationWarmup(), 1);
  EXPECT_EQ(rig.fields.revealWarmup(), 1);
  EXPECT_NE(rig.fields.revealFieldTexture(), 0u);
}

// Reveal: a texel counts as changed when its 3 x 3 neighbourhood holds five or
// more changed texels (smoothstep(2.5, 5, n)); the trail then spreads over a
// two-texel cross and fades by Motion_Decay normalised to 60 fps.
TEST(FieldsStab, RevealMarksBlocksOfChangeAndFades) {
  ZV_REQUIRE_GL();
  struct Case {
    const char* name;
    double fps;
    double decay;  // 0.92^(60 / fps), by hand
  };
  const Case cases[] = {{"60 fps", 60.0, 0.92}, {"30 fps", 30.0, 0.8464}};
  constexpr int kN = 32;
  const auto changed = [](int x, int y) {
    return (x == 5 && y == 5) || (x >= 19 && x <= 21 && y >= 19 && y <= 21);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FieldsRig rig;
    ASSERT_TRUE(rig.init(true, true, kN, kN));
    rig.fieldHeight = 16;
    rig.step = 1.0 / c.fps;
    rig.params.values = {{"Scope", 1},       {"Edge_Smooth", 0},    {"Motion_Mode", 1},
                         {"Motion", 1},      {"Motion_Sens", 0.6f}, {"Motion_Decay", 0.92f}};
    rig.paintUniform(.2f, .2f, .2f, 1.f);
    for (int i = 0; i < 3; ++i) rig.frame(true);
    ASSERT_TRUE(rig.fields.revealProgramReady());
    Image hist = zvtest::read(rig.fields.revealPair().newestTarget());
    for (int y = 0; y < kN; ++y)
      for (int x = 0; x < kN; ++x) {
        ASSERT_EQ(hist.at(x, y).r, 0.f) << "a still picture leaves no trail";
        ASSERT_EQ(hist.at(x, y).a, 1.f);
      }

    rig.paint([&](int x, int y) {
      const float v = changed(x, y) ? .8f : .2f;
      return Rgba{v, v, v, 1.f};
    });
    rig.frame(true);
    hist = zvtest::read(rig.fields.revealPair().newestTarget());
    ASSERT_EQ(hist.w, kN);
    for (int y = 0; y < kN; ++y)
      for (int x = 0; x < kN; ++x) {
        int n = 0;
        for (int j = -1; j <= 1; ++j)
          for (int i = -1; i <= 1; ++i) n += changed(x + i, y + j) ? 1 : 0;
        const double raw = zvtest::smoothstep(2.5, 5.0, n);
        ASSERT_NEAR(hist.at(x, y).g, raw, kByteTol) << x << "," << y;
        ASSERT_NEAR(hist.at(x, y).r, raw, kByteTol) << x << "," << y;
      }
    EXPECT_EQ(hist.at(5, 5).g, 0.f) << "a single changed texel is noise";
    EXPECT_EQ(hist.at(20, 20).g, 1.f) << "the centre of a changed block";

    // A still frame: no new change, the trail spreads and fades.
    rig.frame(true);
    const Image next = zvtest::read(rig.fields.revealPair().newestTarget());
    for (int y = 0; y < kN; ++y)
      for (int x = 0; x < kN; ++x) {
        const double hb = 0.5 * hist.at(x, y).r +
                          0.125 * (hist.at(x + 2, y).r + hist.at(x - 2, y).r +
                                   hist.at(x, y + 2).r + hist.at(x, y - 2).r);
        ASSERT_NEAR(next.at(x, y).g, 0.0, kByteTol) << x << "," << y;
        ASSERT_NEAR(next.at(x, y).r, hb * c.decay, kByteTol) << x << "," << y;
      }
  }
}

// Motion field: raw = smoothstep(thr, 2.5 thr + 0.02, |luma change|) with
// thr = mix(0.14, 0.012, Motion_Sens); the history fades by Motion_Decay
// normalised to 60 fps.
TEST(FieldsStab, MotionThresholdsAndDecay) {
  ZV_REQUIRE_GL();
  struct Case {
    const char* name;
    float sens, delta;
    double fps, decay;  // decay: 0.92^(60 / fps), by hand
  };
  const Case cases[] = {
      {"full sensitivity: 0.05 is full motion", 1.f, .05f, 60.0, 0.92},
      {"full sensitivity: 0.012 is none", 1.f, .012f, 60.0, 0.92},
      {"full sensitivity: 0.03 is partial", 1.f, .03f, 60.0, 0.92},
      {"no sensitivity: 0.37 is full motion", 0.f, .37f, 60.0, 0.92},
      {"no sensitivity: 0.14 is none", 0.f, .14f, 60.0, 0.92},
      {"no sensitivity: 0.25 is partial", 0.f, .25f, 60.0, 0.92},
      {"history decay at 30 fps", 1.f, .05f, 30.0, 0.8464},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FieldsRig rig;
    ASSERT_TRUE(rig.init(true, true, 32, 32));
    rig.fieldHeight = 16;
    rig.step = 1.0 / c.fps;
    rig.params.values = {{"Motion_Sens", c.sens}, {"Motion_Decay", 0.92f}};
    rig.paintUniform(.25f, .25f, .25f, 1.f);
    rig.frame(false);
    Rgba m = zvtest::read(rig.fields.motionPair().newestTarget()).at(240, 8);
    EXPECT_EQ(m.g, 0.f) << "raw motion during the warm-up";
    EXPECT_NEAR(m.b, .25f, 1e-3f);
    EXPECT_EQ(m.a, 1.f);
    rig.frame(false);
    rig.frame(false);

    const float l = .25f + c.delta;
    rig.paintUniform(l, l, l, 1.f);
    rig.frame(false);
    const double thr = 0.14 + (0.012 - 0.14) * c.sens;
    const double raw = zvtest::smoothstep(thr, thr * 2.5 + 0.02, c.delta);
    m = zvtest::read(rig.fields.motionPair().newestTarget()).at(240, 8);
    EXPECT_NEAR(m.g, raw, 2e-3);
    EXPECT_NEAR(m.r, raw, 2e-3);
    EXPECT_NEAR(m.b, l, 1e-3);

    rig.frame(false);
    const Rgba still = zvtest::read(rig.fields.motionPair().newestTarget()).at(240, 8);
    EXPECT_NEAR(still.g, 0.0, 1e-3);
    EXPECT_NEAR(still.r, m.r * c.decay, 2e-3);
  }
}

// The motion pass runs only on frames whose stages read the history. Frames
// without it leave the pair alone, and the first frame after them starts from
// zero with the warm-up, as new targets would: a history kept across the pause
// would be stale.
TEST(FieldsStab, MotionHistoryPausesAndRestartsFromZero) {
  ZV_REQUIRE_GL();
  struct Frame {
    bool read;
    float luma;
  };
  auto motionAfter = [](const std::vector<Frame>& frames) {
    FieldsRig rig;
    EXPECT_TRUE(rig.init(true, true, 32, 32));
    rig.fieldHeight = 16;
    rig.params.values = {{"Motion_Sens", 1.f}, {"Motion_Decay", 0.92f}};
    for (size_t i = 0; i < frames.size(); ++i) {
      rig.paintUniform(frames[i].luma, frames[i].luma, frames[i].luma, 1.f);
      rig.motionHistory = frames[i].read;
      const GLuint newest = rig.fields.motionPair().newestTarget().texture();
      rig.frame(false);
      if (!frames[i].read) {
        EXPECT_EQ(rig.fields.motionPair().newestTarget().texture(), newest)
            << "frame " << i << " ran the motion pass";
      }
    }
    return zvtest::read(rig.fields.motionPair().newestTarget()).at(240, 8);
  };
  // A luma flickering between .25 and .45 is full motion at this sensitivity.
  const Rgba moving = motionAfter({{true, .25f}, {true, .45f}, {true, .25f}, {true, .45f}});
  EXPECT_GT(moving.r, 0.9f) << "the fixture shows no motion";
  const Rgba still = motionAfter({{true, .3f}, {true, .3f}, {true, .3f}});
  // Motion, a pause of three frames, then a still picture: a kept history
  // would still show about 0.92^3 of the motion.
  const Rgba resumed = motionAfter({{true, .25f}, {true, .45f}, {true, .25f}, {true, .45f},
                                    {false, .25f}, {false, .45f}, {false, .25f},
                                    {true, .3f}, {true, .3f}, {true, .3f}});
  EXPECT_NEAR(resumed.r, still.r, 1e-3);
  EXPECT_NEAR(resumed.g, still.g, 1e-3);
  EXPECT_NEAR(resumed.b, still.b, 1e-3);
  EXPECT_LT(resumed.r, 0.05f);
}

}  // namespace

// The stabilised pair is 8-bit: a decay that rounds back to the old level must
// still reach its target, while a still picture keeps exactly its level.
TEST(FieldsStab, DecayReachesItsTargetLevelExactly) {
  ZV_REQUIRE_GL();
  struct Case {
    const char* name;
    float edgeSmooth;
    float before, after;  // alpha held for 4 frames, then for the rest
    int frames;           // frames after the change
    int expectedLevel;    // 8-bit alpha level at the end
  };
  const Case cases[] = {
      {"a soft edge leaving fades to zero", 0.8f, 0.3f, 0.f, 20, 0},
      {"the gentlest smoothing fades to zero too", 1.f, 0.3f, 0.f, 60, 0},
      {"a fall to a lower level ends on it", 0.8f, 0.3f, 0.2f, 20, 51},
      {"a still faint level below its texel stays", 0.8f, 3.3f / 255, 3.3f / 255, 20, 3},
      {"a still faint level above its texel stays", 0.8f, 3.7f / 255, 3.7f / 255, 20, 4},
      {"a still level stays", 0.8f, 0.5f, 0.5f, 20, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FieldsRig rig;
    ASSERT_TRUE(rig.init(true, true, 32, 16));
    rig.params.values = {{"Scope", 1.f}, {"Edge_Smooth", c.edgeSmooth}, {"Motion_Mode", 0.f}};
    rig.paintUniform(1.f, .5f, .25f, c.before);
    for (int i = 0; i < 4; ++i) stabFrame(rig);
    rig.paintUniform(1.f, .5f, .25f, c.after);
    for (int i = 0; i < c.frames; ++i) {
      stabFrame(rig);
      if (c.before == c.after) {  // still: the level never moves
        const Rgba got = zvtest::read(rig.fields.stabilisationPair().newestTarget()).at(7, 9);
        ASSERT_EQ(std::lround(got.a * 255.f), c.expectedLevel) << "frame " << i;
      }
    }
    const Rgba got = zvtest::read(rig.fields.stabilisationPair().newestTarget()).at(7, 9);
    EXPECT_EQ(std::lround(got.a * 255.f), c.expectedLevel);
  }
}
