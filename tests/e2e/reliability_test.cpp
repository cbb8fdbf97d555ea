// Faults a long show can meet: inputs the host has already deleted, hosts that
// send straight alpha, viewports of any shape, and residue that must fade.
#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "e2e_host.h"

namespace {

using namespace ffhost;

constexpr Rgba8 kSentinel{10, 200, 30, 255};

// A texture name that is not a live texture is no usable input: FF_FAIL, the
// host's frame buffer untouched, no GL error left behind, and the instance
// renders normally afterwards.
TEST(Reliability, InputNameThatIsNoLiveTextureFails) {
  E2E_REQUIRE_PLUGIN();
  const ffgl::Viewport vp = e2e::viewport(48, 32);
  auto instance = e2e::plugin()->instantiate(vp);
  ASSERT_NE(instance, nullptr);
  const InputTexture good = InputTexture::fromImage(makeTestPicture(48, 32, TestPattern::Smooth));
  const Framebuffer output = Framebuffer::create(48, 32);

  GLuint deleted = 0;
  glGenTextures(1, &deleted);
  glBindTexture(GL_TEXTURE_2D, deleted);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 48, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDeleteTextures(1, &deleted);
  GLuint generatedOnly = 0;  // a name never bound is not yet a texture
  glGenTextures(1, &generatedOnly);
  const GLuint neverMade = 0x7FFFFF00u;

  const struct {
    const char* what;
    GLuint name;
  } cases[] = {
      {"deleted texture", deleted},
      {"name generated but never bound", generatedOnly},
      {"name never generated", neverMade},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(glIsTexture(c.name), GL_TRUE);
    ffgl::TextureInfo record{48, 32, 48, 32, c.name};
    ffgl::TextureInfo* inputs[1] = {&record};
    const ffgl::ProcessOpenGLRecord frame{1, inputs, output.name()};
    output.fill(kSentinel);
    EXPECT_EQ(instance->processRecord(&frame, output, vp), ffgl::kFail);
    EXPECT_TRUE(e2e::contextClean());
    EXPECT_TRUE(e2e::allPixels(output.read(), kSentinel));
    ASSERT_EQ(instance->process(&good, output, vp), ffgl::kSuccess);
    EXPECT_TRUE(e2e::contextClean());
  }
  glDeleteTextures(1, &generatedOnly);
  EXPECT_EQ(instance->deinstantiate(), ffgl::kSuccess);
}

// A host that sends straight alpha (rgb above alpha) must still get a valid
// premultiplied picture back, with the motion reveal on or off, wherever the
// picture moves or stands still.
TEST(Reliability, StraightAlphaInputGivesValidPremultipliedOutput) {
  E2E_REQUIRE_PLUGIN();
  constexpr int kW = 64, kH = 48;
  // (0.90, 0.60, 0.30) at alpha 0.25, plus a moving opaque block so both the
  // still and the revealed parts are seen.
  auto picture = [&](int frame) {
    Image image(kW, kH, Rgba8{230, 153, 77, 64});
    const int x0 = 4 + 3 * frame;
    for (int y = 10; y < 30; ++y)
      for (int x = x0; x < std::min(kW, x0 + 12); ++x) image.set(x, y, Rgba8{200, 100, 50, 255});
    return image;
  };
  for (float motionMode : {0.f, 1.f}) {
    for (float motion : {1.f, 0.5f}) {
      SCOPED_TRACE("Motion_Mode " + std::to_string(motionMode) + ", Motion " +
                   std::to_string(motion));
      const ffgl::Viewport vp = e2e::viewport(kW, kH);
      auto instance = e2e::plugin()->instantiate(vp);
      ASSERT_NE(instance, nullptr);
      e2e::setParameter(*instance, "Motion_Mode", motionMode);
      e2e::setParameter(*instance, "Motion", motion);
      const Framebuffer output = Framebuffer::create(kW, kH);
      for (int f = 0; f < 8; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const InputTexture input = InputTexture::fromImage(picture(f));
        ASSERT_EQ(instance->setTime(f / 60.0), ffgl::kSuccess);
        ASSERT_EQ(instance->process(&input, output, vp), ffgl::kSuccess);
        ASSERT_TRUE(e2e::contextClean());
        ASSERT_TRUE(e2e::validPremultiplied(output.read()));
      }
      EXPECT_EQ(instance->deinstantiate(), ffgl::kSuccess);
    }
  }
}

// Viewports far taller than wide (LED strips, narrow host panels) render, with
// the picture in them, like any other.
TEST(Reliability, TallNarrowViewportsRender) {
  E2E_REQUIRE_PLUGIN();
  const struct {
    int w, h;
  } sizes[] = {{12, 217}, {10, 1000}, {2, 4000}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h));
    const ffgl::Viewport vp = e2e::viewport(s.w, s.h);
    auto instance = e2e::plugin()->instantiate(vp);
    ASSERT_NE(instance, nullptr);
    e2e::setParameter(*instance, "Mix", 0.f);  // the input must come back as it went in
    const Image picture = makeTestPicture(s.w, s.h, TestPattern::Smooth);
    const InputTexture input = InputTexture::fromImage(picture);
    const Framebuffer output = Framebuffer::create(s.w, s.h, kSentinel);
    for (int f = 0; f < 3; ++f) {
      ASSERT_EQ(instance->setTime(f / 60.0), ffgl::kSuccess);
      ASSERT_EQ(instance->process(&input, output, vp), ffgl::kSuccess);
      ASSERT_TRUE(e2e::contextClean());
    }
    EXPECT_TRUE(e2e::imagesMatch(output.read(), picture, 2));
    EXPECT_EQ(instance->deinstantiate(), ffgl::kSuccess);
  }
}

