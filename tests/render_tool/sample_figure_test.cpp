// The bundled sample clip: deterministic for a seed, a soft matte on a
// transparent background, a figure of sensible proportions that moves; and
// its opaque variant, the same figure composited on a structured backdrop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/sample_figure.h"

namespace {

using zv::sample::FigureClip;
using zv::sample::Picture;

FigureClip clip(int w, int h, uint32_t seed = 1) {
  FigureClip c;
  c.width = w;
  c.height = h;
  c.seed = seed;
  return c;
}

int alphaAt(const Picture& p, int x, int y) { return p.rgba[(static_cast<size_t>(y) * p.width + x) * 4 + 3]; }

struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};

Box opaqueBox(const Picture& p) {
  Box b;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (alphaAt(p, x, y) > 127) {
        b.x0 = std::min(b.x0, x);
        b.x1 = std::max(b.x1, x);
        b.y0 = std::min(b.y0, y);
        b.y1 = std::max(b.y1, y);
      }
  return b;
}

TEST(SampleFigure, SameSeedSameBytesOtherSeedOtherFigure) {
  const Picture a = zv::sample::renderFigure(clip(160, 90), 5);
  const Picture b = zv::sample::renderFigure(clip(160, 90), 5);
  const Picture c = zv::sample::renderFigure(clip(160, 90, 2), 5);
  ASSERT_EQ(a.rgba.size(), 160u * 90u * 4u);
  EXPECT_EQ(a.rgba, b.rgba);
  EXPECT_NE(a.rgba, c.rgba);
  EXPECT_FALSE(a.premultiplied);
}

TEST(SampleFigure, LoopsOverItsCycle) {
  const FigureClip c = clip(96, 64);
  EXPECT_EQ(zv::sample::renderFigure(c, 0).rgba, zv::sample::renderFigure(c, c.loopFrames).rgba);
  EXPECT_EQ(zv::sample::renderFigure(c, -1).rgba,
            zv::sample::renderFigure(c, c.loopFrames - 1).rgba);
}

TEST(SampleFigure, TransparentBackgroundAndSoftMatteEdges) {
  const Picture p = zv::sample::renderFigure(clip(320, 180), 12);
  // Nothing on the frame's border; colour is black wherever alpha is zero.
  for (int x = 0; x < p.width; ++x) {
    EXPECT_EQ(alphaAt(p, x, 0), 0);
    EXPECT_EQ(alphaAt(p, x, p.height - 1), 0);
  }
  for (size_t i = 0; i < p.rgba.size(); i += 4) {
    if (p.rgba[i + 3] == 0) {
      ASSERT_EQ(p.rgba[i] | p.rgba[i + 1] | p.rgba[i + 2], 0) << i / 4;
    }
  }

  // Every left-to-right crossing from empty to solid passes through at least
  // two partly covered pixels: the matte is soft, not a cut-out.
  int crossings = 0;
  for (int y = 0; y < p.height; ++y) {
    int lastEmpty = -1;
    for (int x = 0; x < p.width; ++x) {
      const int a = alphaAt(p, x, y);
      if (a == 0) lastEmpty = x;
      if (a == 255 && lastEmpty >= 0) {
        EXPECT_GE(x - lastEmpty - 1, 2) << "row " << y << " at x " << x;
        ++crossings;
        lastEmpty = -1;
      }
    }
  }
  EXPECT_GT(crossings, 100);  // the figure spans most rows, often more than once
}

TEST(SampleFigure, HumanProportionsCentred) {
  const Picture p = zv::sample::renderFigure(clip(320, 180), 0);
  const Box b = opaqueBox(p);
  // Head to feet over most of the height, taller than wide, near the middle.
  EXPECT_GT(b.height(), 0.75 * p.height);
  EXPECT_LT(b.height(), 0.95 * p.height);
  EXPECT_LT(b.width(), b.height() * 1.2);
  EXPECT_NEAR((b.x0 + b.x1) / 2.0, p.width / 2.0, 0.15 * p.width);
}

TEST(SampleFigure, MovesEveryFrameAndSwingsItsLimbs) {
  const FigureClip c = clip(160, 90);
  int minWidth = 1 << 30, maxWidth = 0;
  Picture previous = zv::sample::renderFigure(c, 0);
  for (int f = 1; f <= c.loopFrames; ++f) {
    const Picture now = zv::sample::renderFigure(c, f);
    int changed = 0, covered = 0;
    for (size_t i = 3; i < now.rgba.size(); i += 4) {
      covered += now.rgba[i] > 127;
      changed += (now.rgba[i] > 127) != (previous.rgba[i] > 127);
    }
    EXPECT_GT(changed, 0) << "frame " << f << " equals the one before";
    EXPECT_GT(covered, 0);
    const Box b = opaqueBox(now);
    minWidth = std::min(minWidth, b.width());
    maxWidth = std::max(maxWidth, b.width());
    previous = now;
  }
  // Arms out and arms in: the silhouette's width varies a lot over the cycle.
  EXPECT_GT(maxWidth, minWidth * 1.25) << minWidth << " .. " << maxWidth;
}

