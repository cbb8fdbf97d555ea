// The debris simulation on the real context, its state read back as floats:
// spawning, drips, the floor, the walls, the body, dying, and motion that does
// not depend on the frame rate.
#include <algorithm>

#include "tests/gl/debris_rig.h"

namespace zvtest {
namespace {


constexpr int kSolid = 1, kLeaf = 2, kWater = 3, kViscous = 4, kGas = 5, kLight = 6, kSand = 8;
constexpr int kFragment = 0;

// Drag and gravity over one step, worked out in double: the exact solution
// for a piece in free flight (no turbulence, nothing hit).
struct Flight {
  double px, py, vx, vy;
};
Flight freeFlight(int row, const Piece& p, double dt) {
  const zv::DebrisMaterial& m = zv::debrisMaterial(row);
  const double sizeMid = 0.5 * (double(m.mSizeMin) + m.mSizeMax);
  const double tau = m.mTau * std::clamp(p.size / std::max(sizeMid, 1e-4), 0.35, 2.8);
  const double k = std::exp(-dt / tau);
  const double gvy = -double(p.grav) * tau;
  return {p.px + p.vx * tau * (1 - k), p.py + gvy * dt + (p.vy - gvy) * tau * (1 - k), p.vx * k,
          gvy + (p.vy - gvy) * k};
}

// A live piece in the open, mid-life.
Piece flying(float x, float y, float vx, float vy, float grav) {
  Piece p;
  p.px = x, p.py = y, p.vx = vx, p.vy = vy;
  p.life = 0.9f, p.grav = grav, p.size = 0.021f, p.sd = 5.f, p.lifeS = 1.f;
  return p;
}

// The edge of a figure everywhere, so every spawn candidate lies on a silhouette.
Rgba edgeEverywhere(float, float) { return {0.f, 0.f, 0.5f, 0.f}; }

// Births of one step from an all-dead state, over several frames (seeds).
struct Births {
  int attempts = 0;
  int born = 0;
  Pieces last;
};
Births countBirths(DebrisRig& rig, int frames) {
  Births b;
  for (int f = 0; f < frames; ++f) {
    rig.writePieces(deadPieces());
    rig.step();
    const Pieces after = rig.readPieces();
    for (const Piece& p : after) {
      b.born += p.life > 0.f;
      EXPECT_EQ(p.spawned, p.life > 0.f ? 1.f : 0.f);
    }
    b.attempts += zv::kDebrisPieces;
    for (const Piece& p : after)
      if (p.life > 0.f) b.last.push_back(p);
  }
  return b;
}

TEST(DebrisSimulation, FirstFrameSpawnsOnlyWhereTheFigureMoves) {
  ZV_REQUIRE_GL();
  struct Case {
    const char* label;
    float bodySpeed;
    float motion;  // motion history everywhere
    bool useMotion;
    bool spawns;
  };
  const Case cases[] = {
      {"still figure", 0.f, 1.f, false, false},
      {"moving figure", 0.5f, 1.f, false, true},
      {"moving figure, no motion history", 0.5f, 0.f, true, false},
      {"moving figure, motion history", 0.5f, 1.f, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DebrisRig rig;
    ASSERT_TRUE(rig.init(96, 64));
    rig.setMask(edgeEverywhere);
    rig.setBodyVelocity(c.bodySpeed, 0.f);
    paintFloatTexture(rig.motion, DebrisRig::kFieldSize, DebrisRig::kFieldSize, [&](float, float) { return Rgba{c.motion, 0, 0, 0}; });
    rig.frame.useMotion = c.useMotion;
    rig.frame.materialRow = kSolid;
    rig.frame.amount = 1.f;
    // Fresh resources: every piece dead.
    EXPECT_EQ(countAlive(rig.readPieces()), 0);
    rig.step();
    const int alive = countAlive(rig.readPieces());
    if (c.spawns)
      EXPECT_GT(alive, 20);
    else
      EXPECT_EQ(alive, 0);
  }
}

TEST(DebrisSimulation, SpawnProbabilityPerFrame) {
  ZV_REQUIRE_GL();
  struct Case {
    const char* label;
    int row;
    float amount;
    double rate, tolerance;
    float gravLo, gravHi;  // gravity given at birth
  };
  const Case cases[] = {
      {"Solid at 0.35", kSolid, 0.35f, 0.21, 0.035, 4.9f * 0.8f, 4.9f * 1.2f},
      {"Sand Dust at 1 is capped", kSand, 1.f, 0.95, 0.02, 4.9f * 0.8f, 4.9f * 1.2f},
      {"Gas Fire rises from birth", kGas, 1.f, 0.72, 0.04, -0.9f * 1.2f, -0.9f * 0.8f},
      {"Fragment gets a light gravity", kFragment, 1.f, 0.6, 0.04, 0.02f, 0.14f},
      {"Light gets a light gravity", kLight, 1.f, 0.95, 0.02, 0.02f, 0.14f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DebrisRig rig;
    ASSERT_TRUE(rig.init(160, 90));
    rig.setMask(edgeEverywhere);
    rig.setBodyVelocity(0.5f, 0.2f);
    rig.frame.materialRow = c.row;
    rig.frame.amount = c.amount;
    const Births b = countBirths(rig, 30);
    EXPECT_NEAR(double(b.born) / b.attempts, c.rate, c.tolerance);
    const zv::DebrisMaterial& m = zv::debrisMaterial(c.row);
    for (const Piece& p : b.last) {
      EXPECT_FLOAT_EQ(p.life, 1.f);
      EXPECT_GE(p.grav, c.gravLo - 1e-5f);
      EXPECT_LE(p.grav, c.gravHi + 1e-5f);
      EXPECT_GE(p.size, m.mSizeMin * 0.4f - 1e-7f);
      EXPECT_LE(p.size, m.mSizeMax * 2.f + 1e-7f);
      EXPECT_GE(p.lifeS, 0.6f - 1e-5f);
      EXPECT_LE(p.lifeS, 1.4f + 1e-5f);
      EXPECT_GE(p.sd, 0.f);
      EXPECT_LT(p.sd, 97.f);
      EXPECT_EQ(p.z, 0.f);
      EXPECT_TRUE(p.px >= 0.f && p.px <= 1.f && p.py >= 0.f && p.py <= 1.f);
    }
  }
}

TEST(DebrisSimulation, StillFigureDripsOnlyFromDownwardEdgesForLiquids) {
  ZV_REQUIRE_GL();
  struct Case {
    const char* label;
    int row;
    bool figureAbove;  // large blur growing upward: the edges face down
    bool noHistory;    // the framework's motion history, 0 everywhere (a still picture)
    bool drips;
  };
  const Case cases[] = {
      {"Water under the figure", kWater, true, false, true},
      {"Viscous under the figure", kViscous, true, false, true},
      {"Water on top of the figure", kWater, false, false, false},
      {"Solid under the figure", kSolid, true, false, false},
      {"Leaf Paper under the figure", kLeaf, true, false, false},
      // A still picture has no motion history; drips do not need one.
      {"Water under the figure, motion history 0", kWater, true, true, true},
      {"Viscous under the figure, motion history 0", kViscous, true, true, true},
      {"Solid under the figure, motion history 0", kSolid, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DebrisRig rig;
    ASSERT_TRUE(rig.init(96, 96));
    rig.setMask([&](float, float v) { return Rgba{0.f, 0.f, c.figureAbove ? v : 1.f - v, 0.f}; });
    if (c.noHistory) {
      paintFloatTexture(rig.motion, DebrisRig::kFieldSize, DebrisRig::kFieldSize,
                        [](float, float) { return Rgba{0, 0, 0, 0}; });
      rig.frame.useMotion = true;
    }
    rig.frame.materialRow = c.row;
    rig.frame.amount = 1.f;
    const Births b = countBirths(rig, 12);
    if (!c.drips) {
      EXPECT_EQ(b.born, 0);
      continue;
    }
    // B0 passes with 0.95 at most, the drip draw with 0.25.
    EXPECT_GT(b.born, b.attempts / 10);
    EXPECT_LT(b.born, b.attempts * 35 / 100);
    for (const Piece& p : b.last) {
      EXPECT_FLOAT_EQ(p.vx, 0.f);
      EXPECT_FLOAT_EQ(p.vy, -0.05f);
      EXPECT_EQ(p.vz, 0.f);
      // Only on the silhouette band of the large blur.
      EXPECT_GT(p.py, 0.17f);
      EXPECT_LT(p.py, 0.83f);
    }
  }
}

// The motion test still rejects every candidate that is not a drip: a moving
// figure (too fast to drip anywhere) spawns nothing without motion history,
// and where every candidate has motion history the test rejects nothing, so
// the pieces are those of the rule without a motion test, value for value,
// frame after frame.
TEST(DebrisSimulation, MovingLiquidKeepsTheMotionTest) {
  ZV_REQUIRE_GL();
  auto run = [](bool useMotion, float history, int frames) {
    DebrisRig rig;
    EXPECT_TRUE(rig.init(96, 64));
    rig.setMask([](float, float v) { return Rgba{0.f, 0.f, v, 0.f}; });  // edges face down
    rig.setBodyVelocity(0.5f, 0.2f);
    paintFloatTexture(rig.motion, DebrisRig::kFieldSize, DebrisRig::kFieldSize,
                      [=](float, float) { return Rgba{history, 0, 0, 0}; });
    rig.frame.useMotion = useMotion;
    rig.frame.materialRow = kWater;
    rig.frame.amount = 1.f;
    std::vector<Pieces> states;
    for (int f = 0; f < frames; ++f) {
      rig.step();
      states.push_back(rig.readPieces());
    }
    return states;
  };
  for (const Pieces& p : run(true, 0.f, 3)) EXPECT_EQ(countAlive(p), 0);

  const std::vector<Pieces> tested = run(true, 1.f, 8);
  const std::vector<Pieces> untested = run(false, 0.f, 8);
  EXPECT_GT(countAlive(tested.back()), 20);
  for (size_t f = 0; f < tested.size(); ++f)
    for (size_t i = 0; i < tested[f].size(); ++i) {
      const PieceValues a = valuesOf(tested[f][i]), b = valuesOf(untested[f][i]);
      for (size_t v = 0; v < a.size(); ++v)
        ASSERT_EQ(a[v], b[v]) << "frame " << f << ", piece " << i << ", value " << v;
    }
}

TEST(DebrisSimulation, FloorWallsAndBody) {
  ZV_REQUIRE_GL();
  const float dt = 1.f / 60.f;
  enum Expect { Settles, Rebounds, FallsThrough, WallBounce, PassesWall, BodyBounce, PassesBody };
  struct Case {
    const char* label;
    int row;
    float collide, ground;
    bool body;  // a figure whose edge faces left fills the frame
    Piece piece;
    Expect expect;
  };
  const Case cases[] = {
      {"slow Solid settles on the floor", kSolid, 1, 1, false, flying(0.5f, 0.03f, 0.2f, -0.1f, 0.06f), Settles},
      {"fast Solid rebounds", kSolid, 1, 1, false, flying(0.5f, 0.03f, 0.f, -1.f, 4.9f), Rebounds},
      {"no floor at Ground 0.5", kSolid, 1, 0.5f, false, flying(0.5f, 0.03f, 0.f, -1.f, 4.9f), FallsThrough},
      {"no floor without Collide", kSolid, 0, 1, false, flying(0.5f, 0.03f, 0.f, -1.f, 4.9f), FallsThrough},
      {"Light meets no floor", kLight, 1, 1, false, flying(0.5f, 0.03f, 0.f, -1.f, 0.1f), FallsThrough},
      {"Gas Fire never floors", kGas, 1, 1, false, flying(0.5f, 0.03f, 0.f, -1.f, -0.9f), FallsThrough},
      {"left wall reflects", kSolid, 1, 0.f, false, flying(0.001f, 0.5f, -1.f, 0.f, 0.f), WallBounce},
      {"right wall reflects", kSolid, 1, 0.f, false, flying(0.999f, 0.5f, 1.f, 0.f, 0.f), WallBounce},
      {"Light passes the wall", kLight, 1, 1, false, flying(0.001f, 0.5f, -1.f, 0.f, 0.f), PassesWall},
      {"no walls without Collide", kSolid, 0, 1, false, flying(0.001f, 0.5f, -1.f, 0.f, 0.f), PassesWall},
      {"Solid bounces off the body", kSolid, 1, 0.f, true, flying(0.5f, 0.5f, 1.f, 0.f, 0.f), BodyBounce},
      {"Light passes through the body", kLight, 1, 0.f, true, flying(0.5f, 0.5f, 1.f, 0.f, 0.f), PassesBody},
      {"no body without Collide", kSolid, 0, 0.f, true, flying(0.5f, 0.5f, 1.f, 0.f, 0.f), PassesBody},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DebrisRig rig;
    ASSERT_TRUE(rig.init(128, 64));
    const float aspect = 2.f;
    if (c.body)  // inside everywhere; the large blur grows to the right
      rig.setMask([](float u, float) { return Rgba{1.f, 0.5f, u, 0.f}; });
    rig.frame.materialRow = c.row;
    rig.frame.collide = c.collide;
    rig.frame.ground = c.ground;
    rig.frame.dt = dt;
    Pieces pieces = deadPieces();
    pieces[7] = c.piece;
    rig.writePieces(pieces);
    rig.step();
    const Piece p = rig.readPieces()[7];
    const Flight free = freeFlight(c.row, c.piece, dt);
    const zv::DebrisMaterial& m = zv::debrisMaterial(c.row);
    const float fy = 0.03f + c.piece.size * 0.5f;
    const double turb = m.mTurb * 0.5 * std::sqrt(dt) * 4.0 + 1e-5;  // largest random kick
    EXPECT_GT(p.life, 0.f);
    switch (c.expect) {
      case Settles:
        // It would rebound below 0.06 frame heights per second.
        ASSERT_GT(-free.vy * m.mRest, 0.f);
        ASSERT_LT(-free.vy * m.mRest, 0.06);
        EXPECT_FLOAT_EQ(p.py, fy);
        EXPECT_EQ(p.vy, 0.f);
        EXPECT_NEAR(p.vx, free.vx * (1 - m.mFric * 0.7) * std::exp(-dt * 6.0 * m.mFric), 1e-5);
        break;
      case Rebounds:
        EXPECT_FLOAT_EQ(p.py, fy);
        EXPECT_NEAR(p.vy, -free.vy * m.mRest, 1e-4);
        EXPECT_GT(p.vy, 0.06f);
        break;
      case FallsThrough:
        EXPECT_NEAR(p.py, free.py, 1e-5 + turb * dt);
        EXPECT_LT(p.py, fy);
        EXPECT_NEAR(p.vy, free.vy, 1e-5 + turb);
        break;
      case WallBounce:
        EXPECT_EQ(p.px, c.piece.vx < 0 ? 0.f : 1.f);
        EXPECT_NEAR(p.vx, -free.vx * m.mRest, 1e-5);
        break;
      case PassesWall:
        EXPECT_NEAR(p.px, free.px, 1e-5 + turb * dt);
        EXPECT_LT(p.px, 0.f);
        EXPECT_NEAR(p.vx, free.vx, 1e-5 + turb / aspect);
        break;
      case BodyBounce: {
        // Outward normal (-1, 0): restitution along it, pushed out by the pen depth.
        EXPECT_NEAR(p.vx, -m.mRest * free.vx, 1e-4);
        EXPECT_NEAR(p.px, free.px - 0.004 / aspect, 1e-5);
        break;
      }
      case PassesBody:
        EXPECT_NEAR(p.vx, free.vx, 1e-5 + turb / aspect);
        EXPECT_GT(p.vx, 0.f);
        break;
    }
  }
}

TEST(DebrisSimulation, PiecesDieOutsideTheFrame) {
  ZV_REQUIRE_GL();
  struct Case {
    const char* label;
    int row;
    Piece piece;
    bool dies;
  };
  const Case cases[] = {
      {"Light past the right side", kLight, flying(1.19f, 0.5f, 5.f, 0.f, 0.f), true},
      {"Light past the left side", kLight, flying(-0.19f, 0.5f, -5.f, 0.f, 0.f), true},
      {"Gas Fire past the top", kGas, flying(0.5f, 1.34f, 0.f, 3.f, -0.9f), true},
      {"Light past the bottom", kLight, flying(0.5f, -0.19f, 0.f, -5.f, 0.1f), true},
      {"Solid is kept by the wall", kSolid, flying(0.99f, 0.5f, 15.f, 0.f, 0.f), false},
      {"Light still inside the margin", kLight, flying(1.1f, 0.5f, 1.f, 0.f, 0.f), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DebrisRig rig;
    ASSERT_TRUE(rig.init(64, 64));
    rig.frame.materialRow = c.row;
    Pieces pieces = deadPieces();
    pieces[40] = c.piece;
    rig.writePieces(pieces);
    rig.step();
    const Piece p = rig.readPieces()[40];
    if (c.dies)
      EXPECT_EQ(p.life, 0.f);
    else
      EXPECT_GT(p.life, 0.f);
  }
}

TEST(DebrisSimulation, GasFireRisesAndLives) {
  ZV_REQUIRE_GL();
  DebrisRig rig;
  ASSERT_TRUE(rig.init(64, 64));
  rig.frame.materialRow = kGas;
  Pieces pieces = deadPieces();
  pieces[3] = flying(0.5f, 0.1f, 0.f, 0.f, -0.9f);
  pieces[3].life = 1.f;
  rig.writePieces(pieces);
  float y = 0.1f;
  for (int f = 0; f < 60; ++f) {
    rig.step();
    const Piece p = rig.readPieces()[3];
    ASSERT_GT(p.life, 0.f) << "frame " << f;
    ASSERT_GT(p.py, y - 0.005f) << "frame " << f;  // turbulence jitters, the rise wins
    y = std::max(y, p.py);
  }
  EXPECT_GT(y, 0.2f);
  // Life runs out after mLife x lifeS seconds: one second of two.
  EXPECT_NEAR(rig.readPieces()[3].life, 0.5f, 1e-3);
}

TEST(DebrisSimulation, SameTrajectoryAtAnyFrameRate) {
  ZV_REQUIRE_GL();
  Piece start = flying(0.3f, 0.6f, 0.3f, 0.5f, 4.9f);
  start.vz = 0.2f;
  Piece results[2];
  const float steps[2] = {1.f / 240.f, 1.f / 15.f};
  for (int r = 0; r < 2; ++r) {
    DebrisRig rig;
    ASSERT_TRUE(rig.init(96, 64));
    rig.frame.materialRow = kSolid;
    rig.frame.dt = steps[r];
    Pieces pieces = deadPieces();
    pieces[0] = start;
    rig.writePieces(pieces);
    const int n = int(std::lround(0.2 / steps[r]));  // 48 and 3 steps
    for (int f = 0; f < n; ++f) rig.step();
    results[r] = rig.readPieces()[0];
  }
  const Flight exact = freeFlight(kSolid, start, 0.2);
  for (const Piece& p : results) {
    // Single-precision steps: 60 of them at 1/240 s gather some rounding.
    EXPECT_NEAR(p.px, exact.px, 2e-4);
    EXPECT_NEAR(p.py, exact.py, 2e-4);
    EXPECT_NEAR(p.vx, exact.vx, 5e-4);
    EXPECT_NEAR(p.vy, exact.vy, 5e-4);
  }
  EXPECT_NEAR(results[0].life, results[1].life, 1e-5);
  EXPECT_NEAR(results[0].vz, results[1].vz, 1e-6);
}

}  // namespace
}  // namespace zvtest
