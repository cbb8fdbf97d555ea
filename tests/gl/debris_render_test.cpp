// The piece atlas and the composite on the real context: tiles kept until
// their piece is born again, the effect output alone when nothing lives,
// front and back ordering, the floor shadow, valid premultiplied output for
// every material, and the tile-culled composite equal to the naive loop.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>

#include "tests/gl/debris_rig.h"

namespace zvtest {
namespace {

constexpr int kSolid = 1;

// The host's frame buffer: an RGBA8 target, bound with its viewport set.
struct HostOutput {
  gl::RenderTarget target;
  HostOutput(int w, int h) {
    EXPECT_TRUE(target.create(w, h, GL_RGBA8));
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
    glViewport(0, 0, w, h);
  }
  ~HostOutput() { glBindFramebuffer(GL_FRAMEBUFFER, 0); }
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> px(size_t(target.width()) * target.height() * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, target.width(), target.height(), GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer());
    return px;
  }
};

struct Rgba8 {
  int r, g, b, a;
};
Rgba8 pixel(const std::vector<uint8_t>& px, int w, int x, int y) {
  const uint8_t* p = &px[(size_t(y) * w + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// Captures every piece's tile from the current effect output at its position.
void captureAll(DebrisRig& rig, const Pieces& pieces) {
  Pieces born = pieces;
  for (Piece& p : born) p.spawned = 1.f;
  rig.writePieces(born, /*next=*/true);
  rig.stage.captureAtlas(rig.fx->target.texture(), rig.quad);
  rig.stage.flip();
}

TEST(DebrisAtlas, TileKeepsItsPictureUntilThePieceIsBornAgain) {
  ZV_REQUIRE_GL();
  DebrisRig rig;
  ASSERT_TRUE(rig.init(128, 64));
  const int piece = 13;  // column 1, row 1
  auto tileColour = [&](int tx, int ty, int x, int y) {
    return read(rig.stage.atlas()).at(tx * 32 + x, ty * 32 + y);
  };
  auto frameWith = [&](float spawned) {
    Pieces next = deadPieces();
    next[piece].px = 0.5f, next[piece].py = 0.5f;
    next[piece].size = 0.1f, next[piece].life = 1.f, next[piece].spawned = spawned;
    rig.writePieces(next, true);
    rig.stage.captureAtlas(rig.fx->target.texture(), rig.quad);
    rig.stage.flip();
  };
  // Born over a horizontal ramp: the tile spans c.x -+ size / aspect.
  rig.paintFx([](float u, float) { return Rgba{u, 0.f, 0.f, 1.f}; });
  frameWith(1.f);
  const float aspect = 2.f;
  const float halfWidth = 0.1f / aspect;
  EXPECT_NEAR(tileColour(1, 1, 0, 16).r, 0.5f - halfWidth * (31.f / 32.f), 2.f / 255.f);
  EXPECT_NEAR(tileColour(1, 1, 31, 16).r, 0.5f + halfWidth * (31.f / 32.f), 2.f / 255.f);
  EXPECT_FLOAT_EQ(tileColour(1, 1, 16, 16).a, 1.f);
  EXPECT_FLOAT_EQ(tileColour(0, 1, 16, 16).a, 0.f);  // a neighbour never born
  const float captured = tileColour(1, 1, 5, 5).r;

  rig.paintFx([](float, float) { return Rgba{0.f, 0.f, 1.f, 1.f}; });
  frameWith(0.f);  // alive, not born: kept
  EXPECT_FLOAT_EQ(tileColour(1, 1, 5, 5).r, captured);
  EXPECT_FLOAT_EQ(tileColour(1, 1, 5, 5).b, 0.f);
  frameWith(0.f);  // and again, through the other member
  EXPECT_FLOAT_EQ(tileColour(1, 1, 5, 5).r, captured);
  frameWith(1.f);  // born again: the new picture
  EXPECT_FLOAT_EQ(tileColour(1, 1, 5, 5).r, 0.f);
  EXPECT_FLOAT_EQ(tileColour(1, 1, 5, 5).b, 1.f);
}

// A uniform never given a value reads as zero and silently changes the picture.
TEST(DebrisPrograms, AWholeFrameSetsEveryActiveUniformOfEveryPass) {
  ZV_REQUIRE_GL();
  DebrisRig rig;
  ASSERT_TRUE(rig.init(96, 64));
  rig.frame.materialRow = kSolid;
  rig.frame.useMotion = true;
  HostOutput host(96, 64);
  rig.run();
  const auto programs = rig.stage.programs().all();
  ASSERT_EQ(programs.size(), 6u);
  for (const auto& [pass, program] : programs) {
    SCOPED_TRACE(pass);
    ASSERT_TRUE(program->ready());
    EXPECT_EQ(program->uniformsNeverSet(), std::vector<std::string>{});
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(DebrisComposite, WithoutLivingPiecesItIsTheEffectOutput) {
  ZV_REQUIRE_GL();
  DebrisRig rig;
  ASSERT_TRUE(rig.init(64, 48));
  // Includes colours brighter than their alpha, which the output clamps.
  rig.paintFx([](float u, float v) { return Rgba{u, v, 0.3f, u > 0.5f ? 0.4f : 1.f}; });
  Pieces pieces = deadPieces();
  pieces[9] = {0.5f, 0.05f, 0.f, 0.f, 0.f, 4.9f, 0.f, 0.f, 0.03f, 2.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f};
  rig.writePieces(pieces);  // dead, near the floor: no shadow either
  for (bool culled : {false, true}) {
    SCOPED_TRACE(culled ? "culled" : "naive");
    HostOutput host(64, 48);
    rig.stage.composite(rig.frame, rig.fx->target.texture(), rig.quad, culled);
    const std::vector<uint8_t> out = host.bytes();
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        const float u = (x + 0.5f) / 64, v = (y + 0.5f) / 48;
        const int a = u > 0.5f ? 102 : 255;
        const Rgba8 p = pixel(out, 64, x, y);
        ASSERT_EQ(p.a, a) << x << "," << y;
        ASSERT_NEAR(p.r, std::min(int(std::lround(u * 255)), a), 1) << x << "," << y;
        ASSERT_NEAR(p.g, std::min(int(std::lround(v * 255)), a), 1) << x << "," << y;
        ASSERT_NEAR(p.b, 77, 1) << x << "," << y;
      }
  }
}

TEST(DebrisComposite, FrontOverTheEffectBackOnlyWhereItIsTransparent) {
  ZV_REQUIRE_GL();
  struct Case {
    const char* label;
    float z;
    float fxAlpha;
    bool pieceShows;
  };
  const Case cases[] = {
      {"front over an opaque effect", -0.5f, 1.f, true},
      {"back under an opaque effect", 0.5f, 1.f, false},
      {"back where the effect is transparent", 0.5f, 0.f, true},
      {"at the body's depth counts as back", 0.f, 1.f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DebrisRig rig;
    ASSERT_TRUE(rig.init(96, 96));
    rig.frame.materialRow = kSolid;
    Pieces pieces = deadPieces();
    pieces[30] = {0.5f, 0.5f, 0.f, 0.f, 1.f, 4.9f, 0.f, 0.f, 0.08f, 2.f, 0.f, 1.f, c.z, 0.f, 0.f, 0.f};
    rig.paintFx([](float, float) { return Rgba{0.f, 1.f, 0.f, 1.f}; });
    captureAll(rig, pieces);  // a green piece
    rig.writePieces(pieces);
    rig.paintFx([&](float, float) { return Rgba{c.fxAlpha, 0.f, 0.f, c.fxAlpha}; });
    HostOutput host(96, 96);
    rig.stage.composite(rig.frame, rig.fx->target.texture(), rig.quad);
    const Rgba8 centre = pixel(host.bytes(), 96, 48, 48);
    const Rgba8 corner = pixel(host.bytes(), 96, 5, 90);
    EXPECT_EQ(corner.r, int(c.fxAlpha * 255));
    EXPECT_EQ(corner.a, int(c.fxAlpha * 255));
    if (c.pieceShows) {
      EXPECT_GT(centre.g, 40);
      EXPECT_GT(centre.a, 200);
    } else {
      EXPECT_EQ(centre.r, 255);
      EXPECT_EQ(centre.g, 0);
    }
  }
}

TEST(DebrisComposite, FloorShadowUnderLivingPiecesNearTheFloor) {
  ZV_REQUIRE_GL();
  const int w = 200, h = 100;
  struct Case {
    const char* label;
    float life, y;
    bool shadow;
  };
  const Case cases[] = {
      {"alive near the floor", 1.f, 0.05f, true},
      {"dead", 0.f, 0.05f, false},
      {"too high", 1.f, 0.25f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DebrisRig rig;
    ASSERT_TRUE(rig.init(w, h));
    rig.frame.materialRow = kSolid;
    rig.paintFx([](float, float) { return Rgba{0, 0, 0, 0}; });
    Pieces pieces = deadPieces();
    pieces[50] = {0.5f, c.y, 0.f, 0.f, c.life, 4.9f, 0.f, 0.f, 0.02f, 2.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f};
    rig.writePieces(pieces);
    for (bool culled : {false, true}) {
      SCOPED_TRACE(culled ? "culled" : "naive");
      HostOutput host(w, h);
      rig.stage.composite(rig.frame, rig.fx->target.texture(), rig.quad, culled);
      const std::vector<uint8_t> out = host.bytes();
      // Beside the piece, beyond its reach (1.7 x size), in the bottom rows.
      const int x = w / 2 + 3;  // 0.035 frame heights from the centre
      const Rgba8 beside = pixel(out, w, x, 2);
      EXPECT_EQ(beside.r + beside.g + beside.b, 0);
      if (c.shadow)
        EXPECT_GT(beside.a, 3);
      else
        EXPECT_EQ(beside.a, 0);
      // Never above the bottom 8 %.
      EXPECT_EQ(pixel(out, w, x, int(0.09f * h)).a, 0);
    }
  }
}

// Many living pieces of every kind: near and far, fast and still, at the
// floor, at the frame's edges, early and late in life.
Pieces crowd(uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.f, 1.f);
  Pieces pieces(zv::kDebrisPieces);
  for (int i = 0; i < zv::kDebrisPieces; ++i) {
    Piece& p = pieces[size_t(i)];
    p.px = -0.1f + 1.2f * u(rng);
    p.py = i % 7 == 0 ? 0.03f + 0.1f * u(rng) : u(rng);
    p.vx = (u(rng) - 0.5f) * (i % 3 == 0 ? 4.f : 0.5f);
    p.vy = (u(rng) - 0.5f) * (i % 3 == 0 ? 4.f : 0.5f);
    p.life = i % 11 == 0 ? 0.f : 0.05f + 0.95f * u(rng);
    p.grav = 4.9f, p.ang = 6.f * u(rng), p.spin = 0.f;
    p.size = 0.01f + 0.05f * u(rng), p.sd = 97.f * u(rng), p.lifeS = 1.f;
    p.z = -1.1f + 4.1f * u(rng) * u(rng);
    p.tilt = 6.f * u(rng);
  }
  return pieces;
}

TEST(DebrisComposite, EveryMaterialGivesValidPremultipliedOutputAndCullingChangesNoPixel) {
  ZV_REQUIRE_GL();
  // A viewport that is not a whole number of tiles, away from the corner.
  const int w = 200, h = 120;
  const GLint vp[4] = {7, 5, w, h};
  for (int row = 0; row < zv::kDebrisMaterialCount; ++row) {
    SCOPED_TRACE(zv::debrisMaterialName(row));
    DebrisRig rig;
    ASSERT_TRUE(rig.init(w, h));
    rig.frame.materialRow = row;
    std::copy(vp, vp + 4, rig.frame.viewport);
    rig.stage.advance(0.37f);  // a debris clock away from zero
    // A bright picture, partly transparent and partly not premultiplied.
    rig.paintFx([](float u, float v) {
      const float a = v > 0.6f ? 0.f : (u < 0.3f ? 0.5f : 1.f);
      return Rgba{u * 1.5f, v, 1.f - u, a};
    });
    const Pieces pieces = crowd(uint32_t(row) + 11u);
    captureAll(rig, pieces);
    rig.writePieces(pieces);

    std::vector<uint8_t> outputs[2];
    for (int culled = 0; culled < 2; ++culled) {
      HostOutput host(w + 20, h + 10);
      glViewport(vp[0], vp[1], vp[2], vp[3]);
      rig.stage.composite(rig.frame, rig.fx->target.texture(), rig.quad, culled == 1);
      outputs[culled] = host.bytes();
    }
    const std::vector<uint8_t> plain = [&] {
      HostOutput host(w + 20, h + 10);
      glViewport(vp[0], vp[1], vp[2], vp[3]);
      rig.writePieces(deadPieces());
      rig.stage.composite(rig.frame, rig.fx->target.texture(), rig.quad, true);
      return host.bytes();
    }();

    size_t invalid = 0, changed = 0, outside = 0;
    for (size_t i = 0; i < outputs[1].size(); i += 4) {
      const uint8_t* p = &outputs[1][i];
      invalid += p[0] > p[3] || p[1] > p[3] || p[2] > p[3];
      changed += std::memcmp(p, &plain[i], 4) != 0;
      const int x = int(i / 4) % (w + 20), y = int(i / 4) / (w + 20);
      const bool inView = x >= vp[0] && x < vp[0] + w && y >= vp[1] && y < vp[1] + h;
      outside += !inView && (p[0] | p[1] | p[2] | p[3]) != 0;
    }
    EXPECT_EQ(invalid, 0u);
    EXPECT_EQ(outside, 0u);  // nothing drawn beyond the viewport
    EXPECT_GT(changed, size_t(w * h / 50)) << "the pieces must show for this to mean anything";
    EXPECT_TRUE(outputs[0] == outputs[1]) << "culled and naive composites differ";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

// A pile on the floor: shadows of every size and height overlapping, so that
// in each floor tile the culling keeps only the pieces whose shadow can be
// the largest somewhere in it. The bottom rows must still match the naive
// loop byte for byte. A viewport tall enough for several floor tile rows.
TEST(DebrisComposite, CulledFloorShadowsOfAPileEqualTheNaiveLoop) {
  ZV_REQUIRE_GL();
  const int w = 480, h = 860;
  for (const uint32_t seed : {5u, 6u}) {
    SCOPED_TRACE(seed);
    DebrisRig rig;
    ASSERT_TRUE(rig.init(w, h));
    rig.frame.materialRow = kSolid;
    rig.paintFx([](float u, float v) { return Rgba{u, v, 0.5f, v > 0.05f ? 1.f : 0.f}; });
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    Pieces pieces(zv::kDebrisPieces);
    for (Piece& p : pieces) {
      p.px = u(rng);
      p.py = 0.03f + 0.25f * u(rng) * u(rng);  // most under the 0.2 the shadow needs
      p.vx = (u(rng) - 0.5f) * 0.05f;
      p.life = u(rng) < 0.1f ? 0.f : 0.02f + 0.98f * u(rng);
      p.grav = 4.9f, p.ang = 6.f * u(rng);
      p.size = 0.004f + 0.05f * u(rng) * u(rng), p.sd = 97.f * u(rng), p.lifeS = 1.f;
      p.z = -1.f + 3.f * u(rng);
    }
    captureAll(rig, pieces);
    rig.writePieces(pieces);

    std::vector<uint8_t> outputs[2];
    for (int culled = 0; culled < 2; ++culled) {
      HostOutput host(w, h);
      rig.stage.composite(rig.frame, rig.fx->target.texture(), rig.quad, culled == 1);
      outputs[culled] = host.bytes();
    }
    // The shadows show in the transparent bottom rows.
    size_t shaded = 0;
    for (int y = 0; y < int(0.05f * h); ++y)
      for (int x = 0; x < w; ++x) shaded += pixel(outputs[0], w, x, y).a > 0;
    EXPECT_GT(shaded, size_t(w));
    EXPECT_TRUE(outputs[0] == outputs[1]) << "culled and naive composites differ";
  }
}

}  // namespace
}  // namespace zvtest
