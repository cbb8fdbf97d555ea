// The figure reach map against a CPU model of its rule: the cells mark any
// alpha among their 8 x 8 picture texels, and texel c of level l marks any
// marked cell in the window [c * 2^l, c * 2^l + 2^(l+1)) on both axes. The
// pictures hold a few lone texels, one at the faintest alpha 8 bits hold, on
// cell borders and on the picture's edges, at sizes the cells do not divide.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "fields/figure_reach.h"
#include "gl/quad.h"
#include "gl/render_target.h"
#include "tests/support/gl_context.h"

namespace {

using zv::FigureReach;

struct Dot {
  int x, y;
  unsigned char alpha;
};

struct ReachCase {
  const char* name;
  int width, height;
  std::vector<Dot> dots;
};

// An RGBA8 picture, clamped at its edges like the stabilised picture, with
// colour everywhere and alpha only at the dots.
gl::GlTexture makePicture(const ReachCase& c) {
  std::vector<unsigned char> px(size_t(c.width) * c.height * 4, 200);
  for (size_t i = 3; i < px.size(); i += 4) px[i] = 0;
  for (const Dot& d : c.dots) px[(size_t(d.y) * c.width + d.x) * 4 + 3] = d.alpha;
  gl::GlTexture texture(gl::genTexture());
  glBindTexture(GL_TEXTURE_2D, texture.get());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, c.width, c.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               px.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

// One mip level of a single-channel 8-bit texture, 1 where a byte is above 0.
std::vector<int> readLevel(GLuint texture, int level, int w, int h) {
  std::vector<unsigned char> bytes(size_t(w) * h);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, level, GL_RED, GL_UNSIGNED_BYTE, bytes.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  std::vector<int> marked(bytes.size());
  std::transform(bytes.begin(), bytes.end(), marked.begin(), [](unsigned char b) { return b > 0; });
  return marked;
}

TEST(FigureReach, CellsAndLevelsMarkExactlyTheWindowsHoldingAlpha) {
  ZV_REQUIRE_GL();
  const ReachCase cases[] = {
      {"no figure", 64, 40, {}},
      {"the faintest alpha, alone", 100, 70, {{37, 21, 1}}},
      {"texels either side of a cell border", 100, 70, {{7, 7, 255}, {8, 8, 90}}},
      {"the four corners", 203, 117, {{0, 0, 255}, {202, 0, 1}, {0, 116, 3}, {202, 116, 255}}},
      {"the last, partly filled cells", 203, 117, {{200, 60, 40}, {100, 113, 1}}},
      {"far apart on a large picture", 1030, 520, {{5, 500, 255}, {1025, 3, 1}, {512, 256, 128}}},
      {"one column", 1, 33, {{0, 32, 1}}},
  };
  gl::Quad quad;
  ASSERT_TRUE(quad.init());
  for (const ReachCase& c : cases) {
    SCOPED_TRACE(c.name);
    const gl::GlTexture picture = makePicture(c);
    FigureReach reach;
    ASSERT_TRUE(reach.update(picture.get(), c.width, c.height, quad));
    EXPECT_EQ(reach.levels(), FigureReach::kLevels);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    const int cw = (c.width + 7) / 8, ch = (c.height + 7) / 8;
    ASSERT_EQ(reach.cells().width(), cw);
    ASSERT_EQ(reach.cells().height(), ch);
    std::vector<int> cells(size_t(cw) * ch, 0);
    for (const Dot& d : c.dots) cells[size_t(d.y / 8) * cw + d.x / 8] = 1;
    EXPECT_EQ(readLevel(reach.cells().texture(), 0, cw, ch), cells);

    for (int level = 0; level < FigureReach::kLevels; ++level) {
      SCOPED_TRACE("level " + std::to_string(level));
      const int w = reach.baseWidth() >> level, h = reach.baseHeight() >> level;
      std::vector<int> expected(size_t(w) * h, 0);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int cy = y << level; cy < std::min(ch, (y << level) + (2 << level)); ++cy)
            for (int cx = x << level; cx < std::min(cw, (x << level) + (2 << level)); ++cx)
              expected[size_t(y) * w + x] |= cells[size_t(cy) * cw + cx];
      EXPECT_EQ(readLevel(reach.texture(), level, w, h), expected);
    }
  }
}

TEST(FigureReach, FollowsThePictureSizeAndLeavesNoFrameWithoutAMap) {
  ZV_REQUIRE_GL();
  gl::Quad quad;
  ASSERT_TRUE(quad.init());
  const gl::GlTexture small = makePicture({"small", 40, 24, {{39, 23, 255}}});
  const gl::GlTexture large = makePicture({"large", 300, 100, {{0, 0, 255}}});
  FigureReach reach;
  EXPECT_EQ(reach.levels(), 0) << "before the first frame";
  ASSERT_TRUE(reach.update(small.get(), 40, 24, quad));
  EXPECT_EQ(reach.cells().width(), 5);
  // Level 0 is rounded up to whole texels of the top level.
  EXPECT_EQ(reach.baseWidth(), 32);
  EXPECT_EQ(reach.baseHeight(), 32);
  ASSERT_TRUE(reach.update(large.get(), 300, 100, quad));
  EXPECT_EQ(reach.cells().width(), 38);
  EXPECT_EQ(reach.cells().height(), 13);
  EXPECT_EQ(reach.baseWidth(), 64);
  const std::vector<int> cells = readLevel(reach.cells().texture(), 0, 38, 13);
  EXPECT_EQ(std::count(cells.begin(), cells.end(), 1), 1);
  EXPECT_EQ(cells[0], 1);
  reach.skipFrame();
  EXPECT_EQ(reach.levels(), 0);
  EXPECT_FALSE(reach.update(0, 300, 100, quad));
  EXPECT_EQ(reach.levels(), 0);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
