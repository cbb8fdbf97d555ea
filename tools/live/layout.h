#pragma once
// Where the picture and the panel go in the window: the panel docks at the
// right, full height, and the picture is letterboxed into what is left of the
// window, so the panel never covers it. No GL, no window: plain arithmetic.

namespace zvl {

// A rectangle in the window's pixels, GL's rows (from the bottom).
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height;
  }
  bool operator!=(const Rect& o) const { return !(*this == o); }
};

struct Size {
  int width = 0, height = 0;
};

// The panel's width when the window is wide enough for the picture beside it.
constexpr int kPanelWidth = 400;
// A panel shorter than this shows only the first few parameters; the window
// is at least this tall (the screen allowing), the picture centred in it.
constexpr int kMinWindowHeight = 600;
// What a window manager's title bar and frame take from the screen's height.
constexpr int kFrameAllowance = 40;

// The largest rectangle of the picture's shape centred in the window.
Rect letterbox(int windowWidth, int windowHeight, int pictureWidth, int pictureHeight);

// The narrowest picture the panel leaves room for, in a window wide enough.
constexpr int kMinPictureWidth = 160;

// The panel's width in a window `windowWidth` wide: kPanelWidth where that
// leaves kMinPictureWidth for the picture, less in a narrower window, never
// under half of it; 0 when hidden.
int panelWidth(int windowWidth, bool shown);

// The picture's rectangle: letterboxed into the window left of the panel.
Rect pictureRect(int windowWidth, int windowHeight, bool panelShown, int pictureWidth,
                 int pictureHeight);

// The window's first size: the picture's own, shrunk to fit the screen
// (`screen`; 0x0 when unknown, taken as 1280x720) beside the panel, plus the
// panel, and at least kMinWindowHeight tall where the screen has room.
Size firstWindowSize(int pictureWidth, int pictureHeight, Size screen);

}  // namespace zvl
