/*
 * Checks how an option value and a viewport size become a render scale, and how that scale becomes
 * a width and a height. Each table row runs through both steps: the scale returned by
 * renderScaleFor is fed into renderDimension once per side. Positions 0 to 3 mean auto, full, 75%
 * and 50%.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "framework/render_scale.h"

namespace zv {
namespace {

struct ScaleCase {
  const char* label;
  std::optional<float> option;
  int width, height;
  float scale;
  int renderWidth, renderHeight;
};

TEST(RenderScale, ChoosesScaleAndSizeFromViewport) {
  // 8294400 is 3840 x 2160. Here the root is about 0.9186, just below the 0.92 margin, so auto
  // does scale: 4096 becomes 3762 and 2400 becomes 2205.
  const float s4096 = static_cast<float>(std::sqrt(8294400.0 / (4096.0 * 2400.0)));
  const ScaleCase cases[] = {
      {"auto 1080p stays full (s = 2)", 0.f, 1920, 1080, 1.f, 1920, 1080},
      {"auto 5K renders at the 4K pixel count", 0.f, 5120, 2880, 0.75f, 3840, 2160},
      {"auto just above the margin", 0.f, 4096, 2400, s4096, 3762, 2205},
      {"auto exactly 4K: s = 1 is not below 0.92", 0.f, 3840, 2160, 1.f, 3840, 2160},
      {"missing parameter counts as auto", std::nullopt, 5120, 2880, 0.75f, 3840, 2160},
      {"full never scales", 1.f, 7680, 4320, 1.f, 7680, 4320},
      {"75% of 720p", 2.f, 1280, 720, 0.75f, 960, 540},
      {"50% of a tiny viewport keeps the 16 x 16 minimum", 3.f, 10, 10, 0.5f, 16, 16},
      {"option positions round half away from zero", 2.5f, 1280, 720, 0.5f, 640, 360},
      {"out-of-range option is auto", 7.f, 1280, 720, 1.f, 1280, 720},
      {"empty viewport is full scale", 0.f, 0, 0, 1.f, 16, 16},
      {"NaN option is auto", std::nanf(""), 1920, 1080, 1.f, 1920, 1080},
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(c.label);
    const float scale = renderScaleFor(c.option, c.width, c.height);
    EXPECT_FLOAT_EQ(scale, c.scale);
    EXPECT_EQ(renderDimension(c.width, scale), c.renderWidth);
    EXPECT_EQ(renderDimension(c.height, scale), c.renderHeight);
  }
}

TEST(RenderScale, SizeRoundsHalvesAwayFromZeroAndNeverOverflows) {
  EXPECT_EQ(renderDimension(101, 0.5f), 51);  // 50.5 -> 51
  EXPECT_EQ(renderDimension(99, 0.5f), 50);   // 49.5 -> 50
  // A float cannot hold 2147483647 and rounds it up to 2147483648, which no longer fits an int.
  EXPECT_EQ(renderDimension(2147483647, 1.f), 2147483647);
  EXPECT_EQ(renderDimension(-100, 1.f), 16);
}

}  // namespace
}  // namespace zv
