// Debris through plugMain as a host renders it: pieces off a moving figure,
// only drips off a still one, a clean context after every call, no GL object
// left behind, and one fx target shared by instances of one size.
#include <cmath>
#include <cstdlib>
#include <string>

#include "e2e_host.h"

namespace {

using namespace ffhost;

constexpr float kMaterialNone = 0.f;
constexpr float kMaterialSolid = 3.f;
constexpr float kMaterialWater = 5.f;
constexpr float kMaterialViscous = 6.f;
constexpr float kMaterialSparks = 9.f;
constexpr float kMaterialSandDust = 10.f;

// A premultiplied figure: an opaque striped disc on transparency, its centre
// at x = cx (in pixels).
Image disc(int w, int h, float cx) {
  Image img(w, h);
  const float r = h * 0.3f;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float dx = x + 0.5f - cx, dy = y + 0.5f - h * 0.5f;
      const float d = std::sqrt(dx * dx + dy * dy);
      const float a = std::fmin(std::fmax(r - d + 0.5f, 0.f), 1.f);
      const uint8_t stripe = (x / 4) % 2 ? 220 : 90;
      img.set(x, y, Rgba8{uint8_t(stripe * a), uint8_t(140 * a), uint8_t(60 * a), uint8_t(255 * a)});
    }
  return img;
}

// Renders `frames` frames of the disc, moving `speed` pixels a frame; the
// context must be clean after every call. Returns the last output.
Image renderDisc(Instance& instance, float material, float speed, int frames) {
  const int w = 160, h = 90;
  e2e::setParameter(instance, "Material", material);
  e2e::setParameter(instance, "Debris", 1.f);
  e2e::setParameter(instance, "Render_Scale", 1.f);  // "Full"
  const Framebuffer output = Framebuffer::create(w, h);
  for (int f = 0; f < frames; ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    const InputTexture input = InputTexture::fromImage(disc(w, h, 40.f + speed * f));
    EXPECT_EQ(instance.setTime(f / 60.0), ffgl::kSuccess);
    EXPECT_EQ(instance.process(&input, output), ffgl::kSuccess);
    EXPECT_TRUE(e2e::contextClean());
  }
  return output.read();
}

int differingPixels(const Image& a, const Image& b) {
  int n = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) n += a.at(x, y) != b.at(x, y);
  return n;
}

TEST(Debris, PiecesFlyOffAMovingFigureAndNotOffAStillOne) {
  E2E_REQUIRE_PLUGIN();
  struct Case {
    const char* label;
    float material, speed;
    bool pieces;
  };
  const Case cases[] = {
      {"still figure, Solid", kMaterialSolid, 0.f, false},
      {"moving figure, Solid", kMaterialSolid, 2.5f, true},
      {"moving figure, Sparks", kMaterialSparks, 2.5f, true},
  };
  constexpr int kFrames = 16;
  Image without[2];  // still, moving
  for (int moving = 0; moving < 2; ++moving) {
    auto plain = e2e::plugin()->instantiate(e2e::viewport(160, 90));
    ASSERT_NE(plain, nullptr);
    without[moving] = renderDisc(*plain, kMaterialNone, moving ? 2.5f : 0.f, kFrames);
    EXPECT_EQ(plain->deinstantiate(), ffgl::kSuccess);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto debris = e2e::plugin()->instantiate(e2e::viewport(160, 90));
    ASSERT_NE(debris, nullptr);
    const Image with = renderDisc(*debris, c.material, c.speed, kFrames);
    const Image& plain = without[c.speed > 0.f ? 1 : 0];
    if (c.pieces)
      EXPECT_GT(differingPixels(plain, with), 40);
    else
      EXPECT_TRUE(e2e::imagesMatch(with, plain, 1));
    EXPECT_EQ(debris->deinstantiate(), ffgl::kSuccess);
    EXPECT_TRUE(e2e::contextClean());
  }
}

// Where one output differs from another in rows [top, bottom) (counting from
// the top) by more than the rounding of the debris path's 8-bit fx target.
struct Band {
  int pixels = 0;
  int lowestRow = -1;
};
Band differencesInRows(const Image& a, const Image& b, int top, int bottom) {
  auto far = [](uint8_t p, uint8_t q) { return std::abs(int(p) - int(q)) > 4; };
  Band d;
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < a.width; ++x) {
      const Rgba8 p = a.at(x, y), q = b.at(x, y);
      if (far(p.r, q.r) || far(p.g, q.g) || far(p.b, q.b) || far(p.a, q.a)) {
        ++d.pixels;
        d.lowestRow = y;
      }
    }
  return d;
}

