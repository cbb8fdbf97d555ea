/*
 * Holds RGBA8 pictures in memory and carries them between image files, generated test patterns and
 * the checks made on rendered frames. The buffer is one run of four bytes per pixel, top row
 * first, and the whole-buffer loops here step through it in fours with alpha at offset 3.
 * Conversion to and from premultiplied alpha works in 8-bit integers, so a round trip can lose a
 * step. The comparison and the colour-above-alpha scan return a small result whose describe()
 * needs the same pictures again to word a message.
 */
#include "image.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ffhost {

// Negative sizes allocate nothing but stay in width and height, where empty() reports them. The
// product is taken in size_t so that a large picture does not overflow int.
Image::Image(int w, int h, Rgba8 fill) : width(w), height(h) {
  pixels.resize(static_cast<size_t>(std::max(w, 0)) * std::max(h, 0) * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = fill.r;
    pixels[i + 1] = fill.g;
    pixels[i + 2] = fill.b;
    pixels[i + 3] = fill.a;
  }
}

// No bounds check: x and y must lie inside the picture. In a picture 10 wide, (3, 2) is pixel 23
// and starts at byte 92.
Rgba8 Image::at(int x, int y) const {
  const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

void Image::set(int x, int y, Rgba8 c) {
  uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
  p[3] = c.a;
}

namespace {

// Takes ownership of the stb buffer: the pixels are copied and the buffer freed here. The sizes
// are read only when there is data, and on failure the returned picture stays empty.
Image fromStb(unsigned char* data, int w, int h, std::string* error) {
  Image image;
  if (!data) {
    if (error) *error = stbi_failure_reason() ? stbi_failure_reason() : "unreadable image";
    return image;
  }
  image.width = w;
  image.height = h;
  image.pixels.assign(data, data + static_cast<size_t>(w) * h * 4);
  stbi_image_free(data);
  return image;
}

// Rounds to the nearest step after clamping: 0.25 is 63.75 and becomes 64, while 1.2 becomes 255.
uint8_t toByte(double v) {
  return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

constexpr double kPi = 3.14159265358979323846;

}  // namespace

Image loadImage(const std::string& path, std::string* error) {
  int w = 0, h = 0, channels = 0;
  // The final 4 makes stb deliver four channels whatever the file holds, which the copy in fromStb
  // counts on; `channels` receives the file's own count and is not used.
  unsigned char* data = stbi_load(path.c_str(), &w, &h, &channels, 4);
  return fromStb(data, w, h, error);
}

Image decodeImage(const uint8_t* data, size_t size, std::string* error) {
  int w = 0, h = 0, channels = 0;
  unsigned char* pixels = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &channels, 4);
  return fromStb(pixels, w, h, error);
}

// Bytes are written as they stand, so a premultiplied picture has to go through unpremultiplied()
// first to look right in a viewer.
bool writePng(const std::string& path, const Image& image) {
  if (image.empty()) return false;
  return stbi_write_png(path.c_str(), image.width, image.height, 4, image.pixels.data(),
                        image.width * 4) != 0;
}

// Looks at alpha bytes only. An empty picture counts as opaque.
bool opaqueEverywhere(const Image& image) {
  for (size_t i = 3; i < image.pixels.size(); i += 4)
    if (image.pixels[i] < 255) return false;
  return true;
}

Image premultiplied(const Image& straight) {
  Image out = straight;
  for (size_t i = 0; i < out.pixels.size(); i += 4) {
    const unsigned a = out.pixels[i + 3];
    // Adding 127 before the division rounds to nearest: colour 200 at alpha 128 gives 25727 / 255
    // = 100.
    for (size_t c = 0; c < 3; ++c) out.pixels[i + c] = static_cast<uint8_t>((out.pixels[i + c] * a + 127) / 255);
  }
  return out;
}

Image unpremultiplied(const Image& premultiplied) {
  Image out = premultiplied;
  for (size_t i = 0; i < out.pixels.size(); i += 4) {
    const unsigned a = out.pixels[i + 3];
    // Alpha 0 has no colour to recover and would divide by zero, so it yields black. The cap at
    // 255 catches colour above alpha: 200 at alpha 100 would come to 510. Rounding lost earlier
    // stays lost: 100 at alpha 128 returns as 199, not 200.
    for (size_t c = 0; c < 3; ++c)
      out.pixels[i + c] =
          a == 0 ? 0 : static_cast<uint8_t>(std::min(255u, (out.pixels[i + c] * 255u + a / 2) / a));
  }
  return out;
}

Image makeTestPicture(int width, int height, TestPattern pattern) {
  Image image(width, height);
  const double w = std::max(width, 1), h = std::max(height, 1);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Sampled at pixel centres, so u and v stay strictly between 0 and 1 and the smooth pattern
      // looks alike at different sizes.
      const double u = (x + 0.5) / w, v = (y + 0.5) / h;
      double r, g, b, a;
      if (pattern == TestPattern::Smooth) {
        r = 0.15 + 0.7 * u;
        g = 0.15 + 0.7 * v;
        b = 0.5 + 0.2 * std::sin(2.0 * kPi * u + kPi * v);
        a = 0.6 + 0.4 * (1.0 - v) * (0.5 + 0.5 * std::cos(kPi * u));
      } else {
        const bool odd = ((x + y) & 1) != 0;
        r = odd ? 0.9 - 0.6 * u : 0.1 + 0.5 * v;
        g = odd ? 0.2 + 0.6 * v : 0.8 - 0.5 * u;
        b = ((x / 7 + y / 5) % 3) * 0.4;
        // Blocks of alpha from 0.25 to 1 so premultiplied handling shows too.
        a = 0.25 + 0.25 * ((x / 16 + 2 * (y / 16)) % 4);
      }
      // Premultiply in the same 8-bit steps a host would.
      const uint8_t a8 = toByte(a);
      // Colour is scaled by the alpha already rounded to a byte, not by the exact one. With colour
      // at most 1, no channel can then round to above a8, so the picture passes
      // findColourAboveAlpha.
      const double af = a8 / 255.0;
      image.set(x, y, {toByte(r * af), toByte(g * af), toByte(b * af), a8});
    }
  }
  return image;
}