TEST(SampleFigure, ShadedAndTextured) {
  const Picture p = zv::sample::renderFigure(clip(320, 180), 6);
  double sum = 0.0, sum2 = 0.0;
  int n = 0;
  for (size_t i = 0; i < p.rgba.size(); i += 4) {
    if (p.rgba[i + 3] < 255) continue;
    const double l = 0.3 * p.rgba[i] + 0.59 * p.rgba[i + 1] + 0.11 * p.rgba[i + 2];
    sum += l;
    sum2 += l * l;
    ++n;
  }
  ASSERT_GT(n, 1000);
  const double mean = sum / n, spread = std::sqrt(sum2 / n - mean * mean);
  EXPECT_GT(spread, 20.0);  // light and dark, not flat colour
}

TEST(SampleFigure, PremultipliedKeepsColourWithinAlpha) {
  const FigureClip c = clip(96, 64);
  const Picture straight = zv::sample::renderFigure(c, 3);
  const Picture pm = zv::sample::renderFigurePremultiplied(c, 3);
  EXPECT_TRUE(pm.premultiplied);
  for (size_t i = 0; i < pm.rgba.size(); i += 4) {
    const int a = pm.rgba[i + 3];
    ASSERT_EQ(a, straight.rgba[i + 3]);
    for (int k = 0; k < 3; ++k) {
      ASSERT_LE(pm.rgba[i + k], a);
      ASSERT_NEAR(pm.rgba[i + k], straight.rgba[i + k] * a / 255.0, 0.51);
    }
  }
}

double luminance(const uint8_t* p) { return 0.3 * p[0] + 0.59 * p[1] + 0.11 * p[2]; }

// Every pixel is the matted frame over the backdrop, figure + (1 - alpha) x
// backdrop, computed here from the straight frame; nothing shows through.
TEST(SampleOpaque, IsTheMattedFigureOverTheBackdrop) {
  struct Case {
    uint32_t seed;
    int frame;
  };
  for (const Case& k : {Case{1, 0}, Case{1, 12}, Case{7, 31}}) {
    SCOPED_TRACE("seed " + std::to_string(k.seed) + " frame " + std::to_string(k.frame));
    const FigureClip c = clip(160, 90, k.seed);
    const Picture straight = zv::sample::renderFigure(c, k.frame);
    const Picture backdrop = zv::sample::renderBackdrop(c);
    const Picture opaque = zv::sample::renderFigureOpaque(c, k.frame);
    ASSERT_EQ(opaque.rgba.size(), straight.rgba.size());
    ASSERT_EQ(backdrop.rgba.size(), straight.rgba.size());
    int figure = 0, edge = 0;
    for (size_t i = 0; i < opaque.rgba.size(); i += 4) {
      ASSERT_EQ(opaque.rgba[i + 3], 255) << "pixel " << i / 4;
      const double a = straight.rgba[i + 3] / 255.0;
      figure += a > 0.0;
      edge += a > 0.0 && a < 1.0;
      for (int ch = 0; ch < 3; ++ch) {
        const double expected = straight.rgba[i + ch] * a + backdrop.rgba[i + ch] * (1.0 - a);
        ASSERT_NEAR(opaque.rgba[i + ch], expected, 1.0) << "pixel " << i / 4 << " channel " << ch;
      }
    }
    // The soft edge is where a wrong blend would show.
    EXPECT_GT(figure, 500);
    EXPECT_GT(edge, 100);
  }
}

TEST(SampleOpaque, BackdropHasStructureAndFollowsTheSeed) {
  const Picture a = zv::sample::renderBackdrop(clip(160, 90));
  EXPECT_EQ(a.rgba, zv::sample::renderBackdrop(clip(160, 90)).rgba);
  EXPECT_NE(a.rgba, zv::sample::renderBackdrop(clip(160, 90, 2)).rgba);
  // The same backdrop under every frame: the clip still loops.
  const Picture f0 = zv::sample::renderFigureOpaque(clip(160, 90), 0);
  const Picture f1 = zv::sample::renderFigureOpaque(clip(160, 90), 1);
  const Picture matte0 = zv::sample::renderFigure(clip(160, 90), 0);
  const Picture matte1 = zv::sample::renderFigure(clip(160, 90), 1);
  for (size_t i = 0; i < a.rgba.size(); i += 4) {
    ASSERT_EQ(a.rgba[i + 3], 255);
    if (matte0.rgba[i + 3] == 0 && matte1.rgba[i + 3] == 0) {
      ASSERT_EQ(f0.rgba[i], f1.rgba[i]);
    }
  }
  // Not a flat colour: light and dark across the frame, and shapes with edges
  // (neighbours that differ) in both directions.
  double sum = 0.0, sum2 = 0.0;
  int across = 0, down = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const uint8_t* p = &a.rgba[(static_cast<size_t>(y) * a.width + x) * 4];
      const double l = luminance(p);
      sum += l;
      sum2 += l * l;
      if (x + 1 < a.width) across += std::fabs(luminance(p + 4) - l) > 4.0;
      if (y + 1 < a.height) down += std::fabs(luminance(p + a.width * 4) - l) > 4.0;
    }
  const double n = a.width * a.height, mean = sum / n;
  EXPECT_GT(std::sqrt(sum2 / n - mean * mean), 10.0);
  EXPECT_GT(across, 20);
  EXPECT_GT(down, 20);
}

}  // namespace
