// Frames through plugMain as a host renders them: host time, host frame buffer
// and viewport, the context contract checked after every call.
#include <ostream>
#include <string>
#include <vector>

#include "e2e_host.h"

namespace {

using namespace ffhost;

constexpr float kRenderScaleAuto = 0.0f;
constexpr float kRenderScaleFull = 1.0f;
constexpr float kRenderScale75 = 2.0f;
constexpr float kRenderScale50 = 3.0f;
constexpr Rgba8 kSentinel{10, 200, 30, 255};

// Renders `frames` frames at 60 per second from `firstFrame`; every call must
// succeed and leave the context clean.
void renderFrames(Instance& instance, const InputTexture& input, const Framebuffer& target,
                  ffgl::Viewport viewport, int frames, int firstFrame = 0) {
  for (int f = firstFrame; f < firstFrame + frames; ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    ASSERT_EQ(instance.setTime(f / 60.0), ffgl::kSuccess);
    ASSERT_EQ(instance.setBeatInfo(120.0f, (f % 30) / 30.0f), ffgl::kSuccess);
    ASSERT_EQ(instance.process(&input, target, viewport), ffgl::kSuccess);
    ASSERT_TRUE(e2e::contextClean());
  }
}

ffgl::Viewport whole(const Framebuffer& f) {
  return e2e::viewport(static_cast<uint32_t>(f.width()), static_cast<uint32_t>(f.height()));
}

struct Size {
  int w, h;
};
void PrintTo(const Size& s, std::ostream* os) { *os << s.w << "x" << s.h; }

class EveryViewportSize : public ::testing::TestWithParam<Size> {};

TEST_P(EveryViewportSize, RendersThirtyFramesCleanly) {
  E2E_REQUIRE_PLUGIN();
  const Size size = GetParam();
  const ffgl::Viewport vp = e2e::viewport(size.w, size.h);
  auto instance = e2e::plugin()->instantiate(vp);
  ASSERT_NE(instance, nullptr);
  ASSERT_TRUE(e2e::contextClean());
  const InputTexture input =
      InputTexture::fromImage(makeTestPicture(size.w, size.h, TestPattern::Detailed));
  const Framebuffer output = Framebuffer::create(size.w, size.h);
  renderFrames(*instance, input, output, vp, 30);
  EXPECT_EQ(instance->deinstantiate(), ffgl::kSuccess);
  EXPECT_TRUE(e2e::contextClean());
}

// The smallest picture, the render-size floor, odd sizes, landscape, portrait.
INSTANTIATE_TEST_SUITE_P(Frames, EveryViewportSize,
                         ::testing::Values(Size{1, 1}, Size{16, 16}, Size{97, 61},
                                           Size{320, 180}, Size{90, 160}),
                         [](const ::testing::TestParamInfo<Size>& info) {
                           return std::to_string(info.param.w) + "x" +
                                  std::to_string(info.param.h);
                         });

// Without an input picture the plug-in has nothing to draw: FF_FAIL, and the
// host's frame buffer keeps what it held, before and after good frames.
TEST(Frames, FrameWithoutInputFailsAndLeavesFrameBufferUntouched) {
  E2E_REQUIRE_PLUGIN();
  const ffgl::Viewport vp = e2e::viewport(48, 32);
  auto instance = e2e::plugin()->instantiate(vp);
  ASSERT_NE(instance, nullptr);
  const InputTexture good = InputTexture::fromImage(makeTestPicture(48, 32, TestPattern::Smooth));
  const Framebuffer output = Framebuffer::create(48, 32);

  ffgl::TextureInfo* noTexture[1] = {nullptr};
  const struct {
    const char* what;
    ffgl::ProcessOpenGLRecord record;
  } cases[] = {
      {"no input textures", {0, nullptr, output.name()}},
      {"one input, null array", {1, nullptr, output.name()}},
      {"one input, null record", {1, noTexture, output.name()}},
  };
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (round ? ", after good frames" : ", first frame"));
      output.fill(kSentinel);
      EXPECT_EQ(instance->processRecord(&c.record, output, vp), ffgl::kFail);
      EXPECT_TRUE(e2e::contextClean());
      EXPECT_TRUE(e2e::allPixels(output.read(), kSentinel));
    }
    renderFrames(*instance, good, output, vp, 2, 2 * round);
  }
  EXPECT_EQ(instance->deinstantiate(), ffgl::kSuccess);
}

