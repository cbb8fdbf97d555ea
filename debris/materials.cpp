#include "debris/materials.h"

#include <algorithm>
#include <cmath>

namespace zv {

// clang-format off
const DebrisMaterial kDebrisMaterials[kDebrisMaterialCount] = {
  //  mG    mTau  mInh mPop mSpin flA   flW stre  mExp twink add  mLife sMin   sMax   spawn drip q  turb shape         sizeBy rest  fric coll
  {0.03f, 0.3f,  2.f,  0.13f, 3.5f, 0.f,  0.f, 0.f,  0.f,  0.f,  0.f,  1.8f, 0.012f, 0.034f, 1.f,  0.f, 0.f, 0.f, kShapeChunk, 0.3f,  0.25f, 0.4f,  1.f},  // Fragment
  {4.9f,  2.5f,  1.2f, 0.35f, 6.f,  0.f,  0.f, 0.f,  0.f,  0.f,  0.f,  2.2f, 0.012f, 0.03f,  1.f,  0.f, 0.f, 0.f, kShapePolygon, 1.f,   0.45f, 0.3f,  1.f},  // Solid
  {4.9f,  0.09f, 1.4f, 0.2f,  1.5f, 0.28f, 5.f, 0.f,  0.f,  0.f,  0.f,  3.f,  0.016f, 0.032f, 1.f,  0.f, 0.f, 0.f, kShapeLeaf, 0.5f,  0.1f,  0.6f,  1.f},  // Leaf Paper
  {4.9f,  1.5f,  1.3f, 0.45f, 0.f,  0.f,  0.f, 0.12f, 0.f, 0.f,  0.f,  1.4f, 0.004f, 0.012f, 2.2f, 1.f, 0.f, 0.f, kShapeDroplet, -1.f,  0.05f, 0.25f, 1.f},  // Water
  {4.9f,  0.9f,  0.9f, 0.15f, 0.f,  0.f,  0.f, 0.25f, 0.f, 0.f,  0.f,  1.6f, 0.008f, 0.022f, 1.f,  1.f, 0.f, 0.f, kShapeDroplet, -0.5f, 0.f,   0.9f,  1.f},  // Viscous
  {-0.9f, 0.45f, 0.8f, 0.1f,  0.8f, 0.f,  0.f, 0.f,  2.2f, 0.f,  0.5f, 2.f,  0.02f,  0.045f, 1.2f, 0.f, 0.f, 0.25f, kShapeCloud, 1.f,   0.f,   0.05f, 1.f},  // Gas Fire
  {0.f,   0.35f, 0.7f, 0.08f, 0.f,  0.f,  0.f, 0.f,  0.f,  1.f,  1.f,  1.f,  0.006f, 0.016f, 1.6f, 0.f, 0.f, 0.05f, kShapeGlint, 0.f,   0.f,   0.f,   0.f},  // Light
  {2.2f,  0.7f,  1.6f, 0.3f,  0.f,  0.f,  0.f, 0.35f, 0.f, 0.3f,  1.f,  0.9f, 0.004f, 0.01f,  2.f,  0.f, 0.f, 0.f, kShapeStreak, -0.3f, 0.5f,  0.2f,  1.f},  // Sparks
  {4.9f,  0.22f, 1.1f, 0.15f, 0.f,  0.f,  0.f, 0.05f, 0.f, 0.f,  0.f,  1.6f, 0.003f, 0.007f, 3.f,  0.f, 0.f, 0.02f, kShapeGrain, 0.f,   0.2f,  0.5f,  1.f},  // Sand Dust
  {3.f,   0.6f,  1.f,  0.12f, 0.f,  0.f,  0.f, 0.f,  0.f,  0.f,  0.f,  1.2f, 0.008f, 0.02f,  1.2f, 0.f, 1.f, 0.f, kShapePixel, 0.5f,  0.3f,  0.3f,  1.f},  // Digital
};
// clang-format on

const char* const kDebrisMaterialNames[kDebrisMaterialCount] = {
    "Fragment", "Solid", "Leaf Paper", "Water", "Viscous",
    "Gas Fire", "Light", "Sparks",     "Sand Dust", "Digital"};

int debrisMaterialRow(float materialOption, int defaultRow) {
  if (!std::isfinite(materialOption)) return -1;
  const long option = std::lround(materialOption);
  if (option <= 0) return -1;
  const long row = option == 1 ? defaultRow : option - 2;
  return static_cast<int>(std::clamp(row, 0L, long(kDebrisMaterialCount - 1)));
}

float debrisSeed(uint32_t frameCounter) {
  return float(frameCounter % kDebrisSeedPeriod) * 0.61803f + 1.f;
}

}  // namespace zv
