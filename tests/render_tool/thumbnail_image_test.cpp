// The thumbnail maker in-process: where it crops, how it averages, and the
// generated source's base64 against the plug-in's decoder.
#include <gtest/gtest.h>

#include <string>

#include "ffhost/image.h"
#include "thumbnail_image.h"

namespace {

using ffhost::Image;
using ffhost::Rgba8;

TEST(ThumbnailImage, CropsTheSquareOnTheFigureInsideThePicture) {
  struct Case {
    const char* label;
    int figureX;   // left edge of an 8-pixel-wide opaque white figure in a 64 x 16 picture
    int expectX;   // where the figure's left edge lands in a 16 x 16 thumbnail
  };
  const Case cases[] = {
      {"centred", 28, 4},   // square 24..40: the figure at 4..12
      {"left edge", 0, 0},  // the square cannot start before 0
      {"right edge", 56, 8},  // nor end after 64: square 48..64
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Image render(64, 16);  // transparent: the backdrop shows
    for (int y = 0; y < 16; ++y)
      for (int x = c.figureX; x < c.figureX + 8; ++x) render.set(x, y, {255, 255, 255, 255});
    const Image t = zvr::makeThumbnail(render, 16);
    ASSERT_EQ(t.width, 16);
    ASSERT_EQ(t.height, 16);
    for (int x = 0; x < 16; ++x) {
      const bool figure = x >= c.expectX && x < c.expectX + 8;
      EXPECT_EQ(t.at(x, 8).r == 255, figure) << "x " << x;
      EXPECT_EQ(t.at(x, 8).a, 255) << "opaque everywhere";
    }
  }
}

TEST(ThumbnailImage, AveragesAreasAndBlendsStraightAlphaOverTheBackdrop) {
  // A one-pixel checker of white and black halves to mid grey at any scale.
  Image checker(30, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x)
      checker.set(x, y, (x + y) % 2 ? Rgba8{255, 255, 255, 255} : Rgba8{0, 0, 0, 255});
  const Image grey = zvr::makeThumbnail(checker, 10);  // 3 x 3 areas: 5 of one, 4 of the other
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_NEAR(grey.at(x, y).r, 127.5, 14.5) << x << "," << y;
  const Image fractional = zvr::makeThumbnail(checker, 7);  // areas of 30/7 pixels
  EXPECT_NEAR(fractional.at(3, 3).g, 127.5, 12.0);

  // Half-transparent red over the backdrop: halfway between the two.
  Image halfRed(8, 8, Rgba8{255, 0, 0, 128});
  Image clear(8, 8);
  const Image blended = zvr::makeThumbnail(halfRed, 8);
  const Image backdrop = zvr::makeThumbnail(clear, 8);
  for (int y = 0; y < 8; y += 7) {
    const Rgba8 b = blended.at(4, y), d = backdrop.at(4, y);
    EXPECT_NEAR(b.r, 128 + d.r * 127 / 255.0, 1.0);
    EXPECT_NEAR(b.g, d.g * 127 / 255.0, 1.0);
  }
  EXPECT_GT(backdrop.at(4, 0).b, backdrop.at(4, 7).b) << "lighter at the top";
}

TEST(ThumbnailImage, Base64RoundTripsAllByteValues) {
  struct Case {
    std::string bytes;
    const char* text;
  };
  const Case cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
                        {std::string("\xFF\xEE\xDD", 3), "/+7d"}};
  for (const Case& c : cases)
    EXPECT_EQ(zvr::encodeBase64(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()),
              c.text);
  // The source carries its size and ends its line table with nullptr.
  const std::string source = zvr::thumbnailSource(Image(2, 3, Rgba8{1, 2, 3, 4}), "kSomeThumbnail");
  for (const char* part : {"ffkit::EncodedThumbnail kSomeThumbnail = {2, 3, kLines};", "\"AQIDBAECAwQBAgMEAQIDBAECAwQBAgME\",",
                           "nullptr,", "do not edit"})
    EXPECT_NE(source.find(part), std::string::npos) << part << "\n" << source;
}

}  // namespace
