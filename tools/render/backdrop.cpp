/*
 * Reads a backdrop choice and lays effect frames over it on the CPU, in 8-bit RGBA. Parsing
 * settles the kind once and loads a picture straight away; composing then brings the backdrop to
 * the effect's size and blends the two. The blend reads no alpha from the backdrop, which is why
 * input frames and pictures are flattened over black beforehand. Composing also updates a stored
 * stretched picture, so it changes the object.
 */
#include "backdrop.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "frame_source.h"
#include "render_error.h"

namespace zvr {

namespace {

// The two texels around each output pixel centre along one axis, and the
// second one's weight.
struct Tap {
  int first, second;
  double weight;
};

// Maps each output pixel's centre into the source and back to texel indices. From 2 texels to 4
// pixels, pixel 1 lies at 1.5 * 2 / 4 - 0.5 = 0.25: texels 0 and 1, the second weighing 0.25.
// Pixel 0 lies at -0.25, where both indices clamp to 0 and the edge texel repeats. `from` must be
// at least 1, or the clamp has no valid range.
std::vector<Tap> taps(int from, int to) {
  std::vector<Tap> t(static_cast<size_t>(to));
  for (int o = 0; o < to; ++o) {
    const double at = (o + 0.5) * from / to - 0.5;
    const double below = std::floor(at);
    const int i = static_cast<int>(below);
    t[o] = {std::clamp(i, 0, from - 1), std::clamp(i + 1, 0, from - 1), at - below};
  }
  return t;
}

}  // namespace

Backdrop Backdrop::parse(const std::string& text) {
  const std::string where = "--backdrop " + text;
  Backdrop b;
  if (text == "input") {
    b.kind_ = Kind::Input;
  } else if (text == "black") {
    b.kind_ = Kind::Colour;
    b.colour_ = {0, 0, 0, 255};
  } else if (!text.empty() && text[0] == '#') {
    if (text.size() != 7 || text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
      throw UsageError("--backdrop wants a colour as #RRGGBB, six hex digits (e.g. #203040)",
                       where);
    // The casts keep the low byte of each shift: #203040 gives 32, 48 and 64.
    const unsigned long rgb = std::strtoul(text.c_str() + 1, nullptr, 16);
    b.kind_ = Kind::Colour;
    b.colour_ = {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                 static_cast<uint8_t>(rgb), 255};
  } else {
    // A name that reaches nothing is a mistyped value more often than a lost file.
    struct stat st;
    if (text.empty() || (::stat(text.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)))
      throw UsageError("--backdrop wants input, black, #RRGGBB or a picture (no such file)", where);
    b.kind_ = Kind::Picture;
    b.picture_ = flattened(readPicture(text, "backdrop"));
  }
  return b;
}

ffhost::Image Backdrop::compose(const ffhost::Image& effect, const ffhost::Image& input) {
  switch (kind_) {
    case Kind::None: return effect;
    case Kind::Colour: return over(effect, ffhost::Image(effect.width, effect.height, colour_));
    case Kind::Input: return over(effect, stretched(flattened(input), effect.width, effect.height));
    case Kind::Picture:
      // Stretches only when the effect's size changes, so a run of equal frames reuses one
      // stretched picture.
      if (sized_.width != effect.width || sized_.height != effect.height)
        sized_ = stretched(picture_, effect.width, effect.height);
      return over(effect, sized_);
  }
  return effect;
}

ffhost::Image flattened(const ffhost::Image& straight) {
  ffhost::Image out = ffhost::premultiplied(straight);
  // Premultiplied colour is already the colour over black, so only the alpha bytes, every fourth
  // from index 3, need to change.
  for (size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;
  return out;
}

ffhost::Image stretched(const ffhost::Image& picture, int width, int height) {
  if (picture.width == width && picture.height == height) return picture;
  ffhost::Image out(width, height);
  // taps() cannot clamp into an empty picture, so this has to come before it.
  if (picture.empty() || out.empty()) return out;
  const std::vector<Tap> xs = taps(picture.width, width), ys = taps(picture.height, height);
  const auto texel = [&](int x, int y, int c) {
    return static_cast<double>(picture.pixels[(static_cast<size_t>(y) * picture.width + x) * 4 + c]);
  };
  for (int y = 0; y < height; ++y) {
    const Tap& ty = ys[y];
    for (int x = 0; x < width; ++x) {
      const Tap& tx = xs[x];
      uint8_t* o = &out.pixels[(static_cast<size_t>(y) * width + x) * 4];
      for (int c = 0; c < 4; ++c) {
        // Blends along x in both rows, then between the rows along y. It stays in double until the
        // end, so there is a single rounding, and the weights of each blend add up to 1, so the
        // result stays within 0 to 255.
        const double top = texel(tx.first, ty.first, c) * (1.0 - tx.weight) +
                           texel(tx.second, ty.first, c) * tx.weight;
        const double bottom = texel(tx.first, ty.second, c) * (1.0 - tx.weight) +
                              texel(tx.second, ty.second, c) * tx.weight;
        o[c] = static_cast<uint8_t>(std::lround(top * (1.0 - ty.weight) + bottom * ty.weight));
      }
    }
  }
  return out;
}

// Both pictures are read at the same byte index, so the backdrop must have the effect's size.
ffhost::Image over(const ffhost::Image& effect, const ffhost::Image& backdrop) {
  ffhost::Image out(effect.width, effect.height);
  for (size_t i = 0; i + 3 < out.pixels.size(); i += 4) {
    // The backdrop's share, in 255ths. Colour 100 with alpha 128 over 200: uncovered is 127, (2 *
    // 127 * 200 + 255) / 510 is 100, and the sum is 200.
    const unsigned uncovered = 255u - effect.pixels[i + 3];
    for (size_t c = 0; c < 3; ++c) {
      // Rounded exactly: 255 is odd, so there are no ties. A plug-in's colour
      // above its alpha (invalid premultiplied) saturates.
      const unsigned v = effect.pixels[i + c] + (2u * uncovered * backdrop.pixels[i + c] + 255u) / 510u;
      out.pixels[i + c] = static_cast<uint8_t>(std::min(v, 255u));
    }
    out.pixels[i + 3] = 255;
  }
  return out;
}

}  // namespace zvr
