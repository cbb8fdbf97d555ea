// Veldra's once-per-frame values against hand-worked ones: the slab's colour,
// HSV at saturation 0.6 and value 1, the hue wrapping round.
#include <gtest/gtest.h>

#include "effects/kova_veldra.h"

namespace {

TEST(VeldraFrameValues, HueColour) {
  struct Case {
    const char* name;
    float hue;
    float rgb[3];
  };
  const Case cases[] = {
      {"red", 0.f, {1.f, .4f, .4f}},
      {"green", 1.f / 3.f, {.4f, 1.f, .4f}},
      {"cyan (the default)", .5f, {.4f, 1.f, 1.f}},
      {"yellow, half way between red and green", 1.f / 6.f, {1.f, 1.f, .4f}},
      {"hue 1 wraps round to red", 1.f, {1.f, .4f, .4f}},
      {"hue 1.75 is hue 0.75, violet", 1.75f, {.7f, .4f, 1.f}},
      {"hue -0.25 is hue 0.75", -.25f, {.7f, .4f, 1.f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const zv::VeldraFrameValues v = zv::veldraFrameValues(c.hue);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(v.hue[i], c.rgb[i], 1e-6f) << "channel " << i;
  }
}

}  // namespace
