// The debris material rows, the choice of row by the "Material" option and the
// simulation's hash seed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <map>
#include <iterator>
#include <regex>
#include <string>
#include <type_traits>
#include <vector>

#include "debris/debris_stage.h"
#include "debris/materials.h"
#include "zv_glsl.h"

namespace zv {
namespace {

TEST(DebrisMaterials, RowsHoldTwentyThreeFourByteValuesWithAnIntegerShape) {
  EXPECT_EQ(sizeof(DebrisMaterial), 23u * 4u);
  EXPECT_TRUE((std::is_same_v<decltype(DebrisMaterial::mShape), int32_t>));
  EXPECT_EQ(offsetof(DebrisMaterial, mShape), 18u * 4u);
  EXPECT_EQ(offsetof(DebrisMaterial, mCollide), 22u * 4u);
}

void expectSameRow(const DebrisMaterial& a, const DebrisMaterial& b) {
  EXPECT_FLOAT_EQ(a.mG, b.mG);
  EXPECT_FLOAT_EQ(a.mTau, b.mTau);
  EXPECT_FLOAT_EQ(a.mInherit, b.mInherit);
  EXPECT_FLOAT_EQ(a.mPop, b.mPop);
  EXPECT_FLOAT_EQ(a.mSpin, b.mSpin);
  EXPECT_FLOAT_EQ(a.mFlutA, b.mFlutA);
  EXPECT_FLOAT_EQ(a.mFlutW, b.mFlutW);
  EXPECT_FLOAT_EQ(a.mStretch, b.mStretch);
  EXPECT_FLOAT_EQ(a.mExpand, b.mExpand);
  EXPECT_FLOAT_EQ(a.mTwinkle, b.mTwinkle);
  EXPECT_FLOAT_EQ(a.mAdditive, b.mAdditive);
  EXPECT_FLOAT_EQ(a.mLife, b.mLife);
  EXPECT_FLOAT_EQ(a.mSizeMin, b.mSizeMin);
  EXPECT_FLOAT_EQ(a.mSizeMax, b.mSizeMax);
  EXPECT_FLOAT_EQ(a.mSpawn, b.mSpawn);
  EXPECT_FLOAT_EQ(a.mDrip, b.mDrip);
  EXPECT_FLOAT_EQ(a.mQuant, b.mQuant);
  EXPECT_FLOAT_EQ(a.mTurb, b.mTurb);
  EXPECT_EQ(a.mShape, b.mShape);
  EXPECT_FLOAT_EQ(a.mSizeBy, b.mSizeBy);
  EXPECT_FLOAT_EQ(a.mRest, b.mRest);
  EXPECT_FLOAT_EQ(a.mFric, b.mFric);
  EXPECT_FLOAT_EQ(a.mCollide, b.mCollide);
}

TEST(DebrisMaterials, OptionLabelsAreNoneAutoThenTheRowsInOrder) {
  // Hosts store the option's position: the order is part of saved sets.
  const std::vector<std::string> labels = {"None",    "Auto",     "Fragment", "Solid",
                                           "Leaf Paper", "Water", "Viscous",  "Gas Fire",
                                           "Light",   "Sparks",   "Sand Dust", "Digital"};
  EXPECT_EQ(debrisMaterialOptionLabels(), labels);
  ASSERT_EQ(kDebrisMaterialCount, 10);
  // Each label's option value selects the row of that name.
  for (int row = 0; row < kDebrisMaterialCount; ++row) {
    SCOPED_TRACE(debrisMaterialName(row));
    EXPECT_EQ(debrisMaterialOptionLabels()[size_t(row) + 2], debrisMaterialName(row));
    EXPECT_EQ(debrisMaterialRow(float(row + 2), 0), row);
  }
}

TEST(DebrisMaterials, KnownRows) {
  // A chunk, a liquid and the pixel material, in every column; constructed
  // here in the struct's own order, so a column moved in the table shows.
  struct Known {
    int row;
    const char* name;
    DebrisMaterial m;
  };
  // clang-format off
  const Known known[] = {
    {0, "Fragment", {0.03f, 0.3f, 2.f, 0.13f, 3.5f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.8f, 0.012f, 0.034f,
                     1.f, 0.f, 0.f, 0.f, kShapeChunk, 0.3f, 0.25f, 0.4f, 1.f}},
    {3, "Water",    {4.9f, 1.5f, 1.3f, 0.45f, 0.f, 0.f, 0.f, 0.12f, 0.f, 0.f, 0.f, 1.4f, 0.004f, 0.012f,
                     2.2f, 1.f, 0.f, 0.f, kShapeDroplet, -1.f, 0.05f, 0.25f, 1.f}},
    {9, "Digital",  {3.f, 0.6f, 1.f, 0.12f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.2f, 0.008f, 0.02f,
                     1.2f, 0.f, 1.f, 0.f, kShapePixel, 0.5f, 0.3f, 0.3f, 1.f}},
  };
  // clang-format on
  for (const Known& k : known) {
    SCOPED_TRACE(k.name);
    EXPECT_STREQ(debrisMaterialName(k.row), k.name);
    expectSameRow(debrisMaterial(k.row), k.m);
  }
  // Single columns of the other rows, easy to misplace.
  EXPECT_FLOAT_EQ(debrisMaterial(1).mSpin, 6.f);
  EXPECT_FLOAT_EQ(debrisMaterial(1).mTau, 2.5f);
  EXPECT_FLOAT_EQ(debrisMaterial(2).mFlutA, 0.28f);
  EXPECT_FLOAT_EQ(debrisMaterial(2).mFlutW, 5.f);
  EXPECT_FLOAT_EQ(debrisMaterial(4).mFric, 0.9f);
  EXPECT_FLOAT_EQ(debrisMaterial(5).mG, -0.9f);  // gas rises
  EXPECT_FLOAT_EQ(debrisMaterial(5).mExpand, 2.2f);
  EXPECT_FLOAT_EQ(debrisMaterial(5).mTurb, 0.25f);
  EXPECT_FLOAT_EQ(debrisMaterial(6).mCollide, 0.f);  // light passes through the body
  EXPECT_FLOAT_EQ(debrisMaterial(6).mTwinkle, 1.f);
  EXPECT_FLOAT_EQ(debrisMaterial(7).mStretch, 0.35f);
  EXPECT_FLOAT_EQ(debrisMaterial(7).mLife, 0.9f);
  EXPECT_FLOAT_EQ(debrisMaterial(8).mSpawn, 3.f);
  EXPECT_FLOAT_EQ(debrisMaterial(8).mTurb, 0.02f);
}

TEST(DebrisMaterials, EveryRowDrawsItsShapeWithSaneColumns) {
  // Which shader branch draws each material.
  const DebrisShape shapes[] = {kShapeChunk,   kShapePolygon, kShapeLeaf,   kShapeDroplet,
                                kShapeDroplet, kShapeCloud,   kShapeGlint,  kShapeStreak,
                                kShapeGrain,   kShapePixel};
  ASSERT_EQ(std::size(shapes), size_t(kDebrisMaterialCount));
  for (int row = 0; row < kDebrisMaterialCount; ++row) {
    const DebrisMaterial& m = debrisMaterial(row);
    SCOPED_TRACE(debrisMaterialName(row));
    EXPECT_EQ(m.mShape, shapes[row]);
    EXPECT_GT(m.mSizeMin, 0.f);
    EXPECT_LT(m.mSizeMin, m.mSizeMax);
    EXPECT_GT(m.mLife, 0.f);
    EXPECT_GT(m.mTau, 0.f);
    EXPECT_GT(m.mSpawn, 0.f);
    EXPECT_TRUE(m.mCollide == 0.f || m.mCollide == 1.f);
    // Only liquids drip, and only emissive shapes add light.
    EXPECT_EQ(m.mDrip > 0.f, m.mShape == kShapeDroplet);
    EXPECT_TRUE(m.mAdditive == 0.f || m.mShape == kShapeCloud || m.mShape == kShapeGlint ||
                m.mShape == kShapeStreak);
  }
}

TEST(DebrisMaterials, SelectionByOption) {
  struct Case {
    float option;
    int defaultRow;
    int row;
  };
  const Case cases[] = {
      {0.f, 1, -1},     // "None"
      {0.49f, 1, -1},   // nearest integer
      {-3.f, 1, -1},    // below the list
      {1.f, 1, 1},      // "Auto": the effect's default, "Solid" for Veldra
      {1.f, 7, 7},      // another effect's default
      {0.5f, 4, 4},     // a half rounds away from zero, to "Auto"
      {2.f, 1, 0},      // "Fragment"
      {3.f, 1, 1},      // "Solid"
      {1.5f, 1, 0},     // rounds to "Fragment"
      {7.f, 1, 5},      // "Gas Fire"
      {11.f, 1, 9},     // "Digital"
      {40.f, 1, 9},     // past the list: clamped
      {1.f, 12, 9},     // a default beyond the table: clamped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    EXPECT_EQ(debrisMaterialRow(c.option, c.defaultRow), c.row);
  }
  EXPECT_EQ(debrisMaterialRow(std::nanf(""), 1), -1);
}

TEST(DebrisMaterials, SeedFollowsTheFrameCounter) {
  EXPECT_FLOAT_EQ(debrisSeed(1), 1.61803f);
  EXPECT_FLOAT_EQ(debrisSeed(9973), 1.f);
  EXPECT_FLOAT_EQ(debrisSeed(9974), 1.61803f);
  EXPECT_FLOAT_EQ(debrisSeed(0xFFFFFFFFu), float(0xFFFFFFFFu % 9973u) * 0.61803f + 1.f);
  EXPECT_EQ(kDebrisSeedPeriod, 9973u);
}

// The `const int NAME = value;` lines of a GLSL text.
std::map<std::string, int> glslIntConstants(const std::string& text) {
  std::map<std::string, int> constants;
  const std::regex line(R"(const int (\w+) = (-?\d+);)");
  for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
    constants[(*it)[1].str()] = std::stoi((*it)[2].str());
  return constants;
}

TEST(DebrisMaterials, ShadersShareTheStageNumbers) {
  const std::map<std::string, int> glsl = glslIntConstants(glsl::debris_common_glsl);
  const std::map<std::string, int> cpp = {
      {"DEBRIS_PIECES", kDebrisPieces},        {"ATLAS_COLUMNS", kDebrisAtlasColumns},
      {"ATLAS_ROWS", kDebrisAtlasRows},        {"LIST_BITS", kDebrisPieces / 4},
      {"SHAPE_CHUNK", kShapeChunk},            {"SHAPE_POLYGON", kShapePolygon},
      {"SHAPE_LEAF", kShapeLeaf},              {"SHAPE_DROPLET", kShapeDroplet},
      {"SHAPE_CLOUD", kShapeCloud},            {"SHAPE_GLINT", kShapeGlint},
      {"SHAPE_STREAK", kShapeStreak},          {"SHAPE_GRAIN", kShapeGrain},
      {"SHAPE_PIXEL", kShapePixel},
  };
  EXPECT_EQ(glsl, cpp);
  // Every shape has a code of its own below the count, and every row draws one of them.
  int shapes = 0;
  for (const auto& [name, value] : glsl)
    if (name.rfind("SHAPE_", 0) == 0) {
      ++shapes;
      EXPECT_GE(value, 0) << name;
      EXPECT_LT(value, kDebrisShapeCount) << name;
    }
  EXPECT_EQ(shapes, kDebrisShapeCount);
  for (const DebrisMaterialEntry& entry : kDebrisMaterialTable) {
    const DebrisMaterial& m = entry.row;
    EXPECT_GE(m.mShape, 0);
    EXPECT_LT(m.mShape, kDebrisShapeCount);
  }
  // The atlas holds a tile per piece.
  EXPECT_EQ(DebrisStage::kAtlasWidth, 384);
  EXPECT_EQ(DebrisStage::kAtlasHeight, 256);
}

}  // namespace
}  // namespace zv
