// The window's layout as arithmetic: the first window size for pictures of
// every shape on screens of a few sizes, and the picture's place beside the
// panel as the window changes.
#include <gtest/gtest.h>

#include "layout.h"

namespace {

using zvl::Rect;
using zvl::Size;

TEST(LiveLayout, FirstWindowHoldsThePictureAndThePanelWithinTheScreen) {
  struct Case {
    const char* name;
    int pictureW, pictureH;
    Size screen;
    Size window;
  };
  // The expected width is the picture's plus 400 for the panel, and the height is the picture's
  // but at least 600 where the screen allows. When the width runs out, the picture shrinks: 1600 -
  // 400 leaves 1200, and 1200 x 1080 / 1920 = 675.
  const Case cases[] = {
      {"wide, room to spare", 640, 360, {1600, 900}, {1040, 600}},
      {"square", 512, 512, {1600, 900}, {912, 600}},
      // 860 = 900 less the title bar's 40; 1080 x 860 / 1920 = 483.75.
      {"portrait", 1080, 1920, {1600, 900}, {884, 860}},
      {"1080p on a 1600x900 screen", 1920, 1080, {1600, 900}, {1600, 675}},
      {"tall enough already", 800, 700, {1600, 900}, {1200, 700}},
      {"a small screen: no taller than it", 320, 180, {1024, 500}, {720, 460}},
      {"screen unknown: 1280x720", 1080, 1920, {0, 0}, {783, 680}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Size s = zvl::firstWindowSize(c.pictureW, c.pictureH, c.screen);
    EXPECT_EQ(s.width, c.window.width);
    EXPECT_EQ(s.height, c.window.height);
    // A zero screen means unknown, so the bounds are checked against the 1280x720 fallback;
    // against the raw zeros they would fail.
    const Size screen = c.screen.width > 0 ? c.screen : Size{1280, 720};
    EXPECT_LE(s.width, screen.width);
    EXPECT_LE(s.height, screen.height);
  }
}

TEST(LiveLayout, PictureStaysLeftOfThePanel) {
  struct Case {
    const char* name;
    int windowW, windowH;
    bool panel;
    Rect picture;  // GL's rows, from the bottom
    int panelWidth;
  };
  // In each row the picture fills the width the panel leaves, so x is 0 and the spare height is
  // split above and below, rounding down: 1280 - 400 = 880, 880 x 360 / 640 = 495, (720 - 495) / 2
  // = 112.
  const Case cases[] = {
      {"the first window", 1040, 600, true, {0, 120, 640, 360}, 400},
      {"panel hidden: the whole window", 1040, 600, false, {0, 7, 1040, 585}, 0},
      {"wider: centred left of the panel", 1280, 720, true, {0, 112, 880, 495}, 400},
      {"narrow: the picture keeps its 160", 333, 777, true, {0, 343, 160, 90}, 173},
      {"narrower: half for the panel", 240, 300, true, {0, 116, 120, 68}, 120},
      {"a window just the picture and the panel", 720, 600, true, {0, 210, 320, 180}, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Rect r = zvl::pictureRect(c.windowW, c.windowH, c.panel, 640, 360);
    EXPECT_EQ(r, c.picture) << r.x << "," << r.y << " " << r.width << "x" << r.height;
    const int panel = zvl::panelWidth(c.windowW, c.panel);
    EXPECT_EQ(panel, c.panelWidth);
    // Touching is allowed, overlapping is not: 0 + 640 equals 1040 - 400.
    EXPECT_LE(r.x + r.width, c.windowW - panel);
  }
  // A window with no area gives an empty rectangle, even with the panel asked for.
  EXPECT_EQ(zvl::pictureRect(0, 0, true, 640, 360), Rect());
}

}  // namespace
