#pragma once
// What the effect's output is laid over before it is written: nothing (a PNG
// keeps its alpha, a video shows the picture over black), the input frame, a
// flat colour or a picture. Videos have no alpha, so a figure the effect cuts
// out of an opaque clip needs a backdrop to stand on anything but black.
#include <string>

#include "ffhost/image.h"

namespace zvr {

class Backdrop {
 public:
  enum class Kind { None, Input, Colour, Picture };

  Backdrop() = default;  // none
  // --backdrop's value: "input", "black", "#RRGGBB" or a picture file, read
  // now. Throws UsageError for a colour of another form and a file that does
  // not exist, RenderError for a file that cannot be read as a picture.
  static Backdrop parse(const std::string& text);

  Kind kind() const { return kind_; }
  // Colour only: the colour, opaque.
  ffhost::Rgba8 colour() const { return colour_; }
  // Picture only: the picture flattened (opaque), at its own size.
  const ffhost::Image& picture() const { return picture_; }

  // `effect` (premultiplied, as read back) over the backdrop stretched to its
  // size, opaque; `input` is the straight-alpha frame that went into the
  // plug-in for it. Without a backdrop, `effect` unchanged.
  ffhost::Image compose(const ffhost::Image& effect, const ffhost::Image& input);

 private:
  Kind kind_ = Kind::None;
  ffhost::Rgba8 colour_;
  ffhost::Image picture_;  // flattened, at its own size
  ffhost::Image sized_;    // picture_ at the size last asked for
};

// A picture over black with alpha 255: how a frame with transparency shows
// when nothing is behind it.
ffhost::Image flattened(const ffhost::Image& straight);

// `picture` stretched over width x height as GL_LINEAR draws a texture across
// a frame: bilinear between the texels around each pixel centre, edges
// clamped. The same size gives the same picture.
ffhost::Image stretched(const ffhost::Image& picture, int width, int height);

// Premultiplied `effect` over the opaque `backdrop` of the same size:
// effect + (1 - effect alpha) x backdrop, rounded, alpha 255.
ffhost::Image over(const ffhost::Image& effect, const ffhost::Image& backdrop);

}  // namespace zvr
