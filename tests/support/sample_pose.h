#pragma once
// Frames of the bundled sample figure as host pictures, for the tests and
// benchmarks that feed the effect a realistic moving body.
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

}  // namespace zvtest
