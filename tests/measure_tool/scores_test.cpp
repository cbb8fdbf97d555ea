// The matte's scores on masks small enough to work out by hand.
#include "scores.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using zvm::Matte;
using zvm::Region;

// Rows top first: '#' inside, '.' outside.
Region regionOf(const std::vector<std::string>& rows) {
  Region r{static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), {}};
  for (const std::string& row : rows)
    for (char c : row) r.inside.push_back(c == '#');
  return r;
}

// '.' 0, '#' 255, 'h' 128 (just above one half), 'l' 127 (just below),
// 'w' 204 (0.8), 'v' 203 (just below 0.8), 'a' 51 (0.2).
Matte matteOf(const std::vector<std::string>& rows) {
  Matte m{static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), {}};
  for (const std::string& row : rows) {
    for (char c : row) {
      switch (c) {
        case '#': m.values.push_back(255); break;
        case 'h': m.values.push_back(128); break;
        case 'l': m.values.push_back(127); break;
        case 'w': m.values.push_back(204); break;
        case 'v': m.values.push_back(203); break;
        case 'a': m.values.push_back(51); break;
        default: m.values.push_back(0); break;
      }
    }
  }
  return m;
}

struct OverlapCase {
  const char* what;
  std::vector<std::string> matte, mask;
  double iou;
};

TEST(MeasureScores, IntersectionOverUnion) {
  const OverlapCase cases[] = {
      {"both empty", {"...", "..."}, {"...", "..."}, 1.0},
      {"no matte", {"...", "..."}, {".#.", "..."}, 0.0},
      {"matte where there is no mask", {".#.", "..."}, {"...", "..."}, 0.0},
      // 2 shared of 6 covered.
      {"shifted by a column", {"##..", "##.."}, {".##.", ".##."}, 2.0 / 6.0},
      // 128 is above one half, 127 is not.
      {"the half threshold", {"hl"}, {"##"}, 0.5},
      {"the same", {"#..", "##."}, {"#..", "##."}, 1.0},
  };
  for (const OverlapCase& c : cases)
    EXPECT_DOUBLE_EQ(zvm::intersectionOverUnion(matteOf(c.matte), regionOf(c.mask)), c.iou)
        << c.what;
}

TEST(MeasureScores, OutlineCountsThePicturesEdgeAsOutside) {
  // The whole picture: its border is outline, only the middle is not.
  EXPECT_EQ(zvm::outline(regionOf({"###", "###", "###"})).inside,
            regionOf({"###", "#.#", "###"}).inside);
  // A ring of one pixel is all outline.
  EXPECT_EQ(zvm::outline(regionOf({".....", ".###.", ".#.#.", ".###.", "....."})).inside,
            regionOf({".....", ".###.", ".#.#.", ".###.", "....."}).inside);
}

struct BoundaryCase {
  const char* what;
  std::vector<std::string> matte, mask;
  int tolerance;
  double f;
};

TEST(MeasureScores, BoundaryF) {
  const std::vector<std::string> square = {".......", ".#####.", ".#####.", ".#####.",
                                           ".#####.", ".#####.", "......."};
  const std::vector<std::string> squareAndSpeck = {".......", ".#####.", ".#####.", ".#####.",
                                                   ".#####.", ".#####.", "......#"};
  const std::vector<std::string> ring = {".......", ".#####.", ".#...#.", ".#...#.",
                                         ".#...#.", ".#####.", "......."};
  const BoundaryCase cases[] = {
      {"both empty", {"...", "..."}, {"...", "..."}, 0, 1.0},
      {"no matte", {"...", "..."}, {"#..", "..."}, 5, 0.0},
      {"no mask", {"#..", "..."}, {"...", "..."}, 5, 0.0},
      {"the same square", square, square, 0, 1.0},
      // The filled square and the ring have the same outline: the inside does not count.
      {"a ring round the same outline", square, ring, 0, 1.0},
      // The speck is 2 (city-block) from the square's corner: 16 of 17 matte
      // outline pixels match, all of the mask's; F = 2 P / (P + 1) = 32/33.
      {"a speck just beyond the tolerance", squareAndSpeck, square, 1, 32.0 / 33.0},
      {"a speck within the tolerance", squareAndSpeck, square, 2, 1.0},
      // Diagonal neighbours are 2 apart in city-block distance (1.4 straight).
      {"diagonal at 1", {"...", ".#.", "..."}, {"#..", "...", "..."}, 1, 0.0},
      {"diagonal at 2", {"...", ".#.", "..."}, {"#..", "...", "..."}, 2, 1.0},
      // One row: every pixel is outline. Matte 5..9, mask 0..3; at 2 only
      // x = 5 and x = 3 match: P = 1/5, R = 1/4, F = 2PR / (P + R) = 2/9.
      {"one row, apart by 2 at 1", {".....#####"}, {"####......"}, 1, 0.0},
      {"one row, apart by 2 at 2", {".....#####"}, {"####......"}, 2, 2.0 / 9.0},
      // The whole picture against its middle column: the picture's outline is
      // its border (8 pixels, 2 on the column), the column is all outline (3
      // pixels, its middle not on the border): P = 1/4, R = 2/3, F = 4/11.
      {"the whole picture", {"###", "###", "###"}, {".#.", ".#.", ".#."}, 0, 4.0 / 11.0},
  };
  for (const BoundaryCase& c : cases)
    EXPECT_DOUBLE_EQ(zvm::boundaryF(matteOf(c.matte), regionOf(c.mask), c.tolerance), c.f)
        << c.what;
}

