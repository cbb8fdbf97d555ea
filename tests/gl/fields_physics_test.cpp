// The body physics field: the warm-up, the optical-flow velocity of a moving
// figure, and the inertial spring checked step by step against its formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/gl/fields_rig.h"

namespace {

using zvtest::FieldsRig;
using zvtest::Image;
using zvtest::Rgba;

struct Vec2 {
  double x = 0.0, y = 0.0;
};

double clampd(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

// On a uniform field there is no structure to track (the flow confidence is 0)
// and every neighbour carries the same velocity, so one frame of the physics
// reduces to the keep factor and the spring. The state is seeded directly
// into the pairs after the warm-up and each frame is compared with the
// formulas applied to the state read back before it.
TEST(FieldsPhysics, SpringOnAStillPictureFollowsItsFormulas) {
  ZV_REQUIRE_GL();
  struct Case {
    const char* name;
    float coverage;
    Vec2 vel0, d0, sv0;
    float inertia;
    double fps;  // 0: an uneven host clock (1/60, 1/30, 1/45 s in turn)
    int frames;
    double keep;  // per-frame velocity retention at this fps, by hand
  };
  const Case cases[] = {
      {"inside the body", 1.f, {0.5, -0.25}, {0, 0}, {0, 0}, 1.f, 60.0, 120, 0.9753},
      {"outside the body", 0.f, {0.5, 0.0}, {0, 0}, {0, 0}, 1.f, 60.0, 120, 0.9355},
      {"at 30 fps", 1.f, {0.5, 0.0}, {0, 0}, {0, 0}, 1.f, 30.0, 90, 0.9512},
      {"an uneven host clock", 1.f, {0.5, 0.2}, {0, 0}, {0, 0}, 1.f, 0.0, 60, 0.9753},
      {"Inertia 0 does not drive the spring", 1.f, {0.5, 0.5}, {0, 0}, {0, 0}, 0.f, 60.0, 60,
       0.9753},
      {"a released displacement overshoots and settles", 1.f, {0, 0}, {0.05, -0.03}, {0, 0}, 0.f,
       60.0, 120, 0.9753},
      {"a hard drive is held within 0.08", 0.f, {4.0, -4.0}, {0, 0}, {0, 0}, 2.f, 60.0, 120,
       0.9355},
  };
  const double k = 101.0, damping = 2.0 * 0.35 * std::sqrt(k);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FieldsRig rig;
    ASSERT_TRUE(rig.init(true, true, 64, 32));
    rig.fieldHeight = 16;
    rig.step = 1.0 / (c.fps > 0.0 ? c.fps : 60.0);
    rig.params.values["Inertia"] = c.inertia;
    rig.paintUniform(1.f, 1.f, 1.f, c.coverage);
    rig.frame(false);
    rig.frame(false);
    ASSERT_EQ(rig.fields.physicsWarmup(), 0);

    const zv::AnalysisFields& f = rig.fields;
    const int w = 480, h = 16;
    {
      Image spring = zvtest::read(f.springPair().newestTarget());
      std::vector<float> phys(size_t(w) * h * 4);
      for (size_t i = 0; i < size_t(w) * h; ++i) {
        phys[i * 4 + 0] = float(c.vel0.x), phys[i * 4 + 1] = float(c.vel0.y);
        phys[i * 4 + 2] = float(c.d0.x), phys[i * 4 + 3] = float(c.d0.y);
        spring.px[i * 4 + 0] = float(c.sv0.x), spring.px[i * 4 + 1] = float(c.sv0.y);
      }
      zvtest::writeTexture(f.physicsPair().newestTarget().texture(), w, h, phys);
      zvtest::writeTexture(f.springPair().newestTarget().texture(), w, h, spring.px);
    }

    const double fg = zvtest::read(f.maskPair().newestTarget()).at(240, 8).g;
    const double inside = zvtest::smoothstep(0.3, 0.7, fg);
    double lastTime = rig.time - rig.step;

    double maxD = 0.0, minDx = 0.0;
    Rgba p = zvtest::read(f.physicsPair().newestTarget()).at(240, 8);
    Rgba v = zvtest::read(f.springPair().newestTarget()).at(240, 8);
    for (int frame = 0; frame < c.frames; ++frame) {
      const double uneven[] = {1.0 / 60.0, 1.0 / 30.0, 1.0 / 45.0};
      const double interval = c.fps > 0.0 ? 1.0 / c.fps : uneven[frame % 3];
      rig.time = lastTime + interval;
      lastTime = rig.time;
      const double dt = float(interval);  // this frame's interval, as the clock stores it
      const double keep = std::exp(-dt * (4.0 + (1.5 - 4.0) * inside));
      if (c.fps > 0.0) {
        ASSERT_NEAR(keep, c.keep, 1e-4);
      }
      const Vec2 vel{p.r * keep, p.g * keep};
      const Vec2 acc{clampd((vel.x - p.r) / dt, -6, 6), clampd((vel.y - p.g) / dt, -6, 6)};
      const Vec2 sv{v.r + (-k * p.b - damping * v.r - acc.x * 3.0 * c.inertia) * dt,
                    v.g + (-k * p.a - damping * v.g - acc.y * 3.0 * c.inertia) * dt};
      const Vec2 d{clampd(p.b + sv.x * dt, -0.08, 0.08), clampd(p.a + sv.y * dt, -0.08, 0.08)};

      rig.frame(false);
      const Image physImg = zvtest::read(f.physicsPair().newestTarget());
      const Image springImg = zvtest::read(f.springPair().newestTarget());
      p = physImg.at(240, 8);
      v = springImg.at(240, 8);
      const auto tol = [](double x) { return 2e-4 + 2e-3 * std::fabs(x); };
      ASSERT_NEAR(p.r, vel.x, tol(vel.x)) << "frame " << frame;
      ASSERT_NEAR(p.g, vel.y, tol(vel.y)) << "frame " << frame;
      ASSERT_NEAR(p.b, d.x, tol(d.x)) << "frame " << frame;
      ASSERT_NEAR(p.a, d.y, tol(d.y)) << "frame " << frame;
      ASSERT_NEAR(v.r, sv.x, tol(sv.x)) << "frame " << frame;
      ASSERT_NEAR(v.g, sv.y, tol(sv.y)) << "frame " << frame;
      ASSERT_NEAR(v.b, fg, 1e-3) << "frame " << frame;
      // A uniform field stays uniform: the corners agree with the centre.
      ASSERT_NEAR(physImg.at(0, 0).b, p.b, 1e-4) << "frame " << frame;
      ASSERT_NEAR(physImg.at(479, 15).r, p.r, 1e-3) << "frame " << frame;
      if (frame == 0 && c.vel0.x != 0.0 && c.fps > 0.0) {
        EXPECT_NEAR(p.r / c.vel0.x, c.keep, 1e-3);
      }
      if (frame == 0 && c.d0.x == 0.0 && c.inertia > 0.f && c.vel0.x > 0.0) {
        EXPECT_GT(p.b, 0.f) << "a slowing body swings the slab forward, against the deceleration";
      }
      maxD = std::max({maxD, std::fabs(double(p.b)), std::fabs(double(p.a))});
      minDx = std::min(minDx, double(p.b));
    }
    EXPECT_LE(maxD, 0.08 + 1e-4);
    if (c.inertia == 0.f && c.d0.x == 0.0 && c.d0.y == 0.0) {
      EXPECT_EQ(maxD, 0.0);
    }
    if (c.d0.x > 0.0) {
      EXPECT_LT(minDx, -0.2 * c.d0.x) << "no overshoot past rest";
    }
    if (c.inertia == 2.f) {
      EXPECT_GE(maxD, 0.0799) << "the drive never reached the bound";
    }
    // At rest in the end: the spring settled, the velocity decayed.
    EXPECT_LT(std::fabs(p.b), 0.005);
    EXPECT_LT(std::fabs(p.a), 0.005);
    if (c.fps > 0.0) {
      EXPECT_LE(std::fabs(p.r), std::fabs(c.vel0.x) * std::pow(c.keep, c.frames) + 0.01);
    }
  }
}

// A soft-edged disc that starts moving: nothing for two frames, then a
// velocity along the motion, a displacement against the acceleration within
// +-0.08 that later swings past rest, and everything at rest once it stops.
TEST(FieldsPhysics, MovingDiscDrivesVelocityAndSpring) {
  ZV_REQUIRE_GL();
  constexpr int kW = 480, kH = 64;
  constexpr int kMovingFrames = 24, kFrames = 130;
  struct Case {
    const char* name;
    double x0, y0, dx, dy;  // start centre and motion, field texels per frame
  };
  const Case cases[] = {
      {"moving right", 120.0, 32.0, 1.0, 0.0},
      {"moving down", 240.0, 44.0, 0.0, -0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FieldsRig rig;
    ASSERT_TRUE(rig.init(true, true, kW, kH));
    rig.fieldHeight = kH;
    rig.params.values["Edge_Smooth"] = 0.f;  // the mask follows the disc without lag
    rig.params.values["Inertia"] = 1.f;
    const zv::AnalysisFields& f = rig.fields;
    const double speedX = c.dx * 60.0 / kW, speedY = c.dy * 60.0 / kH;  // field units / s
    const double speed = std::hypot(speedX, speedY);
    const Vec2 dir{speedX / speed, speedY / speed};

    double cx = c.x0, cy = c.y0, peakD = -1.0;
    for (int frame = 1; frame <= kFrames; ++frame) {
      if (frame <= kMovingFrames) cx += c.dx, cy += c.dy;
      rig.paint([&](int x, int y) {
        const double dist = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
        const float a = float(clampd(10.5 - dist, 0.0, 1.0));
        return Rgba{0.6f * a, 0.6f * a, 0.6f * a, a};
      });
      rig.frame(false);
      const Image phys = zvtest::read(f.physicsPair().newestTarget());
      const Image mask = zvtest::read(f.maskPair().newestTarget());
      ASSERT_TRUE(phys.allFinite()) << "frame " << frame;
      if (frame <= 2) {
        for (float x : phys.px) ASSERT_EQ(x, 0.f) << "frame " << frame;
        // The spring pair already records the tracking signal.
        const Image spring = zvtest::read(f.springPair().newestTarget());
        for (int y = 0; y < kH; ++y) {
          for (int x = 0; x < kW; ++x) {
            ASSERT_NEAR(spring.at(x, y).b, mask.at(x, y).g, 1e-3);
            ASSERT_NEAR(spring.at(x, y).a, mask.at(x, y).a, 1e-3);
          }
        }
        continue;
      }
      double maxD = 0.0, maxV = 0.0;
      Vec2 meanV, meanD;
      int n = 0;
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
          const Rgba t = phys.at(x, y);
          maxD = std::max({maxD, std::fabs(double(t.b)), std::fabs(double(t.a))});
          maxV = std::max({maxV, std::fabs(double(t.r)), std::fabs(double(t.g))});
          if (mask.at(x, y).g > 0.5f) {
            meanV.x += t.r, meanV.y += t.g, meanD.x += t.b, meanD.y += t.a;
            ++n;
          }
        }
      }
      ASSERT_GT(n, 0);
      const double vAlong = (meanV.x * dir.x + meanV.y * dir.y) / n;
      const double vAcross = (-meanV.x * dir.y + meanV.y * dir.x) / n;
      const double dAlong = (meanD.x * dir.x + meanD.y * dir.y) / n;
      peakD = std::max(peakD, dAlong);

      ASSERT_LE(maxD, 0.08 + 1e-4) << "frame " << frame;
      ASSERT_LE(maxV, 4.0 + 4e-3) << "frame " << frame;
      if (frame <= 8) {
        EXPECT_LT(dAlong, 0.0) << "frame " << frame << ": not against the start";
      }
      if (frame >= 6 && frame <= kMovingFrames) {
        EXPECT_GT(vAlong, 0.1 * speed) << "frame " << frame;
        EXPECT_LT(vAlong, 1.2 * speed) << "frame " << frame;
        EXPECT_LT(std::fabs(vAcross), 0.05 * vAlong) << "frame " << frame;
      }
      if (frame == kFrames) {
        EXPECT_LT(maxD, 0.002) << "the spring did not settle";
        EXPECT_LT(maxV, 0.002) << "the velocity did not decay";
      }
    }
    EXPECT_GT(peakD, 0.005) << "the displacement never swung past rest";
  }
}

}  // namespace
