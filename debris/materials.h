#pragma once
// The debris materials: how pieces move (simulation columns) and how they are
// drawn (rendering columns), one constant row per material. The table below is
// the only list of materials: the "Material" option labels, the rows the
// stage sends and the count all come from it.
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace zv {

// How a piece is drawn: one branch of debris/composite.frag (and of the reach
// pass's support) each; the GLSL names in debris/common.glsl carry these values.
enum DebrisShape : int32_t {
  kShapeChunk = 0,    // irregular chunk cut from the picture
  kShapePolygon = 1,  // faceted polygon with a polished edge
  kShapeLeaf = 2,
  kShapeDroplet = 3,  // liquid drop, lit as a lens
  kShapeCloud = 4,    // rolling gas cloud, partly emissive
  kShapeGlint = 5,    // glint with a cross flare
  kShapeStreak = 6,   // spark streak along the travel
  kShapeGrain = 7,
  kShapePixel = 8,    // flickering square on its own grid
};
constexpr int kDebrisShapeCount = 9;

struct DebrisMaterial {
  float mG;        // gravity, frame heights / s^2 (below 0.5 and >= 0: light random gravity)
  float mTau;      // drag time constant, seconds
  float mInherit;  // share of the body's velocity a piece takes at birth
  float mPop;      // outward kick off the silhouette
  float mSpin;
  float mFlutA;
  float mFlutW;
  float mStretch;
  float mExpand;
  float mTwinkle;
  float mAdditive;
  float mLife;  // seconds
  float mSizeMin;
  float mSizeMax;
  float mSpawn;
  float mDrip;
  float mQuant;
  float mTurb;
  int32_t mShape;  // a DebrisShape
  float mSizeBy;
  float mRest;
  float mFric;
  float mCollide;
};

constexpr int kDebrisPieces = 96;
// The piece atlas: one tile per piece, kDebrisAtlasColumns x kDebrisAtlasRows
// tiles of kDebrisAtlasTile texels square.
constexpr int kDebrisAtlasColumns = 12;
constexpr int kDebrisAtlasRows = 8;
constexpr int kDebrisAtlasTile = 32;
static_assert(kDebrisAtlasColumns * kDebrisAtlasRows == kDebrisPieces, "one atlas tile per piece");
// The debris clock folds back to 0 at this many seconds, so float time keeps
// its precision in long sessions.
constexpr float kDebrisClockPeriod = 4096.f;
// The seed repeats after this many frames (a prime).
constexpr uint32_t kDebrisSeedPeriod = 9973u;

struct DebrisMaterialEntry {
  const char* name;  // the "Material" option label
  DebrisMaterial row;
};

// Rows in the order of the "Material" options after "None" and "Auto".
// clang-format off
inline constexpr DebrisMaterialEntry kDebrisMaterialTable[] = {
  //             mG     mTau   mInh  mPop   mSpin flA    flW  str    mExp  twnk  add   mLife sMin    sMax    spawn drip q    turb   shape          sizeBy rest   fric   coll
  {"Fragment",  {0.03f, 0.3f,  2.f,  0.13f, 3.5f, 0.f,   0.f, 0.f,   0.f,  0.f,  0.f,  1.8f, 0.012f, 0.034f, 1.f,  0.f, 0.f, 0.f,   kShapeChunk,   0.3f,  0.25f, 0.4f,  1.f}},
  {"Solid",     {4.9f,  2.5f,  1.2f, 0.35f, 6.f,  0.f,   0.f, 0.f,   0.f,  0.f,  0.f,  2.2f, 0.012f, 0.03f,  1.f,  0.f, 0.f, 0.f,   kShapePolygon, 1.f,   0.45f, 0.3f,  1.f}},
  {"Leaf Paper",{4.9f,  0.09f, 1.4f, 0.2f,  1.5f, 0.28f, 5.f, 0.f,   0.f,  0.f,  0.f,  3.f,  0.016f, 0.032f, 1.f,  0.f, 0.f, 0.f,   kShapeLeaf,    0.5f,  0.1f,  0.6f,  1.f}},
  {"Water",     {4.9f,  1.5f,  1.3f, 0.45f, 0.f,  0.f,   0.f, 0.12f, 0.f,  0.f,  0.f,  1.4f, 0.004f, 0.012f, 2.2f, 1.f, 0.f, 0.f,   kShapeDroplet, -1.f,  0.05f, 0.25f, 1.f}},
  {"Viscous",   {4.9f,  0.9f,  0.9f, 0.15f, 0.f,  0.f,   0.f, 0.25f, 0.f,  0.f,  0.f,  1.6f, 0.008f, 0.022f, 1.f,  1.f, 0.f, 0.f,   kShapeDroplet, -0.5f, 0.f,   0.9f,  1.f}},
  {"Gas Fire",  {-0.9f, 0.45f, 0.8f, 0.1f,  0.8f, 0.f,   0.f, 0.f,   2.2f, 0.f,  0.5f, 2.f,  0.02f,  0.045f, 1.2f, 0.f, 0.f, 0.25f, kShapeCloud,   1.f,   0.f,   0.05f, 1.f}},
  {"Light",     {0.f,   0.35f, 0.7f, 0.08f, 0.f,  0.f,   0.f, 0.f,   0.f,  1.f,  1.f,  1.f,  0.006f, 0.016f, 1.6f, 0.f, 0.f, 0.05f, kShapeGlint,   0.f,   0.f,   0.f,   0.f}},
  {"Sparks",    {2.2f,  0.7f,  1.6f, 0.3f,  0.f,  0.f,   0.f, 0.35f, 0.f,  0.3f, 1.f,  0.9f, 0.004f, 0.01f,  2.f,  0.f, 0.f, 0.f,   kShapeStreak,  -0.3f, 0.5f,  0.2f,  1.f}},
  {"Sand Dust", {4.9f,  0.22f, 1.1f, 0.15f, 0.f,  0.f,   0.f, 0.05f, 0.f,  0.f,  0.f,  1.6f, 0.003f, 0.007f, 3.f,  0.f, 0.f, 0.02f, kShapeGrain,   0.f,   0.2f,  0.5f,  1.f}},
  {"Digital",   {3.f,   0.6f,  1.f,  0.12f, 0.f,  0.f,   0.f, 0.f,   0.f,  0.f,  0.f,  1.2f, 0.008f, 0.02f,  1.2f, 0.f, 1.f, 0.f,   kShapePixel,   0.5f,  0.3f,  0.3f,  1.f}},
};
// clang-format on
constexpr int kDebrisMaterialCount = int(std::size(kDebrisMaterialTable));

inline const DebrisMaterial& debrisMaterial(int row) { return kDebrisMaterialTable[row].row; }
inline const char* debrisMaterialName(int row) { return kDebrisMaterialTable[row].name; }

// The "Material" option's labels: "None", "Auto", then each row's name.
std::vector<std::string> debrisMaterialOptionLabels();

// The row chosen by the "Material" option value (nearest integer, halves away
// from zero), or -1 when debris is off ("None", or a value that is not a number).
// "Auto" picks `defaultRow`; every row index is clamped to the table.
int debrisMaterialRow(float materialOption, int defaultRow);

// The simulation's per-frame hash seed for debris frame n (after its increment).
float debrisSeed(uint32_t frameCounter);

}  // namespace zv
