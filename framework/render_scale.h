#pragma once
// Render scale and render size chosen from the GL viewport every frame.
#include <optional>

namespace zv {

// `renderScaleParam` is the Render_Scale option position (nullopt when the
// parameter is missing): 1 "Full" = 1.0, 2 "75%" = 0.75, 3 "50%" = 0.5, and
// anything else "Auto": full size up to the pixel count of 3840 x 2160 with a
// 0.92 margin, that pixel count above it.
float renderScaleFor(std::optional<float> renderScaleParam, int viewportWidth, int viewportHeight);

// One side of the render size: nearest integer of side x scale (halves away
// from zero, product in float), at least 16.
int renderDimension(int viewportSide, float scale);

// Scales below this take the off-screen scaled route.
constexpr float kFullScaleThreshold = 0.999f;

}  // namespace zv
