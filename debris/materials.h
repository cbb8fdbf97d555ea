#pragma once
// The debris materials: how pieces move (simulation columns) and how they are
// drawn (rendering columns), one constant row per material.
#include <cstdint>

namespace zv {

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
  int32_t mShape;
  float mSizeBy;
  float mRest;
  float mFric;
  float mCollide;
};

constexpr int kDebrisMaterialCount = 10;
constexpr int kDebrisPieces = 96;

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
