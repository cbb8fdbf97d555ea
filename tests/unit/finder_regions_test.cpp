// The people a small read-back matte shows: its parts above one half.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "finder/regions.h"

namespace zv::finder {
namespace {

// '#' certain, '+' just above one half (128), '-' just below it (127), '.' nothing.
std::vector<std::uint8_t> drawn(const std::vector<std::string>& rows) {
  std::vector<std::uint8_t> v;
  for (const std::string& row : rows)
    for (char c : row) v.push_back(c == '#' ? 255 : c == '+' ? 128 : c == '-' ? 127 : 0);
  return v;
}

TEST(FinderRegions, PartsAboveOneHalfLargestFirst) {
  const std::vector<std::string> rows = {
      "##......",  //
      "#.....+.",  //
      "......++",  //
      "-----.+.",  //
      "..#.....",  //
      ".#......",  // diagonal neighbours belong together
  };
  const std::vector<std::uint8_t> v = drawn(rows);
  // The matte covers a picture twice its size each way.
  const std::vector<Region> r = findRegions({v.data(), 8, 6}, {16.f, 12.f});
  ASSERT_EQ(r.size(), 3u);
  // The '+' part: 4 texels, columns 6..7, rows 1..3.
  EXPECT_FLOAT_EQ(r[0].area, 16.f);
  EXPECT_FLOAT_EQ(r[0].box.x0, 12.f);
  EXPECT_FLOAT_EQ(r[0].box.x1, 16.f);
  EXPECT_FLOAT_EQ(r[0].box.y0, 2.f);
  EXPECT_FLOAT_EQ(r[0].box.y1, 8.f);
  EXPECT_FLOAT_EQ(r[1].area, 12.f);  // the corner
  EXPECT_FLOAT_EQ(r[2].area, 8.f);   // the diagonal pair
  EXPECT_FLOAT_EQ(r[2].box.x0, 2.f);
  EXPECT_FLOAT_EQ(r[2].box.y1, 12.f);

  EXPECT_TRUE(findRegions({nullptr, 8, 6}, {16.f, 12.f}).empty());
  const std::vector<std::uint8_t> nothing = drawn({"----", "...."});
  EXPECT_TRUE(findRegions({nothing.data(), 4, 2}, {4.f, 2.f}).empty());
}

TEST(FinderRegions, CropMatteInPicturePixels) {
  const std::vector<std::uint8_t> v = drawn({
      "....",  //
      ".##.",  //
      ".#..",  //
      "....",  //
  });
  // A 40-pixel crop centred at (100, 50) reaching past the picture's top.
  const CropMatte m = measureCropMatte({v.data(), 4, 4}, Crop{{100.f, 10.f}, 40.f});
  EXPECT_FLOAT_EQ(m.area, 300.f);  // 3 texels of 10 x 10
  EXPECT_FLOAT_EQ(m.box.x0, 90.f);
  EXPECT_FLOAT_EQ(m.box.x1, 110.f);
  EXPECT_FLOAT_EQ(m.box.y0, 0.f);
  EXPECT_FLOAT_EQ(m.box.y1, 20.f);

  const std::vector<std::uint8_t> empty = drawn({"-.", ".-"});
  EXPECT_TRUE(measureCropMatte({empty.data(), 2, 2}, Crop{{0.f, 0.f}, 10.f}).box.empty());
  EXPECT_TRUE(measureCropMatte({v.data(), 4, 4}, Crop{}).box.empty());
}

}  // namespace
}  // namespace zv::finder
