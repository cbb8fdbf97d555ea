/*
 * Turns the Render_Scale option and the viewport size into a scale factor and whole-pixel render
 * sides.
 */
#include "framework/render_scale.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace zv {

float renderScaleFor(std::optional<float> renderScaleParam, int viewportWidth, int viewportHeight) {
  const float raw = renderScaleParam.value_or(0.f);
  // Non-finite values cannot reach here through the host, but never let them pick a route.
  const long option = std::isfinite(raw) ? std::lround(raw) : 0;
  if (option == 1) return 1.0f;
  if (option == 2) return 0.75f;
  if (option == 3) return 0.5f;

  const double pixels = static_cast<double>(viewportWidth) * static_cast<double>(viewportHeight);
  if (pixels <= 1.0) return 1.0f;
  const double s = std::sqrt(8294400.0 / pixels);  // 3840 x 2160
  // 7680 x 4320 gives 0.5, so 3840 x 2160; 4096 x 2160 gives about 0.97 and stays full size.
  return s < 0.92 ? static_cast<float>(s) : 1.0f;
}

int renderDimension(int viewportSide, float scale) {
  const float product = static_cast<float>(viewportSide) * scale;
  // Written negated so NaN enters too and yields 16, while huge products stop at INT_MAX before
  // rounding.
  if (!(product < static_cast<float>(INT_MAX))) return product > 0.f ? INT_MAX : 16;
  return static_cast<int>(std::max(16LL, std::llround(product)));
}

}  // namespace zv
