#pragma once
// The plug-in's thumbnail: a picture the effect made of the bundled sample,
// kept in the tree as generated text (thumbnail_data.cpp) and decoded once.
#include <cstdint>
#include <string>
#include <vector>

namespace zv {

struct ThumbnailPixels {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // straight alpha, top row first; empty when there is none
};

// Decoded on first use; empty when the generated data is missing or damaged.
const ThumbnailPixels& thumbnailPixels();

// Standard base64 with '=' padding and no whitespace; false on anything else.
bool decodeBase64(const std::string& text, std::vector<uint8_t>* bytes);

// The generated data (thumbnail_data.cpp): size, and base64 lines ending with nullptr.
extern const uint32_t kThumbnailWidth;
extern const uint32_t kThumbnailHeight;
extern const char* const kThumbnailBase64[];

}  // namespace zv