TEST(Debris, OnlyLiquidsDripFromAStillFigure) {
  E2E_REQUIRE_PLUGIN();
  struct Case {
    const char* label;
    float material;
    bool drips;
  };
  const Case cases[] = {
      {"Water", kMaterialWater, true},
      {"Viscous", kMaterialViscous, true},
      {"Solid", kMaterialSolid, false},
      {"Sand Dust", kMaterialSandDust, false},
  };
  // The still disc of renderDisc: centre row 45, radius 27, so its lower edge
  // is row 72. Rows 75 to 85 are the open air below it, above the floor line
  // (3 % of the height up from the bottom), where shadows gather from the
  // first frame on.
  const int w = 160, h = 90, airTop = 75, airBottom = 86;
  constexpr int kFrames = 120;  // two seconds of host time
  constexpr int kFallFrames = 6;
  const InputTexture input = InputTexture::fromImage(disc(w, h, 40.f));
  const Framebuffer plainOut = Framebuffer::create(w, h);
  const Framebuffer liquidOut = Framebuffer::create(w, h);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The same frames without debris, drawn in turn on the same context.
    auto plain = e2e::plugin()->instantiate(e2e::viewport(w, h));
    auto debris = e2e::plugin()->instantiate(e2e::viewport(w, h));
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(debris, nullptr);
    for (auto* instance : {plain.get(), debris.get()}) {
      e2e::setParameter(*instance, "Debris", 1.f);
      e2e::setParameter(*instance, "Render_Scale", 1.f);  // "Full"
    }
    e2e::setParameter(*plain, "Material", kMaterialNone);
    e2e::setParameter(*debris, "Material", c.material);
    int firstDrop = -1;
    Band atFirst, afterFall;
    for (int f = 0; f < kFrames; ++f) {
      for (auto* instance : {plain.get(), debris.get()}) {
        ASSERT_EQ(instance->setTime(f / 60.0), ffgl::kSuccess);
        ASSERT_EQ(instance->process(&input, instance == plain.get() ? plainOut : liquidOut),
                  ffgl::kSuccess);
      }
      ASSERT_TRUE(e2e::contextClean());
      if (!c.drips) {
        if (f % 30 == 29) {
          EXPECT_TRUE(e2e::imagesMatch(liquidOut.read(), plainOut.read(), 1)) << "frame " << f;
        }
        continue;
      }
      const Band d = differencesInRows(liquidOut.read(), plainOut.read(), airTop, airBottom);
      if (firstDrop < 0 && d.pixels > 0) {
        firstDrop = f;
        atFirst = d;
      }
      if (firstDrop >= 0 && f == firstDrop + kFallFrames) {
        afterFall = d;
        break;
      }
    }
    if (c.drips) {
      ASSERT_GE(firstDrop, 0) << "no drop below the figure in " << kFrames << " frames";
      EXPECT_LE(firstDrop, kFrames - kFallFrames);
      // The lowest drop has fallen more than a few rows in a tenth of a second.
      EXPECT_GT(afterFall.lowestRow, atFirst.lowestRow + 3)
          << "first drop at frame " << firstDrop << ", row " << atFirst.lowestRow;
    }
    EXPECT_EQ(plain->deinstantiate(), ffgl::kSuccess);
    EXPECT_EQ(debris->deinstantiate(), ffgl::kSuccess);
    EXPECT_TRUE(e2e::contextClean());
  }
}

TEST(Debris, InstantiateDeinstantiateCyclesWithDebrisLeaveNoGlObjects) {
  E2E_REQUIRE_PLUGIN();
  const GlObjectCounts baseline = countGlObjects();
  for (int cycle = 0; cycle < 6; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    auto instance = e2e::plugin()->instantiate(e2e::viewport(160, 90));
    ASSERT_NE(instance, nullptr);
    renderDisc(*instance, kMaterialSolid, 3.f, 3);
    ASSERT_EQ(instance->deinstantiate(), ffgl::kSuccess);
    ASSERT_TRUE(e2e::contextClean());
    const GlObjectCounts after = countGlObjects();
    ASSERT_EQ(after, baseline) << "left behind: " << after.toString() << "\nbaseline:    "
                               << baseline.toString();
  }
}

TEST(Debris, InstancesOfOneSizeShareTheFxTarget) {
  E2E_REQUIRE_PLUGIN();
  const GlObjectCounts baseline = countGlObjects();
  auto a = e2e::plugin()->instantiate(e2e::viewport(160, 90));
  ASSERT_NE(a, nullptr);
  renderDisc(*a, kMaterialSolid, 2.f, 2);
  const GlObjectCounts one = countGlObjects();
  auto b = e2e::plugin()->instantiate(e2e::viewport(160, 90));
  ASSERT_NE(b, nullptr);
  renderDisc(*b, kMaterialSolid, 2.f, 2);
  const GlObjectCounts two = countGlObjects();
  // The second instance brings everything of its own but the pooled fx target.
  EXPECT_EQ(two.textures - one.textures, one.textures - baseline.textures - 1);
  EXPECT_EQ(two.framebuffers - one.framebuffers, one.framebuffers - baseline.framebuffers - 1);
  EXPECT_EQ(a->deinstantiate(), ffgl::kSuccess);
  renderDisc(*b, kMaterialSolid, 2.f, 2);  // the target stays for the other instance
  EXPECT_EQ(b->deinstantiate(), ffgl::kSuccess);
  EXPECT_TRUE(e2e::contextClean());
  EXPECT_EQ(countGlObjects(), baseline);
}

}  // namespace
