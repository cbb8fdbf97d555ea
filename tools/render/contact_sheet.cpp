/*
 * Lays out pictures of one size in a grid with a title and labels, drawing the text itself as
 * small filled rectangles. The layout is chosen first, from the size of a cell with its label
 * band, and fixes the sheet's size; the title, pictures and labels are then placed by the same
 * margins. Text is cleaned of unprintable bytes both when measured and when drawn, so the widths
 * used for shortening match what appears.
 */
#include "contact_sheet.h"

#include <stb_easy_font.h>

#include <algorithm>
#include <cmath>

namespace zvr {

namespace {

constexpr ffhost::Rgba8 kSheetBackground{34, 34, 38, 255};
constexpr ffhost::Rgba8 kTextColour{230, 230, 230, 255};
constexpr ffhost::Rgba8 kTitleColour{255, 255, 255, 255};

std::string printable(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
  return out;
}

// x1 and y1 are exclusive. After clipping, a rectangle wholly outside the picture leaves the loops
// nothing to do.
void fillRect(ffhost::Image& image, int x0, int y0, int x1, int y1, ffhost::Rgba8 c) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, image.width);
  y1 = std::min(y1, image.height);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) image.set(x, y, c);
}

}  // namespace

int textWidth(const std::string& text, int scale) {
  // A copy is needed because stb_easy_font takes a non-const char pointer.
  std::string t = printable(text);
  return stb_easy_font_width(&t[0]) * scale;
}

int textHeight(int scale) { return 9 * scale; }

void drawText(ffhost::Image& image, int x, int y, const std::string& text, ffhost::Rgba8 colour,
              int scale) {
  std::string t = printable(text);
  if (t.empty()) return;
  // About 270 bytes per character; 64 bytes per quad.
  std::vector<char> quads(t.size() * 400 + 64);
  const int count = stb_easy_font_print(0.0f, 0.0f, &t[0], nullptr, quads.data(),
                                        static_cast<int>(quads.size()));
  for (int q = 0; q < count; ++q) {
    // Four vertices of 16 bytes: x, y, z as floats, then colour. The quads
    // are axis-aligned, so the first and third vertex are opposite corners.
    const float* v0 = reinterpret_cast<const float*>(quads.data() + q * 64);
    const float* v2 = reinterpret_cast<const float*>(quads.data() + q * 64 + 32);
    const int qx0 = static_cast<int>(std::lround(std::min(v0[0], v2[0])));
    const int qy0 = static_cast<int>(std::lround(std::min(v0[1], v2[1])));
    const int qx1 = static_cast<int>(std::lround(std::max(v0[0], v2[0])));
    const int qy1 = static_cast<int>(std::lround(std::max(v0[1], v2[1])));
    // Scales after rounding to whole font pixels, so at scale 2 each font pixel becomes an even 2
    // x 2 block.
    fillRect(image, x + qx0 * scale, y + qy0 * scale, x + qx1 * scale, y + qy1 * scale, colour);
  }
}

// Drops characters from the end until the rest fits with its "..". When not even one character
// fits beside the dots, the result is empty.
std::string fitText(const std::string& text, int maxWidth, int scale) {
  if (textWidth(text, scale) <= maxWidth) return text;
  std::string t = text;
  while (!t.empty() && textWidth(t + "..", scale) > maxWidth) t.pop_back();
  return t.empty() ? std::string() : t + "..";
}

// Tries each column count from 1 to `count` and keeps the lowest score. Six cells of 160 x 100
// give 3 columns and 2 rows: 480 / 200 is 2.4, close to 2, with no empty cell, for a score of
// about 0.18. Four columns would leave two cells empty and score about 1.17.
SheetLayout chooseLayout(int count, int cellWidth, int cellHeight) {
  SheetLayout best;
  double bestScore = 1e30;
  count = std::max(count, 1);
  for (int columns = 1; columns <= count; ++columns) {
    const int rows = (count + columns - 1) / columns;
    const int empty = columns * rows - count;
    if (empty >= columns) continue;  // a whole empty row
    // The score takes the logarithm of this, so twice too wide and twice too narrow count the
    // same: 4:1 and 1:1 both score 0.69 before empty cells.
    const double aspect = static_cast<double>(columns * cellWidth) / (rows * cellHeight);
    // Aim for a wide sheet (about 2:1); each empty cell costs a little.
    const double score = std::fabs(std::log(aspect / 2.0)) + 0.35 * empty;
    if (score < bestScore) {
      bestScore = score;
      best = {columns, rows};
    }
  }
  return best;
}

ffhost::Image composeSheet(const std::vector<SheetCell>& cells, const std::string& title) {
  if (cells.empty()) return {};
  // The first picture sets the cell size for all; a larger one is cropped to it and a smaller one
  // leaves background showing.
  const int cw = cells.front().picture.width, ch = cells.front().picture.height;
  const int scale = cw >= 240 ? 2 : 1;
  const int margin = 6 * scale;
  const int labelBand = textHeight(scale) + 4 * scale;
  const SheetLayout layout = chooseLayout(static_cast<int>(cells.size()), cw, ch + labelBand);
  // One margin before the first column and one after each. For three columns and two rows of 320 x
  // 180 pictures, scale is 2, margin 12, the label band 26 and the title band 42, so the sheet is
  // 12 + 3 * 332 = 1008 wide and 42 + 2 * 218 = 478 high.
  const int width = margin + layout.columns * (cw + margin);
  const int titleScale = scale;
  const int titleBand = textHeight(titleScale) + 2 * margin;
  const int height = titleBand + layout.rows * (ch + labelBand + margin);

  ffhost::Image sheet(width, height, kSheetBackground);
  drawText(sheet, margin, margin, fitText(title, width - 2 * margin, titleScale), kTitleColour,
           titleScale);
  for (size_t i = 0; i < cells.size(); ++i) {
    const int col = static_cast<int>(i) % layout.columns, row = static_cast<int>(i) / layout.columns;
    const int x0 = margin + col * (cw + margin);
    const int y0 = titleBand + row * (ch + labelBand + margin);
    const ffhost::Image& pic = cells[i].picture;
    for (int y = 0; y < ch && y < pic.height; ++y)
      for (int x = 0; x < cw && x < pic.width; ++x) {
        ffhost::Rgba8 c = pic.at(x, y);
        c.a = 255;  // premultiplied colour is the picture over black
        sheet.set(x0 + x, y0 + y, c);
      }
    drawText(sheet, x0 + scale, y0 + ch + 2 * scale, fitText(cells[i].label, cw - 2 * scale, scale),
             kTextColour, scale);
  }
  return sheet;
}

}  // namespace zvr
