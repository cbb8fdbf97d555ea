#pragma once
// Frames of the bundled sample figure as host pictures, for the tests and
// benchmarks that feed the effect a realistic moving body.
#include <cmath>
#include <cstdint>
#include <utility>

#include "ffhost/image.h"
#include "render/sample_figure.h"

namespace zvtest {

// Frame `index` of `clip`, rows top first; premultiplied as a host delivers
// it, or with straight alpha as image files store it.
inline ffhost::Image samplePose(const zv::sample::FigureClip& clip, int index,
                                bool premultiplied) {
  zv::sample::Picture picture = premultiplied
                                    ? zv::sample::renderFigurePremultiplied(clip, index)
                                    : zv::sample::renderFigure(clip, index);
  ffhost::Image image;
  image.width = picture.width;
  image.height = picture.height;
  image.pixels = std::move(picture.rgba);
  return image;
}

// Frame `index` of the opaque variant of `clip`: the figure on its backdrop,
// alpha 255 everywhere. samplePose(clip, index, false) holds its true matte.
inline ffhost::Image sampleOpaque(const zv::sample::FigureClip& clip, int index) {
  zv::sample::Picture picture = zv::sample::renderFigureOpaque(clip, index);
  ffhost::Image image;
  image.width = picture.width;
  image.height = picture.height;
  image.pixels = std::move(picture.rgba);
  return image;
}

// Frame `index` of the default clip at width x height, premultiplied.
inline ffhost::Image samplePose(int width, int height, int index) {
  zv::sample::FigureClip clip;
  clip.width = width;
  clip.height = height;
  return samplePose(clip, index, true);
}

// A patterned wallpaper: waves of three sizes and directions in every
// channel, so soft edges and colour changes run through the whole picture.
// Opaque, rows top first.
inline ffhost::Image wallpaper(int width, int height) {
  ffhost::Image image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double a = std::sin(x * 0.21 + y * 0.07), b = std::sin(x * 0.05 - y * 0.19),
                   c = std::sin((x + y) * 0.11) * std::sin(x * 0.33);
      image.set(x, y, ffhost::Rgba8{uint8_t(128 + 20 * a + 12 * c), uint8_t(120 + 18 * b + 10 * a),
                                    uint8_t(110 + 16 * c + 14 * b), 255});
    }
  return image;
}

// Frame `index` of `clip` stood on an opaque `backdrop` of the clip's size:
// a camera's picture of the figure, with no matte.
inline ffhost::Image standOn(const zv::sample::FigureClip& clip, int index,
                             const ffhost::Image& backdrop) {
  const zv::sample::Picture figure = zv::sample::renderFigurePremultiplied(clip, index);
  ffhost::Image out = backdrop;
  for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
    const int a = figure.rgba[i + 3];
    for (int c = 0; c < 3; ++c)
      out.pixels[i + c] = uint8_t(figure.rgba[i + c] + (255 - a) * backdrop.pixels[i + c] / 255);
    out.pixels[i + 3] = 255;
  }
  return out;
}

}  // namespace zvtest
