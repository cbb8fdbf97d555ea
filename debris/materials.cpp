/*
 * Maps the "Material" option to labels and table rows, and the frame counter to a shader seed; the
 * labels' order has to match the positions debrisMaterialRow() decodes.
 */
#include "debris/materials.h"

#include <algorithm>
#include <cmath>

namespace zv {
namespace {

// Option positions before the rows.
constexpr long kOptionNone = 0;
constexpr long kOptionAuto = 1;
constexpr long kFirstRowOption = 2;

}  // namespace

std::vector<std::string> debrisMaterialOptionLabels() {
  std::vector<std::string> labels = {"None", "Auto"};
  for (const DebrisMaterialEntry& entry : kDebrisMaterialTable) labels.emplace_back(entry.name);
  return labels;
}

int debrisMaterialRow(float materialOption, int defaultRow) {
  if (!std::isfinite(materialOption)) return -1;
  const long option = std::lround(materialOption);
  if (option <= kOptionNone) return -1;
  // Option 2 gives row 0 and 11 gives row 9; 12 clamps to 9.
  const long row = option == kOptionAuto ? defaultRow : option - kFirstRowOption;
  return static_cast<int>(std::clamp(row, 0L, long(kDebrisMaterialCount - 1)));
}

float debrisSeed(uint32_t frameCounter) {
  // Reducing before the conversion keeps the float exact; frame 9973 gives 1 again, like frame 0.
  return float(frameCounter % kDebrisSeedPeriod) * 0.61803f + 1.f;
}

}  // namespace zv