TEST(MeasureScores, BoundaryToleranceIsAFractionOfTheDiagonal) {
  EXPECT_EQ(zvm::boundaryTolerance(854, 480), 8);  // 0.008 x 979.6 = 7.84
  EXPECT_EQ(zvm::boundaryTolerance(100, 100), 1);  // 0.008 x 141.4 = 1.13
  EXPECT_EQ(zvm::boundaryTolerance(1920, 1080), 18);  // 0.008 x 2202.9 = 17.6
}

struct ChangeCase {
  const char* what;
  std::vector<std::string> previous, matte, previousMask, mask;
  double error;
};

TEST(MeasureScores, FrameChangeError) {
  const ChangeCase cases[] = {
      {"still", {"#.", ".."}, {"#.", ".."}, {"#.", ".."}, {"#.", ".."}, 0.0},
      {"follows the mask", {"..", ".."}, {"#.", ".."}, {"..", ".."}, {"#.", ".."}, 0.0},
      // One pixel of four changes unexplained: 1/4 x 1000.
      {"one pixel more than the mask", {"..", ".."}, {"##", ".."}, {"..", ".."}, {"#.", ".."},
       250.0},
      // The matte leaves as the mask arrives: |-1 - 1| = 2 on one of four.
      {"against the mask", {"#.", ".."}, {"..", ".."}, {"..", ".."}, {"#.", ".."}, 500.0},
      // 0.2 of flicker on one of four pixels.
      {"grey flicker", {"..", ".."}, {"a.", ".."}, {"#.", ".."}, {"#.", ".."}, 50.0},
  };
  for (const ChangeCase& c : cases)
    EXPECT_NEAR(zvm::frameChangeError(matteOf(c.previous), matteOf(c.matte),
                                      regionOf(c.previousMask), regionOf(c.mask)),
                c.error, 1e-9)
        << c.what;
}

TEST(MeasureScores, StrayShareIsEuclideanFromTheMask) {
  // Mask pixel at the top left; (6,8) is 10 away, (7,8) sqrt(113): only the
  // second is stray. City-block would call both stray (14 and 15).
  std::vector<std::string> mask(12, "............");
  mask[0][0] = '#';
  std::vector<std::string> matte(12, "............");
  matte[8][6] = '#';
  matte[8][7] = '#';
  matte[11][11] = 'l';  // far, but not above one half
  EXPECT_DOUBLE_EQ(zvm::strayShare(matteOf(matte), regionOf(mask)), 0.5);
  // On the mask, at 10 and at 11.
  EXPECT_DOUBLE_EQ(zvm::strayShare(matteOf({"#.........##"}), regionOf({"#..........."})),
                   1.0 / 3.0);
  EXPECT_DOUBLE_EQ(zvm::strayShare(matteOf({"...."}), regionOf({"#..."})), 0.0) << "no matte";
  EXPECT_DOUBLE_EQ(zvm::strayShare(matteOf({".#.."}), regionOf({"...."})), 1.0) << "no mask";
}

TEST(MeasureScores, SeeThroughLooksOnlyAtTheInside) {
  // The whole 9x9 picture is the mask; beyond its edge is outside, so the
  // inside is the middle 3x3 (more than 3 from x = -1 and x = 9).
  std::vector<std::string> all(9, "#########");
  Region inside = zvm::insideOf(regionOf(all));
  std::vector<std::string> middle(9, ".........");
  for (int y = 3; y <= 5; ++y) middle[y] = "...###...";
  EXPECT_EQ(inside.inside, regionOf(middle).inside);

  // One of the nine below 0.8; 0.8 itself and the holes outside the inside do not count.
  std::vector<std::string> matte = all;
  matte[4][4] = 'v';
  matte[3][3] = 'w';
  matte[2][2] = '.';
  matte[0][8] = '.';
  const std::optional<double> share = zvm::seeThroughShare(matteOf(matte), regionOf(all));
  ASSERT_TRUE(share.has_value());
  EXPECT_DOUBLE_EQ(*share, 1.0 / 9.0);

  // A 5x5 person has no pixel more than 3 from the outside; a 9x9 one inside a
  // larger picture has the same middle as above.
  std::vector<std::string> small(7, ".......");
  for (int y = 1; y <= 5; ++y) small[y] = ".#####.";
  EXPECT_FALSE(zvm::seeThroughShare(matteOf(small), regionOf(small)).has_value());
  std::vector<std::string> framed(13, ".............");
  for (int y = 2; y <= 10; ++y) framed[y] = "..#########..";
  std::vector<std::string> framedMatte(13, ".............");  // nothing found at all
  const std::optional<double> none = zvm::seeThroughShare(matteOf(framedMatte), regionOf(framed));
  ASSERT_TRUE(none.has_value());
  EXPECT_DOUBLE_EQ(*none, 1.0);
  EXPECT_EQ(zvm::insideOf(regionOf(framed)).inside.size(), 13u * 13u);
  int count = 0;
  for (uint8_t v : zvm::insideOf(regionOf(framed)).inside) count += v;
  EXPECT_EQ(count, 9);
}

