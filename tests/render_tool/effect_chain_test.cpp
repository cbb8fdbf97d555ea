// The headless host's chain of effects in-process, on the stand-in that
// inverts premultiplied colour: two render targets serve a chain of any
// length, kept frame after frame and following a resize, and the pictures
// stay right throughout.
#include <gtest/gtest.h>

#include <string>

#include "ffhost/ffhost.h"

namespace {

using namespace ffhost;

// Premultiplied, alpha varied; the colour sits within each pixel's alpha.
Image picture(int width, int height) {
  Image image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t a = static_cast<uint8_t>(255 - 40 * ((x + y) % 4));
      image.set(x, y, {static_cast<uint8_t>(a * x / width), static_cast<uint8_t>(a / 2),
                       static_cast<uint8_t>(a * y / height), a});
    }
  return image;
}

Image inverted(Image image) {
  for (size_t i = 0; i < image.pixels.size(); i += 4)
    for (size_t c = 0; c < 3; ++c) image.pixels[i + c] = image.pixels[i + 3] - image.pixels[i + c];
  return image;
}

TEST(EffectChain, TwoTargetsServeAnyLengthFrameAfterFrameAndAfterAResize) {
  std::string why;
  const std::unique_ptr<GlContext> context = GlContext::create(&why);
  ASSERT_TRUE(context) << why;
  EffectChain chain("test", "1.0");
  // Three inversions: the picture comes out inverted once.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(chain.append(ZV_RENDER_FAKE_INVERT, &why)) << why;
  const GlObjectCounts before = countGlObjects();

  struct Step {
    int width, height;
    bool resize;  // FF_RESIZE instead of fresh instances
  };
  const Step steps[] = {{8, 6, false}, {5, 3, true}, {8, 6, false}};
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.width) + "x" + std::to_string(step.height) +
                 (step.resize ? " by resizing" : " by instantiating"));
    int failed = 99;
    ASSERT_TRUE(step.resize ? chain.resize(step.width, step.height, &failed)
                            : chain.instantiate(step.width, step.height, &failed))
        << "failed at " << failed;
    const Image input = picture(step.width, step.height);
    const InputTexture texture = InputTexture::fromImage(input);
    uint32_t output = 0;
    for (int frame = 0; frame < 3; ++frame) {
      chain.setTime(frame / 30.0, 120.0);
      ASSERT_TRUE(chain.process(&texture.record(), &failed)) << "failed at " << failed;
      if (frame == 0) output = chain.output().texture();
      EXPECT_EQ(chain.output().texture(), output) << "frame " << frame;
      const Image got = chain.output().read(), expected = inverted(input);
      const ImageDifference d = compareImages(got, expected);
      EXPECT_EQ(d.maxDifference, 0) << "frame " << frame << ": " << d.describe(got, expected);
    }
    EXPECT_EQ(countGlObjects().framebuffers - before.framebuffers, 2);
  }
  chain.release();
  EXPECT_TRUE(chain.plugin(0).takeViolations().empty());
}

}  // namespace