// At Mix 0 the effect gives its input back. A padded texture (picture in the
// lower-left of a larger texture, the rest loud magenta) must come back pixel
// for pixel, with nothing of the padding: any error in maxUV or a half-texel
// shift shows on the one-pixel checker.
TEST(Frames, MixZeroReturnsPaddedInputOnTheDirectRoute) {
  E2E_REQUIRE_PLUGIN();
  const Image picture = makeTestPicture(120, 90, TestPattern::Detailed);
  const InputTexture input = InputTexture::fromImage(picture, 128, 128);
  ASSERT_EQ(input.record().HardwareWidth, 128u);
  const struct { const char* what; float scale; } routes[] = {
      {"Full", kRenderScaleFull},
      {"Auto (full size at this resolution)", kRenderScaleAuto},
  };
  for (const auto& route : routes) {
    SCOPED_TRACE(route.what);
    const ffgl::Viewport vp = e2e::viewport(120, 90);
    auto instance = e2e::plugin()->instantiate(vp);
    ASSERT_NE(instance, nullptr);
    e2e::setParameter(*instance, "Mix", 0.0f);
    e2e::setParameter(*instance, "Render_Scale", route.scale);
    const Framebuffer output = Framebuffer::create(120, 90, kSentinel);
    for (int f = 0; f < 4; ++f) {
      SCOPED_TRACE("frame " + std::to_string(f));
      renderFrames(*instance, input, output, vp, 1, f);
      EXPECT_TRUE(e2e::imagesMatch(output.read(), picture, 1));
    }
    EXPECT_EQ(instance->deinstantiate(), ffgl::kSuccess);
  }
}

// Through the scaled route the picture is rendered smaller and stretched back:
// a smooth picture survives within 3/255, from an exact-size texture and from
// a padded one (whose magenta padding must not bleed in at the edges); the
// one-pixel checker cannot survive, which shows the route was really taken.
TEST(Frames, SmoothInputSurvivesTheScaledRoute) {
  E2E_REQUIRE_PLUGIN();
  const int w = 240, h = 136;
  const Image smooth = makeTestPicture(w, h, TestPattern::Smooth);
  const Image detailed = makeTestPicture(w, h, TestPattern::Detailed);
  const struct { const char* what; float scale; uint32_t hardwareWidth, hardwareHeight; } routes[] = {
      {"75%", kRenderScale75, 0, 0},
      {"50%", kRenderScale50, 0, 0},
      {"75%, padded texture", kRenderScale75, 256, 144},
      {"50%, padded texture", kRenderScale50, 256, 144},
  };
  for (const auto& route : routes) {
    SCOPED_TRACE(route.what);
    const InputTexture smoothInput =
        InputTexture::fromImage(smooth, route.hardwareWidth, route.hardwareHeight);
    const InputTexture detailedInput =
        InputTexture::fromImage(detailed, route.hardwareWidth, route.hardwareHeight);
    const ffgl::Viewport vp = e2e::viewport(w, h);
    auto instance = e2e::plugin()->instantiate(vp);
    ASSERT_NE(instance, nullptr);
    e2e::setParameter(*instance, "Mix", 0.0f);
    e2e::setParameter(*instance, "Render_Scale", route.scale);
    const Framebuffer output = Framebuffer::create(w, h, kSentinel);
    renderFrames(*instance, smoothInput, output, vp, 3);
    EXPECT_TRUE(e2e::imagesMatch(output.read(), smooth, 3));
    renderFrames(*instance, detailedInput, output, vp, 3, 3);
    EXPECT_GT(compareImages(output.read(), detailed).maxDifference, 40)
        << "the checker came through unresampled";
    EXPECT_EQ(instance->deinstantiate(), ffgl::kSuccess);
  }
}

// The plug-in draws where the host's GL viewport says, inside a larger frame
// buffer, on both routes, and touches nothing outside it.
TEST(Frames, DrawsOnlyInsideTheHostViewport) {
  E2E_REQUIRE_PLUGIN();
  const int fw = 200, fh = 150;
  const ffgl::Viewport vp = e2e::viewport(120, 90, 30, 20);
  const struct { const char* what; float scale; TestPattern pattern; int tolerance; } routes[] = {
      {"direct", kRenderScaleFull, TestPattern::Detailed, 1},
      {"scaled 50%", kRenderScale50, TestPattern::Smooth, 3},
  };
  for (const auto& route : routes) {
    SCOPED_TRACE(route.what);
    const Image picture = makeTestPicture(120, 90, route.pattern);
    const InputTexture input = InputTexture::fromImage(picture);
    auto instance = e2e::plugin()->instantiate(vp);
    ASSERT_NE(instance, nullptr);
    e2e::setParameter(*instance, "Mix", 0.0f);
    e2e::setParameter(*instance, "Render_Scale", route.scale);
    const Framebuffer output = Framebuffer::create(fw, fh, kSentinel);
    renderFrames(*instance, input, output, vp, 3);

    EXPECT_TRUE(e2e::imagesMatch(output.read(30, 20, 120, 90), picture, route.tolerance));
    // The four bands around the viewport (GL coordinates, bottom-up).
    EXPECT_TRUE(e2e::allPixels(output.read(0, 0, fw, 20), kSentinel)) << "below";
    EXPECT_TRUE(e2e::allPixels(output.read(0, 110, fw, fh - 110), kSentinel)) << "above";
    EXPECT_TRUE(e2e::allPixels(output.read(0, 20, 30, 90), kSentinel)) << "left";
    EXPECT_TRUE(e2e::allPixels(output.read(150, 20, fw - 150, 90), kSentinel)) << "right";
    EXPECT_EQ(instance->deinstantiate(), ffgl::kSuccess);
  }
}

