#pragma once
// Contact sheets: rendered frames in a labelled grid, with a title line.
// Labels are drawn with a tiny built-in bitmap font, so no font file is needed.
#include <string>
#include <vector>

#include "ffhost/image.h"

namespace zvr {

// Width in pixels of `text` drawn at an integer `scale` (1 = 6 to 7 px tall).
int textWidth(const std::string& text, int scale);
// Pixel rows a line of text takes at `scale` (descenders included).
int textHeight(int scale);
// Draws `text` with its top-left corner at (x, y) (y from the top), clipped to
// the picture. Characters outside printable ASCII show as "?".
void drawText(ffhost::Image& image, int x, int y, const std::string& text, ffhost::Rgba8 colour,
              int scale);
// `text`, shortened with ".." when wider than `maxWidth`.
std::string fitText(const std::string& text, int maxWidth, int scale);

struct SheetLayout {
  int columns = 1;
  int rows = 1;
};
// A grid for `count` cells that wastes few cells and gives a wide sheet.
SheetLayout chooseLayout(int count, int cellWidth, int cellHeight);

struct SheetCell {
  ffhost::Image picture;  // premultiplied, all cells the same size
  std::string label;
};

// The sheet: title on top, cells left to right and top to bottom, each shown
// over black (as a video shows it) with its label underneath. Opaque result.
ffhost::Image composeSheet(const std::vector<SheetCell>& cells, const std::string& title);

}  // namespace zvr
