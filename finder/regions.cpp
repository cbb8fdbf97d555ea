/*
 * Turns a small matte of bytes into boxes and areas in picture pixels. One path flood-fills the
 * matte into separate connected parts and sorts them by size; the other puts a single box around
 * everything in a crop's matte and places it where the crop lies. Both use the same threshold and
 * count the outermost texels as inside the box.
 */
#include "finder/regions.h"

#include <algorithm>

namespace zv::finder {
namespace {

// 128 is the lowest value that counts: 127 / 255 is just under one half, 128 / 255 just over.
constexpr std::uint8_t kHalf = 127;  // above it: more likely the person than not

}  // namespace

std::vector<Region> findRegions(const ByteMatte& matte, PictureSize picture) {
  std::vector<Region> regions;
  const int w = matte.width, h = matte.height;
  if (!matte.values || w <= 0 || h <= 0) return regions;
  const float sx = picture.width / static_cast<float>(w);
  const float sy = picture.height / static_cast<float>(h);
  std::vector<int> label(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), -1);
  std::vector<int> stack;
  for (int start = 0; start < w * h; ++start) {
    if (label[static_cast<std::size_t>(start)] >= 0 || matte.values[start] <= kHalf) continue;
    const int id = static_cast<int>(regions.size());
    int x0 = w, y0 = h, x1 = -1, y1 = -1, count = 0;
    // Labelled when pushed, not when popped, so a texel enters the stack once and is counted once.
    label[static_cast<std::size_t>(start)] = id;
    stack.assign(1, start);
    while (!stack.empty()) {
      const int at = stack.back();
      stack.pop_back();
      const int x = at % w, y = at / w;
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      ++count;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          const int n = ny * w + nx;
          if (label[static_cast<std::size_t>(n)] >= 0 || matte.values[n] <= kHalf) continue;
          label[static_cast<std::size_t>(n)] = id;
          stack.push_back(n);
        }
      }
    }
    Region r;
    // x1 and y1 are the last texels inside, hence the + 1. With 4 picture pixels to a texel,
    // columns 10 to 19 span 40 to 80.
    r.box = {static_cast<float>(x0) * sx, static_cast<float>(y0) * sy,
             static_cast<float>(x1 + 1) * sx, static_cast<float>(y1 + 1) * sy};
    r.area = static_cast<float>(count) * sx * sy;
    regions.push_back(r);
  }
  std::stable_sort(regions.begin(), regions.end(),
                   [](const Region& a, const Region& b) { return a.area > b.area; });
  return regions;
}

CropMatte measureCropMatte(const ByteMatte& matte, const Crop& crop) {
  CropMatte out;
  const int w = matte.width, h = matte.height;
  if (!matte.values || w <= 0 || h <= 0 || !crop.valid()) return out;
  int x0 = w, y0 = h, x1 = -1, y1 = -1, count = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (matte.values[y * w + x] <= kHalf) continue;
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      ++count;
    }
  }
  if (count == 0) return out;
  const Box c = crop.box();
  // Scaled by the crop, not the picture: a 320-pixel crop read as 64 texels has 5 pixels to a
  // texel. A crop reaching past the picture's edge can give negative coordinates.
  const float sx = c.width() / static_cast<float>(w), sy = c.height() / static_cast<float>(h);
  out.box = {c.x0 + static_cast<float>(x0) * sx, c.y0 + static_cast<float>(y0) * sy,
             c.x0 + static_cast<float>(x1 + 1) * sx, c.y0 + static_cast<float>(y1 + 1) * sy};
  out.area = static_cast<float>(count) * sx * sy;
  return out;
}

}  // namespace zv::finder
