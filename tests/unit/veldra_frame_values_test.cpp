// Veldra's once-per-frame values against hand-worked ones: the slab's
// direction from Angle, the hue colour (HSV at saturation 0.6, value 1,
// wrapping round) and the side colour's line, near = 0.75 hue + 0.1 and
// far = 0.25 hue.
#include <gtest/gtest.h>

#include "effects/kova_veldra.h"

namespace {

TEST(VeldraFrameValues, DirectionHueAndSideColour) {
  struct Case {
    const char* name;
    float angle, hue;
    float direction[2];
    float rgb[3];
  };
  const float r = 0.70710678f;
  const Case cases[] = {
      {"angle 0, red", 0.f, 0.f, {1.f, 0.f}, {1.f, .4f, .4f}},
      {"angle 90, green", 90.f, 1.f / 3.f, {0.f, 1.f}, {.4f, 1.f, .4f}},
      {"angle 225 (default), cyan (default)", 225.f, .5f, {-r, -r}, {.4f, 1.f, 1.f}},
      {"angle 360, yellow half way between red and green", 360.f, 1.f / 6.f, {1.f, 0.f},
       {1.f, 1.f, .4f}},
      {"hue 1 wraps round to red", 180.f, 1.f, {-1.f, 0.f}, {1.f, .4f, .4f}},
      {"hue 1.75 is hue 0.75, violet", 270.f, 1.75f, {0.f, -1.f}, {.7f, .4f, 1.f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const zv::VeldraFrameValues v = zv::veldraFrameValues(c.angle, c.hue);
    EXPECT_NEAR(v.direction[0], c.direction[0], 1e-6f);
    EXPECT_NEAR(v.direction[1], c.direction[1], 1e-6f);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(v.hue[i], c.rgb[i], 1e-6f) << "channel " << i;
      EXPECT_NEAR(v.sideNear[i], 0.75f * c.rgb[i] + 0.1f, 1e-6f) << "channel " << i;
      EXPECT_NEAR(v.sideNear[i] + v.sideStep[i], 0.25f * c.rgb[i], 1e-6f) << "channel " << i;
    }
  }
}

}  // namespace
