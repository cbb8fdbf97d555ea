// "Person (built-in)" through plugMain as a host calls it: on an opaque clip
// the built-in network cuts the person out, and the effect then looks as it
// does on the same clip with its own matte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e_host.h"
#include "render/sample_figure.h"
#include "support/sample_pose.h"

namespace {

using ffhost::Framebuffer;
using ffhost::Image;
using ffhost::InputTexture;
namespace ffgl = ffhost::ffgl;

constexpr int kW = 320, kH = 180;
constexpr int kWarmFrames = 6;

zv::sample::FigureClip clip() {
  zv::sample::FigureClip c;
  c.width = kW;
  c.height = kH;
  return c;
}

Image imageOf(zv::sample::Picture p) {
  Image image;
  image.width = p.width;
  image.height = p.height;
  image.pixels = std::move(p.rgba);
  return image;
}

// Backdrops the figure is stood on, rows top first, opaque.
using Backdrop = Image (*)();

Image flatGrey() { return Image(kW, kH, ffhost::Rgba8{128, 128, 128, 255}); }

Image gradient() { return imageOf(zv::sample::renderBackdrop(clip())); }

// The wallpaper of the tests' pictures. The network is easily distracted by
// texture behind this drawn figure: at two and a half times this contrast it
// loses the figure in most frames, and behind a bookshelf of bright spines
// almost entirely (the float reference of the network does the same; the
// model is made for photographs of people).
Image busyTexture() { return zvtest::wallpaper(kW, kH); }

// Renders `picture` as frames 0..frames-1 and returns the last output.
Image render(ffhost::Instance& instance, const Image& picture, int frames) {
  const InputTexture input = InputTexture::fromImage(picture);
  const Framebuffer output = Framebuffer::create(kW, kH);
  for (int f = 0; f < frames; ++f) {
    EXPECT_EQ(instance.setTime(f / 60.0), ffgl::kSuccess);
    EXPECT_EQ(instance.process(&input, output), ffgl::kSuccess);
    EXPECT_TRUE(e2e::contextClean());
  }
  return output.read();
}

// With a dry mix the output is the frame input the stages saw: under "Person
// (built-in)" the cut-out, whose alpha is the person matte. Its coverage
// agrees with the sample's own matte: IoU 0.91-0.94 measured on the plain
// backdrops, 0.78-0.80 on the wallpaper.
TEST(PersonMaskSource, FindsTheFigureOnAnyBackdrop) {
  E2E_REQUIRE_PLUGIN();
  const struct {
    const char* name;
    Backdrop backdrop;
    double leastIou;
  } backdrops[] = {{"flat grey", flatGrey, 0.85},
                   {"gradient", gradient, 0.85},
                   {"busy texture", busyTexture, 0.7}};
  for (const auto& b : backdrops) {
    for (int frame : {0, 20, 37}) {
      SCOPED_TRACE(std::string(b.name) + ", frame " + std::to_string(frame));
      auto instance = e2e::plugin()->instantiate(e2e::viewport(kW, kH));
      ASSERT_NE(instance, nullptr);
      e2e::setParameter(*instance, "Mask_Source", 2.f);
      e2e::setParameter(*instance, "Mix", 0.f);
      const Image out = render(*instance, zvtest::standOn(clip(), frame, b.backdrop()), 2);
      EXPECT_EQ(instance->deinstantiate(), ffgl::kSuccess);
      EXPECT_TRUE(e2e::validPremultiplied(out));
      const zv::sample::Picture matte = zv::sample::renderFigure(clip(), frame);
      int both = 0, either = 0;
      for (int i = 0; i < kW * kH; ++i) {
        const bool person = out.pixels[static_cast<std::size_t>(i) * 4 + 3] > 127;
        const bool figure = matte.rgba[static_cast<std::size_t>(i) * 4 + 3] > 127;
        both += person && figure;
        either += person || figure;
      }
      ASSERT_GT(either, 0);
      const double iou = double(both) / double(either);
      EXPECT_GE(iou, b.leastIou);
      std::printf("[ %s, frame %d ] IoU with the sample's matte: %.3f\n", b.name, frame, iou);
    }
  }
}

// The built-in source keeps the matte to the person as Zarvo Alpha does: a
// figure too small to be a person, apart from the person, leaves the cut-out
// (Mix 0) clear; the person stays.
TEST(PersonMaskSource, DropsASmallFigureApartFromThePerson) {
  E2E_REQUIRE_PLUGIN();
  const int frame = 20;
  Image input = zvtest::standOn(clip(), frame, flatGrey());
  zv::sample::FigureClip smallClip;
  smallClip.width = 64;
  smallClip.height = 36;
  const int left = kW - smallClip.width - 4, top = 4;
  const Image small = zvtest::standOn(smallClip, frame,
                                      Image(smallClip.width, smallClip.height,
                                            ffhost::Rgba8{128, 128, 128, 255}));
  for (int y = 0; y < small.height; ++y)
    for (int x = 0; x < small.width; ++x) input.set(left + x, top + y, small.at(x, y));
  auto instance = e2e::plugin()->instantiate(e2e::viewport(kW, kH));
  ASSERT_NE(instance, nullptr);
  e2e::setParameter(*instance, "Mask_Source", 2.f);
  e2e::setParameter(*instance, "Mix", 0.f);
  const Image out = render(*instance, input, 2);
  EXPECT_EQ(instance->deinstantiate(), ffgl::kSuccess);
  int strongest = 0;
  for (int y = top; y < top + small.height; ++y)
    for (int x = left; x < left + small.width; ++x)
      strongest = std::max<int>(strongest, out.pixels[size_t(y * kW + x) * 4 + 3]);
  std::printf("[ small figure ] strongest alpha there: %d of 255\n", strongest);
  EXPECT_EQ(strongest, 0);
  const zv::sample::Picture matte = zv::sample::renderFigure(clip(), frame);
  int both = 0, either = 0;
  for (int i = 0; i < kW * kH; ++i) {
    const bool person = out.pixels[size_t(i) * 4 + 3] > 127, figure = matte.rgba[size_t(i) * 4 + 3] > 127;
    both += person && figure;
    either += person || figure;
  }
  EXPECT_GE(double(both) / double(std::max(either, 1)), 0.85) << "the person stays";
}

// The whole effect at its defaults: "Person (built-in)" on the opaque sample
// against "Alpha" on the matted sample. The two differ only where the
// network's matte differs from the true one (and, outside the figure, by the
// backdrop the matted clip does not have), so most of the picture agrees.
TEST(PersonMaskSource, LooksLikeTheMattedClipUnderAlpha) {
  E2E_REQUIRE_PLUGIN();
  const int frame = 20;
  auto person = e2e::plugin()->instantiate(e2e::viewport(kW, kH));
  auto alpha = e2e::plugin()->instantiate(e2e::viewport(kW, kH));
  ASSERT_NE(person, nullptr);
  ASSERT_NE(alpha, nullptr);
  e2e::setParameter(*person, "Mask_Source", 2.f);
  const Image opaque = imageOf(zv::sample::renderFigureOpaque(clip(), frame));
  const Image matted = imageOf(zv::sample::renderFigurePremultiplied(clip(), frame));
  const Image a = render(*person, opaque, kWarmFrames);
  const Image b = render(*alpha, matted, kWarmFrames);
  EXPECT_EQ(person->deinstantiate(), ffgl::kSuccess);
  EXPECT_EQ(alpha->deinstantiate(), ffgl::kSuccess);

  double sum = 0.0;
  int far = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    const int d = std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    sum += d;
    far += d > 32;
  }
  const double mean = sum / double(a.pixels.size());
  const double farShare = double(far) / double(a.pixels.size());
  std::printf("[ person vs alpha ] mean channel difference %.2f of 255; %.2f%% of values off by "
              "more than 32\n", mean, 100.0 * farShare);
  EXPECT_LT(mean, 6.0);
  EXPECT_LT(farShare, 0.05);
}

}  // namespace

