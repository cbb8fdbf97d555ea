#pragma once
// The debris materials: how pieces move (simulation columns) and how they are
// drawn (rendering columns), one constant row per material.
#include <cstdint>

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

constexpr int kDebrisMaterialCount = 10;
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
// The seed repeats after this many frames (a prime, so no frame rhythm lines up with it).
constexpr uint32_t kDebrisSeedPeriod = 9973u;

// Rows in the order of the "Material" options after "None" and "Auto".
extern const DebrisMaterial kDebrisMaterials[kDebrisMaterialCount];
extern const char* const kDebrisMaterialNames[kDebrisMaterialCount];

// The row chosen by the "Material" option value (nearest integer, halves away
// from zero), or -1 when debris is off ("None", or a value that is not a number).
// "Auto" picks `defaultRow`; every row index is clamped to 0..9.
int debrisMaterialRow(float materialOption, int defaultRow);

// The simulation's per-frame hash seed for debris frame n (after its increment).
float debrisSeed(uint32_t frameCounter);

}  // namespace zv
