#pragma once
// A plug-in's thumbnail, kept in its tree as generated text (base64 lines of
// straight-alpha RGBA8) and decoded once, on the first host that asks.
#include <cstdint>
#include <string>
#include <vector>
namespace ffkit {// The generated form: size, and base64 lines ending with nullptr.
struct EncodedThumbnail {  uint32_t width;  uint32_t height;  const char* const* base64Lines;};struct ThumbnailPixels {  uint32_t width = 0;  uint32_t height = 0;  std::vector<uint8_t> rgba;  // straight alpha, top row first; empty when there is none
};// Empty when the text is damaged or does not hold width x height pixels.
ThumbnailPixels decodeThumbnail(const EncodedThumbnail& encoded);// Standard base64 with '=' padding and no whitespace; false on anything else.
bool decodeBase64(const std::string& text, std::vector<uint8_t>* bytes);}  // namespace ffkit
