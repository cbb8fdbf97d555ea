#pragma once
// The people a matte shows, worked out on the CPU from a small copy of it read
// back from the GPU: its connected parts above one half, and the box of a
// crop's matte.
#include <cstdint>
#include <vector>

#include "finder/tracking.h"

namespace zv::finder {

// A matte of `width` x `height` bytes (255 = certain), row 0 at the top.
struct ByteMatte {
  const std::uint8_t* values = nullptr;
  int width = 0;
  int height = 0;
};

// The 8-connected parts of the matte above one half, with their boxes and
// areas in the pixels of a picture of `picture`'s size that the matte covers
// whole (stretched), largest first.
std::vector<Region> findRegions(const ByteMatte& matte, PictureSize picture);

// The box and area of a crop's matte above one half, in picture pixels; the
// matte covers the crop whole. An empty box when there is none.
struct CropMatte {
  Box box;
  float area = 0.f;
};
CropMatte measureCropMatte(const ByteMatte& matte, const Crop& crop);

}  // namespace zv::finder
