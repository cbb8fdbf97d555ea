#pragma once
// RGBA8 pictures on the CPU side of the host: files in and out, generated test
// pictures. Rows are stored top row first, as in image files; the GL side of
// the host flips them so the picture stands upright in GL's bottom-up rows.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ffhost {

struct Rgba8 {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Rgba8& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
  bool operator!=(const Rgba8& o) const { return !(*this == o); }
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4, top row first

  Image() = default;
  Image(int w, int h, Rgba8 fill = {});
  bool empty() const { return width <= 0 || height <= 0; }
  Rgba8 at(int x, int y) const;  // y counts from the top
  void set(int x, int y, Rgba8 c);
};

// Any format stb_image reads, converted to 4 channels. Empty on failure
// (reason in *error).
Image loadImage(const std::string& path, std::string* error = nullptr);
Image decodeImage(const uint8_t* data, size_t size, std::string* error = nullptr);
bool writePng(const std::string& path, const Image& image);

// Straight alpha to premultiplied alpha (what a host hands an FFGL plug-in).
Image premultiplied(const Image& straight);
// Whether every pixel's alpha is 255: a picture with no matte of its own.
bool opaqueEverywhere(const Image& image);
// And back, for writing files viewers understand (colour of alpha 0 is black).
Image unpremultiplied(const Image& premultiplied);

enum class TestPattern {
  // Slow gradients and one low-frequency wave in colour and alpha: survives
  // resampling almost unchanged.
  Smooth,
  // One-pixel checker over gradients, with blocks of varied alpha: any
  // half-pixel shift or filtering shows.
  Detailed,
};
// Premultiplied test picture of the given size.
Image makeTestPicture(int width, int height, TestPattern pattern);

// Largest per-channel difference between two pictures of equal size (255 for
// pictures of different sizes), and where it occurs.
struct ImageDifference {
  int maxDifference = 0;
  int x = -1, y = -1;  // y counts from the top
  std::string describe(const Image& got, const Image& expected) const;
};
ImageDifference compareImages(const Image& got, const Image& expected);

// The first pixel, top row first, whose colour is above its alpha: no valid
// premultiplied colour. Every check of a plug-in's output asks this one.
struct ColourAboveAlpha {
  int x = -1, y = -1;  // y counts from the top; -1 when every pixel is valid
  Rgba8 colour;
  bool found() const { return x >= 0; }
  std::string describe(const Image& image) const;
};
ColourAboveAlpha findColourAboveAlpha(const Image& image);

}  // namespace ffhost