// A figure with soft matte edges walks out of the picture. Within one second
// of host time (60 frames at 60 per second) after it has gone, the output is
// exactly the output for an empty input: no faint trail stays behind.
TEST(Reliability, FigureThatWalksOutLeavesNoGhost) {
  E2E_REQUIRE_PLUGIN();
  constexpr int kW = 320, kH = 180, kStep = 8;
  auto walker = [&](int left) {
    Image image(kW, kH);
    // An opaque body whose matte falls off over 6 pixels on each side, as a keyer gives.
    for (int x = left - 6; x < left + 46; ++x) {
      if (x < 0 || x >= kW) continue;
      const int inside = std::min(x - (left - 6), left + 45 - x);
      const double a = std::min(1.0, (inside + 0.5) / 6.5);
      const auto pm = [&](double v) { return static_cast<uint8_t>(std::lround(v * a * 255)); };
      for (int y = 30; y < 150; ++y) image.set(x, y, Rgba8{pm(0.8), pm(0.4), pm(0.2), pm(1.0)});
    }
    return image;
  };
  const ffgl::Viewport vp = e2e::viewport(kW, kH);
  auto walking = e2e::plugin()->instantiate(vp);
  auto reference = e2e::plugin()->instantiate(vp);
  ASSERT_NE(walking, nullptr);
  ASSERT_NE(reference, nullptr);
  const Framebuffer output = Framebuffer::create(kW, kH);
  const Framebuffer emptyOutput = Framebuffer::create(kW, kH);
  const InputTexture empty = InputTexture::fromImage(Image(kW, kH));

  int frame = 0;
  bool figureShown = false;
  for (int left = 120; left < kW + 8; left += kStep, ++frame) {
    const InputTexture input = InputTexture::fromImage(walker(left));
    ASSERT_EQ(walking->setTime(frame / 60.0), ffgl::kSuccess);
    ASSERT_EQ(walking->process(&input, output, vp), ffgl::kSuccess);
    if (frame == 0) {
      const Image first = output.read();
      for (int i = 0; i < kW * kH && !figureShown; ++i) figureShown = first.pixels[i * 4 + 3] > 0;
    }
  }
  ASSERT_TRUE(figureShown) << "the walker never showed, so its absence proves nothing";
  for (int f = 0; f < 4; ++f) {
    ASSERT_EQ(reference->setTime(f / 60.0), ffgl::kSuccess);
    ASSERT_EQ(reference->process(&empty, emptyOutput, vp), ffgl::kSuccess);
  }
  const Image expected = emptyOutput.read();

  int settled = -1;
  for (int f = 0; f < 60; ++f, ++frame) {
    ASSERT_EQ(walking->setTime(frame / 60.0), ffgl::kSuccess);
    ASSERT_EQ(walking->process(&empty, output, vp), ffgl::kSuccess);
    const bool same = compareImages(output.read(), expected).maxDifference == 0;
    if (same && settled < 0) settled = f;
    if (!same) settled = -1;  // must stay settled once reached
  }
  EXPECT_GE(settled, 0) << "still differs after one second: "
                        << compareImages(output.read(), expected).describe(output.read(), expected);
  EXPECT_TRUE(e2e::contextClean());
  EXPECT_EQ(walking->deinstantiate(), ffgl::kSuccess);
  EXPECT_EQ(reference->deinstantiate(), ffgl::kSuccess);
}

}  // namespace
