#pragma once
// The plug-in's thumbnail made from a render of the effect: the figure's square
// cropped out, laid on a dark backdrop (browsers show it on any background)
// and scaled down by area averaging; and the generated source that carries it.
#include <string>

#include "ffhost/image.h"

namespace zvr {

// `render`: straight alpha, top row first. Result: size x size, opaque.
// The square spans the picture's shorter side, centred across the longer one
// on the figure (the alpha-weighted centre), kept inside the picture.
ffhost::Image makeThumbnail(const ffhost::Image& render, int size);

// Standard base64 with '=' padding.
std::string encodeBase64(const uint8_t* data, size_t size);

// The C++ source of a plug-in's thumbnail_data.cpp for `thumbnail`, defining
// zv::<symbol>.
std::string thumbnailSource(const ffhost::Image& thumbnail, const std::string& symbol);

}  // namespace zvr
