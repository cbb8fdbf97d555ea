/*
 * Works out in whole pixels where the picture goes beside the panel and how large the window
 * opens. pictureRect() takes the panel's width off the window and letterboxes the picture into the
 * rest; since x starts at the left edge, the result never reaches under the panel.
 */
#include "layout.h"

#include <algorithm>
#include <cmath>

namespace zvl {

Rect letterbox(int windowWidth, int windowHeight, int pictureWidth, int pictureHeight) {
  if (windowWidth <= 0 || windowHeight <= 0 || pictureWidth <= 0 || pictureHeight <= 0)
    return {};
  // The tighter direction decides the scale: 640x480 in 1280x720 gives min(2, 1.5) = 1.5, so
  // 960x720 at x = 160. The clamps keep a very thin picture at one pixel or more and rounding
  // inside the window.
  const double scale = std::min(static_cast<double>(windowWidth) / pictureWidth,
                                static_cast<double>(windowHeight) / pictureHeight);
  Rect r;
  r.width = std::clamp(static_cast<int>(std::lround(pictureWidth * scale)), 1, windowWidth);
  r.height = std::clamp(static_cast<int>(std::lround(pictureHeight * scale)), 1, windowHeight);
  r.x = (windowWidth - r.width) / 2;
  r.y = (windowHeight - r.height) / 2;
  return r;
}

int panelWidth(int windowWidth, bool shown) {
  if (!shown || windowWidth <= 0) return 0;
  // Width 1000 gives the full 400; 500 gives 340, leaving 160 for the picture; 300 gives 150, half
  // the window.
  return std::min(kPanelWidth, std::max(windowWidth / 2, windowWidth - kMinPictureWidth));
}

Rect pictureRect(int windowWidth, int windowHeight, bool panelShown, int pictureWidth,
                 int pictureHeight) {
  return letterbox(windowWidth - panelWidth(windowWidth, panelShown), windowHeight, pictureWidth,
                   pictureHeight);
}

Size firstWindowSize(int pictureWidth, int pictureHeight, Size screen) {
  if (screen.width <= 0 || screen.height <= 0) screen = {1280, 720};
  const int roomW = std::max(1, screen.width - kPanelWidth);
  const int roomH = std::max(1, screen.height - kFrameAllowance);
  // Capped at 1, so a small picture is not enlarged. A 1920x1080 picture on a screen of that size
  // has 1520x1040 of room, shrinks to 1520x855 and opens a 1920x855 window.
  const double shrink = std::min({1.0, static_cast<double>(roomW) / std::max(1, pictureWidth),
                                  static_cast<double>(roomH) / std::max(1, pictureHeight)});
  Size s;
  const int w = std::max(1, static_cast<int>(std::lround(pictureWidth * shrink)));
  const int h = std::max(1, static_cast<int>(std::lround(pictureHeight * shrink)));
  s.width = w + kPanelWidth;
  s.height = std::max(h, std::min(kMinWindowHeight, roomH));
  return s;
}

}  // namespace zvl