TEST(Frames, ResizeChangesTheOutputSize) {
  E2E_REQUIRE_PLUGIN();
  auto instance = e2e::plugin()->instantiate(e2e::viewport(160, 90));
  ASSERT_NE(instance, nullptr);
  e2e::setParameter(*instance, "Mix", 0.0f);
  const struct { int w, h; } sizes[] = {{160, 90}, {96, 128}, {33, 17}, {160, 90}};
  int frame = 0;
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
    const ffgl::Viewport vp = e2e::viewport(size.w, size.h);
    ASSERT_EQ(instance->resize(vp), ffgl::kSuccess);
    ASSERT_TRUE(e2e::contextClean());
    const Image picture = makeTestPicture(size.w, size.h, TestPattern::Detailed);
    const InputTexture input = InputTexture::fromImage(picture);
    const Framebuffer output = Framebuffer::create(size.w, size.h, kSentinel);
    renderFrames(*instance, input, output, vp, 3, frame);
    frame += 3;
    EXPECT_TRUE(e2e::imagesMatch(output.read(), picture, 1));
  }
  EXPECT_EQ(instance->deinstantiate(), ffgl::kSuccess);
}

// Two instances at one size share the plug-in's scaled output target: each
// still gets its own picture, one frame after the other, and the survivor
// keeps working when the other is gone.
TEST(Frames, TwoInstancesAtOneSizeKeepTheirOwnPictures) {
  E2E_REQUIRE_PLUGIN();
  const int w = 160, h = 90;
  const ffgl::Viewport vp = e2e::viewport(w, h);
  const Image pictureA = makeTestPicture(w, h, TestPattern::Smooth);
  Image pictureB = pictureA;  // the same smooth picture, colour channels swapped
  for (size_t i = 0; i < pictureB.pixels.size(); i += 4)
    std::swap(pictureB.pixels[i], pictureB.pixels[i + 2]);
  const InputTexture inputA = InputTexture::fromImage(pictureA);
  const InputTexture inputB = InputTexture::fromImage(pictureB);
  const Framebuffer outputA = Framebuffer::create(w, h);
  const Framebuffer outputB = Framebuffer::create(w, h);

  auto a = e2e::plugin()->instantiate(vp);
  auto b = e2e::plugin()->instantiate(vp);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  for (Instance* instance : {a.get(), b.get()}) {
    e2e::setParameter(*instance, "Mix", 0.0f);
    e2e::setParameter(*instance, "Render_Scale", kRenderScale50);
  }
  for (int f = 0; f < 4; ++f) {
    renderFrames(*a, inputA, outputA, vp, 1, f);
    renderFrames(*b, inputB, outputB, vp, 1, f);
  }
  EXPECT_TRUE(e2e::imagesMatch(outputA.read(), pictureA, 3)) << "instance A";
  EXPECT_TRUE(e2e::imagesMatch(outputB.read(), pictureB, 3)) << "instance B";

  EXPECT_EQ(a->deinstantiate(), ffgl::kSuccess);
  outputB.fill(kSentinel);
  renderFrames(*b, inputB, outputB, vp, 2, 4);
  EXPECT_TRUE(e2e::imagesMatch(outputB.read(), pictureB, 3)) << "instance B alone";
  EXPECT_EQ(b->deinstantiate(), ffgl::kSuccess);
  EXPECT_TRUE(e2e::contextClean());
}

// Sharing, seen from outside: a second instance rendering at the first one's
// render size needs exactly one frame buffer less than one rendering at
// another size (everything else it makes is the same in number).
TEST(Frames, SecondInstanceAtTheSameRenderSizeReusesTheScaledTarget) {
  E2E_REQUIRE_PLUGIN();
  const ffgl::Viewport vp = e2e::viewport(160, 90);
  const InputTexture input = InputTexture::fromImage(makeTestPicture(160, 90, TestPattern::Smooth));
  const Framebuffer sameSize = Framebuffer::create(160, 90);
  const Framebuffer otherSize = Framebuffer::create(128, 96);

  auto first = e2e::plugin()->instantiate(vp);
  ASSERT_NE(first, nullptr);
  e2e::setParameter(*first, "Render_Scale", kRenderScale50);
  renderFrames(*first, input, sameSize, vp, 2);

  auto framebuffersAdded = [&](const Framebuffer& target) {
    const int before = countGlObjects().framebuffers;
    auto second = e2e::plugin()->instantiate(vp);
    EXPECT_NE(second, nullptr);
    if (!second) return -1;
    e2e::setParameter(*second, "Render_Scale", kRenderScale50);
    renderFrames(*second, input, target, whole(target), 2);
    const int added = countGlObjects().framebuffers - before;
    EXPECT_EQ(second->deinstantiate(), ffgl::kSuccess);
    return added;
  };
  const int addedAtSameSize = framebuffersAdded(sameSize);
  const int addedAtOtherSize = framebuffersAdded(otherSize);
  EXPECT_EQ(addedAtSameSize + 1, addedAtOtherSize);
  EXPECT_EQ(first->deinstantiate(), ffgl::kSuccess);
  EXPECT_TRUE(e2e::contextClean());
}

}  // namespace