// ---- the same pictures on every platform ----

namespace zvref {
extern const std::uint8_t kPersonReferencePng[];
extern const std::size_t kPersonReferencePng_size;
}  // namespace zvref

namespace {

// The opaque sample at 160x90, frame 10, after six frames of warm-up: the cut-out
// (Mix 0) on the left and the effect at its defaults on the right. The
// reference was rendered by the Linux build; the Windows build, under wine,
// must give the same picture. ZV_WRITE_PERSON_REFERENCE=path writes this
// platform's picture there instead of comparing (to renew the reference after
// a change of the effect's look).
TEST(PersonMaskSource, SamePicturesAsTheLinuxBuild) {
  E2E_REQUIRE_PLUGIN();
  constexpr int w = 160, h = 90;
  zv::sample::FigureClip small;
  small.width = w;
  small.height = h;
  const Image input = imageOf(zv::sample::renderFigureOpaque(small, 10));
  Image both(2 * w, h);
  for (int side = 0; side < 2; ++side) {
    auto instance = e2e::plugin()->instantiate(e2e::viewport(w, h));
    ASSERT_NE(instance, nullptr);
    e2e::setParameter(*instance, "Mask_Source", 2.f);
    if (side == 0) e2e::setParameter(*instance, "Mix", 0.f);
    const InputTexture texture = InputTexture::fromImage(input);
    const Framebuffer output = Framebuffer::create(w, h);
    for (int f = 0; f < 6; ++f) {
      ASSERT_EQ(instance->setTime(f / 60.0), ffgl::kSuccess);
      ASSERT_EQ(instance->process(&texture, output), ffgl::kSuccess);
    }
    const Image out = output.read();
    EXPECT_EQ(instance->deinstantiate(), ffgl::kSuccess);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) both.set(side * w + x, y, out.at(x, y));
  }
  if (const char* path = std::getenv("ZV_WRITE_PERSON_REFERENCE")) {
    ASSERT_TRUE(ffhost::writePng(path, both));
    GTEST_SKIP() << "wrote " << path;
  }
  std::string error;
  const Image reference =
      ffhost::decodeImage(zvref::kPersonReferencePng, zvref::kPersonReferencePng_size, &error);
  ASSERT_FALSE(reference.empty()) << error;
  // Both builds run the same shaders on the same kind of driver; the
  // compilers' float arithmetic on the CPU side (weights, uniforms) may round
  // differently in the last bit.
  EXPECT_TRUE(e2e::imagesMatch(both, reference, 2));
}

}  // namespace
