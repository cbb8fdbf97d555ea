// The debris material rows, the choice of row by the "Material" option and the
// simulation's hash seed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <map>
#include <regex>
#include <string>
#include <type_traits>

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

TEST(DebrisMaterials, TableValues) {
  // Every row's defining values, and columns easy to misplace.
  struct Row {
    const char* name;
    float g, tau, life, sizeMin, sizeMax, spawn, drip, sizeBy, rest, fric, collide;
    float flutA, stretch, expand, twinkle, additive, quant;
    int shape;
  };
  const Row rows[kDebrisMaterialCount] = {
      {"Fragment", 0.03f, 0.3f, 1.8f, 0.012f, 0.034f, 1.f, 0.f, 0.3f, 0.25f, 0.4f, 1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0},
      {"Solid", 4.9f, 2.5f, 2.2f, 0.012f, 0.03f, 1.f, 0.f, 1.f, 0.45f, 0.3f, 1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1},
      {"Leaf Paper", 4.9f, 0.09f, 3.f, 0.016f, 0.032f, 1.f, 0.f, 0.5f, 0.1f, 0.6f, 1.f, 0.28f, 0.f, 0.f, 0.f, 0.f, 0.f, 2},
      {"Water", 4.9f, 1.5f, 1.4f, 0.004f, 0.012f, 2.2f, 1.f, -1.f, 0.05f, 0.25f, 1.f, 0.f, 0.12f, 0.f, 0.f, 0.f, 0.f, 3},
      {"Viscous", 4.9f, 0.9f, 1.6f, 0.008f, 0.022f, 1.f, 1.f, -0.5f, 0.f, 0.9f, 1.f, 0.f, 0.25f, 0.f, 0.f, 0.f, 0.f, 3},
      {"Gas Fire", -0.9f, 0.45f, 2.f, 0.02f, 0.045f, 1.2f, 0.f, 1.f, 0.f, 0.05f, 1.f, 0.f, 0.f, 2.2f, 0.f, 0.5f, 0.f, 4},
      {"Light", 0.f, 0.35f, 1.f, 0.006f, 0.016f, 1.6f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 1.f, 0.f, 5},
      {"Sparks", 2.2f, 0.7f, 0.9f, 0.004f, 0.01f, 2.f, 0.f, -0.3f, 0.5f, 0.2f, 1.f, 0.f, 0.35f, 0.f, 0.3f, 1.f, 0.f, 6},
      {"Sand Dust", 4.9f, 0.22f, 1.6f, 0.003f, 0.007f, 3.f, 0.f, 0.f, 0.2f, 0.5f, 1.f, 0.f, 0.05f, 0.f, 0.f, 0.f, 0.f, 7},
      {"Digital", 3.f, 0.6f, 1.2f, 0.008f, 0.02f, 1.2f, 0.f, 0.5f, 0.3f, 0.3f, 1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 8},
  };
  for (int r = 0; r < kDebrisMaterialCount; ++r) {
    const Row& w = rows[r];
    const DebrisMaterial& m = kDebrisMaterials[r];
    SCOPED_TRACE(w.name);
    EXPECT_STREQ(kDebrisMaterialNames[r], w.name);
    EXPECT_FLOAT_EQ(m.mG, w.g);
    EXPECT_FLOAT_EQ(m.mTau, w.tau);
    EXPECT_FLOAT_EQ(m.mLife, w.life);
    EXPECT_FLOAT_EQ(m.mSizeMin, w.sizeMin);
    EXPECT_FLOAT_EQ(m.mSizeMax, w.sizeMax);
    EXPECT_FLOAT_EQ(m.mSpawn, w.spawn);
    EXPECT_FLOAT_EQ(m.mDrip, w.drip);
    EXPECT_FLOAT_EQ(m.mSizeBy, w.sizeBy);
    EXPECT_FLOAT_EQ(m.mRest, w.rest);
    EXPECT_FLOAT_EQ(m.mFric, w.fric);
    EXPECT_FLOAT_EQ(m.mCollide, w.collide);
    EXPECT_FLOAT_EQ(m.mFlutA, w.flutA);
    EXPECT_FLOAT_EQ(m.mStretch, w.stretch);
    EXPECT_FLOAT_EQ(m.mExpand, w.expand);
    EXPECT_FLOAT_EQ(m.mTwinkle, w.twinkle);
    EXPECT_FLOAT_EQ(m.mAdditive, w.additive);
    EXPECT_FLOAT_EQ(m.mQuant, w.quant);
    EXPECT_EQ(m.mShape, w.shape);
  }
  // The columns the table above leaves out.
  EXPECT_FLOAT_EQ(kDebrisMaterials[0].mInherit, 2.f);
  EXPECT_FLOAT_EQ(kDebrisMaterials[3].mPop, 0.45f);
  EXPECT_FLOAT_EQ(kDebrisMaterials[1].mSpin, 6.f);
  EXPECT_FLOAT_EQ(kDebrisMaterials[2].mFlutW, 5.f);
  EXPECT_FLOAT_EQ(kDebrisMaterials[5].mTurb, 0.25f);
  EXPECT_FLOAT_EQ(kDebrisMaterials[8].mTurb, 0.02f);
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
  for (const DebrisMaterial& m : kDebrisMaterials) {
    EXPECT_GE(m.mShape, 0);
    EXPECT_LT(m.mShape, kDebrisShapeCount);
  }
  // The atlas holds a tile per piece.
  EXPECT_EQ(DebrisStage::kAtlasWidth, 384);
  EXPECT_EQ(DebrisStage::kAtlasHeight, 256);
}

}  // namespace
}  // namespace zv