TEST(MeasureScores, SequenceMeans) {
  // Three frames of a 2x2 picture: the mask arrives, the matte follows a frame late.
  zvm::SequenceScorer scorer;
  scorer.add(matteOf({"..", ".."}), regionOf({"..", ".."}));  // IoU 1, F 1, stray 0, no inside
  scorer.add(matteOf({"#.", ".."}), regionOf({"##", ".."}));  // IoU 1/2, f2f 1/4
  scorer.add(matteOf({"##", ".."}), regionOf({"##", ".."}));  // IoU 1, f2f 1/4
  const zvm::SequenceScores s = scorer.result();
  EXPECT_EQ(s.frames, 3);
  EXPECT_DOUBLE_EQ(s.iou, 2.5 / 3.0);
  EXPECT_NEAR(s.frameChangeError, 250.0, 1e-9);  // over the last two frames
  EXPECT_DOUBLE_EQ(s.strayPercent, 0.0);
  EXPECT_FALSE(s.seeThroughPercent.has_value()) << "no frame has an inside";

  zvm::SequenceScores a, b;
  a.frames = 10;
  a.iou = 0.5;
  a.seeThroughPercent = 20.0;
  b.frames = 30;
  b.iou = 0.7;
  const zvm::SequenceScores mean = zvm::meanOver({a, b});
  EXPECT_EQ(mean.frames, 40);
  EXPECT_DOUBLE_EQ(mean.iou, 0.6) << "each sequence counts once, whatever its length";
  ASSERT_TRUE(mean.seeThroughPercent.has_value());
  EXPECT_DOUBLE_EQ(*mean.seeThroughPercent, 20.0) << "only the sequence that has one";
}

// The two distance transforms against the nearest target found by trying every one.
TEST(MeasureScores, DistanceTransformsAreExact) {
  std::mt19937 random(7);
  const int sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {13, 7}, {20, 20}};
  for (const auto& size : sizes) {
    for (int density : {0, 2, 10, 50, 100}) {
      Region targets{size[0], size[1], {}};
      for (int i = 0; i < size[0] * size[1]; ++i)
        targets.inside.push_back(static_cast<int>(random() % 100) < density);
      const std::vector<int> cityBlock = zvm::cityBlockDistance(targets);
      const std::vector<int64_t> squared = zvm::squaredDistance(targets);
      for (int y = 0; y < targets.height; ++y) {
        for (int x = 0; x < targets.width; ++x) {
          int nearestCityBlock = -1;
          int64_t nearestSquared = -1;
          for (int ty = 0; ty < targets.height; ++ty) {
            for (int tx = 0; tx < targets.width; ++tx) {
              if (!targets.at(tx, ty)) continue;
              const int c = std::abs(tx - x) + std::abs(ty - y);
              const int64_t s = int64_t(tx - x) * (tx - x) + int64_t(ty - y) * (ty - y);
              if (nearestCityBlock < 0 || c < nearestCityBlock) nearestCityBlock = c;
              if (nearestSquared < 0 || s < nearestSquared) nearestSquared = s;
            }
          }
          const size_t i = static_cast<size_t>(y) * targets.width + x;
          const std::string at = std::to_string(size[0]) + "x" + std::to_string(size[1]) +
                                 " density " + std::to_string(density) + " at " +
                                 std::to_string(x) + "," + std::to_string(y);
          if (nearestCityBlock < 0) {
            EXPECT_GT(cityBlock[i], 1 << 20) << at;
            EXPECT_GT(squared[i], int64_t(1) << 40) << at;
          } else {
            EXPECT_EQ(cityBlock[i], nearestCityBlock) << at;
            EXPECT_EQ(squared[i], nearestSquared) << at;
          }
        }
      }
    }
  }
}

}  // namespace