ImageDifference compareImages(const Image& got, const Image& expected) {
  ImageDifference d;
  // x and y stay -1 here, so a size mismatch is told from identical pictures only by maxDifference
  // or the sizes themselves.
  if (got.width != expected.width || got.height != expected.height) {
    d.maxDifference = 255;
    return d;
  }
  for (size_t i = 0; i < got.pixels.size(); ++i) {
    const int diff = std::abs(int(got.pixels[i]) - int(expected.pixels[i]));
    // Strictly greater, so the first of several equal differences keeps its position. With width
    // 10, byte 94 belongs to pixel 23, which is x 3, y 2.
    if (diff > d.maxDifference) {
      d.maxDifference = diff;
      const size_t pixel = i / 4;
      d.x = static_cast<int>(pixel % got.width);
      d.y = static_cast<int>(pixel / got.width);
    }
  }
  return d;
}

std::string ImageDifference::describe(const Image& got, const Image& expected) const {
  // Sizes are tested before x, because a mismatch also leaves x at -1 and would read as identical.
  if (got.width != expected.width || got.height != expected.height)
    return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + " vs " +
           std::to_string(expected.width) + "x" + std::to_string(expected.height);
  if (x < 0) return "identical";
  auto text = [](Rgba8 c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
           ", " + std::to_string(c.a) + ")";
  };
  return "max difference " + std::to_string(maxDifference) + " at (" + std::to_string(x) + ", " +
         std::to_string(y) + " from top): got " + text(got.at(x, y)) + ", expected " +
         text(expected.at(x, y));
}

ColourAboveAlpha findColourAboveAlpha(const Image& image) {
  ColourAboveAlpha found;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const Rgba8 c = image.at(x, y);
      // Equal is allowed: opaque white is valid, while (120, 80, 60, 100) fails on red alone.
      if (c.r > c.a || c.g > c.a || c.b > c.a) {
        found.x = x;
        found.y = y;
        found.colour = c;
        return found;
      }
    }
  return found;
}

std::string ColourAboveAlpha::describe(const Image& image) const {
  const std::string size = std::to_string(image.width) + "x" + std::to_string(image.height);
  if (!found()) return "every pixel of the " + size + " picture is valid premultiplied colour";
  return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + " from top) of the " + size +
         " picture is (" + std::to_string(colour.r) + ", " + std::to_string(colour.g) + ", " +
         std::to_string(colour.b) + ", " + std::to_string(colour.a) + "): colour above alpha";
}

}  // namespace ffhost
