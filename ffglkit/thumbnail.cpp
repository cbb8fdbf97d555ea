/*
 * Turns base64 lines into RGBA pixels: decodeThumbnail joins the lines, decodeBase64 unpacks them
 * strictly, and a fault at either step yields an empty picture instead of a partial one.
 */
#include "ffglkit/thumbnail.h"

namespace ffkit {
namespace {

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

bool decodeBase64(const std::string& text, std::vector<uint8_t>* bytes) {
  bytes->clear();
  if (text.size() % 4 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // '=' only at the end of the last group: "xx==" or "xxx=".
      if (c == '=' && last && k >= 2 && (k == 3 || text[i + 3] == '=')) {
        v[k] = 0;
        ++padding;
        continue;
      }
      v[k] = sextet(c);
      if (v[k] < 0 || padding > 0) return false;
    }
    // Four 6-bit values make three bytes: "TWFu" gives 19, 22, 5, 46, hence 0x4D616E. "TQ==" gives
    // 0x4D0000, of which only the first byte is kept.
    const uint32_t group = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) |
                           (uint32_t(v[2]) << 6) | uint32_t(v[3]);
    bytes->push_back(static_cast<uint8_t>(group >> 16));
    if (padding < 2) bytes->push_back(static_cast<uint8_t>(group >> 8));
    if (padding < 1) bytes->push_back(static_cast<uint8_t>(group));
  }
  return true;
}

ThumbnailPixels decodeThumbnail(const EncodedThumbnail& encoded) {
  ThumbnailPixels t;
  if (!encoded.base64Lines) return t;
  std::string text;
  for (const char* const* line = encoded.base64Lines; *line; ++line) text += *line;
  std::vector<uint8_t> bytes;
  // Widening first keeps the product from wrapping at 32 bits where size_t has 64: 65536 x 65536
  // would otherwise come out as 0 and match an empty text.
  if (!decodeBase64(text, &bytes) || bytes.size() != size_t{encoded.width} * encoded.height * 4)
    return t;
  t.width = encoded.width;
  t.height = encoded.height;
  t.rgba = std::move(bytes);
  return t;
}

}  // namespace ffkit
