// "Zarvo Alpha" through plugMain as a host calls it: alone, and before
// "Zarvo Veldra" in a chain, where it must give the same pictures as
// Veldra's own "Person (built-in)" mask source.
#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "e2e_host.h"
#include "render/sample_figure.h"
#include "support/sample_pose.h"

namespace {

using namespace ffhost;

constexpr int kW = 320, kH = 180;

zv::sample::FigureClip clip(int w = kW, int h = kH) {
  zv::sample::FigureClip c;
  c.width = w;
  c.height = h;
  return c;
}

struct Setting {
  const char* name;
  float value;
};

std::unique_ptr<Instance> alphaInstance(int w, int h, const std::vector<Setting>& settings = {}) {
  auto instance = e2e::alphaPlugin()->instantiate(
      e2e::viewport(static_cast<uint32_t>(w), static_cast<uint32_t>(h)));
  if (!instance) return nullptr;
  for (const Setting& s : settings) {
    const int index = e2e::alphaPlugin()->findParameter(s.name);
    EXPECT_GE(index, 0) << s.name;
    if (index >= 0) {
      EXPECT_EQ(instance->setParameter(static_cast<uint32_t>(index), s.value), ffgl::kSuccess)
          << s.name;
    }
  }
  return instance;
}

// Frames 0..pictures.size()-1, one picture each; the last output.
Image renderAlpha(Instance& instance, const std::vector<Image>& pictures) {
  const Framebuffer output = Framebuffer::create(pictures.front().width, pictures.front().height);
  for (size_t f = 0; f < pictures.size(); ++f) {
    const InputTexture input = InputTexture::fromImage(pictures[f]);
    EXPECT_EQ(instance.setTime(double(f) / 60.0), ffgl::kSuccess);
    EXPECT_EQ(instance.process(&input, output), ffgl::kSuccess);
    EXPECT_TRUE(e2e::alphaContextClean());
  }
  return output.read();
}

Image renderAlpha(const Image& picture, const std::vector<Setting>& settings = {}) {
  auto instance = alphaInstance(picture.width, picture.height, settings);
  EXPECT_NE(instance, nullptr);
  if (!instance) return Image();
  const Image out = renderAlpha(*instance, {picture});
  EXPECT_EQ(instance->deinstantiate(), ffgl::kSuccess);
  return out;
}

int alphaAt(const Image& image, size_t pixel) { return image.pixels[pixel * 4 + 3]; }

// Intersection over union of two mattes, each cut at half coverage.
double iou(const Image& a, const std::vector<uint8_t>& bRgba) {
  int both = 0, either = 0;
  for (size_t i = 0; i < a.pixels.size() / 4; ++i) {
    const bool x = alphaAt(a, i) > 127, y = bRgba[i * 4 + 3] > 127;
    both += x && y;
    either += x || y;
  }
  return either > 0 ? double(both) / double(either) : 0.0;
}

double coverage(const Image& image) {
  double sum = 0.0;
  for (size_t i = 0; i < image.pixels.size() / 4; ++i) sum += alphaAt(image, i);
  return sum / (255.0 * double(image.pixels.size() / 4));
}

Image flatGrey() { return Image(kW, kH, Rgba8{128, 128, 128, 255}); }
Image warmFlat() { return Image(kW, kH, Rgba8{180, 150, 120, 255}); }
Image generatedBackdrop() {
  zv::sample::Picture p = zv::sample::renderBackdrop(clip());
  Image image;
  image.width = p.width;
  image.height = p.height;
  image.pixels = std::move(p.rgba);
  return image;
}

TEST(ZarvoAlpha, TellsHostsWhatItIs) {
  E2E_REQUIRE_ALPHA_PLUGIN();
  Plugin& p = *e2e::alphaPlugin();
  const PluginIdentity id = p.info();
  EXPECT_EQ(id.id, "QX7A");
  EXPECT_EQ(id.name, "Zarvo Alpha");
  EXPECT_EQ(id.type, ffgl::kTypeEffect);
  EXPECT_EQ(id.apiMajor, 2u);
  EXPECT_EQ(id.apiMinor, 1u);
  EXPECT_NE(id.id, e2e::plugin()->info().id) << "two plug-ins of one host need two ids";
  const ExtendedIdentity ext = p.extendedInfo();
  EXPECT_EQ(std::to_string(ext.versionMajor) + "." + std::to_string(ext.versionMinor), ZV_VERSION);
  EXPECT_NE(ext.description.find("person"), std::string::npos) << ext.description;
  EXPECT_NE(ext.about.find("Zarvo Alpha " ZV_VERSION), std::string::npos) << ext.about;
  EXPECT_EQ(p.caps(ffgl::kCapMinInputFrames), 1u);
  EXPECT_EQ(p.caps(ffgl::kCapMaxInputFrames), 1u);

  const Image thumbnail = p.thumbnail();
  EXPECT_EQ(thumbnail.width, 128);
  EXPECT_EQ(thumbnail.height, 128);
  EXPECT_NE(thumbnail.pixels, e2e::plugin()->thumbnail().pixels) << "a thumbnail of its own";

  const struct {
    const char* name;
    uint32_t type;
    float defaultValue;
    const char* group;
    const char* defaultText;
  } published[] = {
      {"Threshold", ffgl::kParamStandard, 0.5f, "Matte", "edge at p = 0.50"},
      {"Softness", ffgl::kParamStandard, 1.f, "Matte", "100% soft edge"},
      {"Grow", ffgl::kParamStandard, 0.f, "Matte", "0 px"},
      {"Smoothing", ffgl::kParamStandard, 0.f, "Matte", "0%"},
      {"View", ffgl::kParamOption, 0.f, "Output", "Cut Out"},
      // Appended after the first five, so settings saved before keep their meaning.
      {"Finder", ffgl::kParamOption, 0.f, "Finder", "Tracked"},
      {"People", ffgl::kParamOption, 0.f, "Finder", "Everyone"},
  };
  ASSERT_EQ(p.parameterCount(), std::size(published));
  auto instance = alphaInstance(64, 48);
  ASSERT_NE(instance, nullptr);
  for (uint32_t i = 0; i < std::size(published); ++i) {
    SCOPED_TRACE(published[i].name);
    const ParameterInfo info = p.parameter(i);
    EXPECT_EQ(info.name, published[i].name);
    EXPECT_EQ(info.type, published[i].type);
    EXPECT_EQ(info.defaultValue, published[i].defaultValue);
    EXPECT_EQ(info.group, published[i].group);
    EXPECT_EQ(instance->parameterDisplay(i), published[i].defaultText);
  }
  const ParameterInfo view = p.parameter(4);
  ASSERT_EQ(view.elements.size(), 3u);
  EXPECT_EQ(view.elements[0].name, "Cut Out");
  EXPECT_EQ(view.elements[1].name, "Matte");
  EXPECT_EQ(view.elements[2].name, "Keep Picture");
  const ParameterInfo finder = p.parameter(5), people = p.parameter(6);
  ASSERT_EQ(finder.elements.size(), 2u);
  EXPECT_EQ(finder.elements[0].name, "Tracked");
  EXPECT_EQ(finder.elements[1].name, "Whole Frame");
  ASSERT_EQ(people.elements.size(), 2u);
  EXPECT_EQ(people.elements[0].name, "Everyone");
  EXPECT_EQ(people.elements[1].name, "Main Person");
  EXPECT_EQ(instance->deinstantiate(), ffgl::kSuccess);
  EXPECT_TRUE(e2e::alphaContextClean());
}

// The cut-out's alpha against the sample's own matte, on an opaque picture of
// the figure on three backdrops (measured: IoU 0.90-0.94).
TEST(ZarvoAlpha, FindsThePersonOnThreeBackdrops) {
  E2E_REQUIRE_ALPHA_PLUGIN();
  const struct {
    const char* name;
    Image (*backdrop)();
  } backdrops[] = {{"flat grey", flatGrey}, {"warm flat", warmFlat},
                   {"generated backdrop", generatedBackdrop}};
  for (const auto& b : backdrops) {
    for (int frame : {0, 20, 37}) {
      SCOPED_TRACE(std::string(b.name) + ", frame " + std::to_string(frame));
      const Image out = renderAlpha(zvtest::standOn(clip(), frame, b.backdrop()));
      EXPECT_TRUE(e2e::validPremultiplied(out));
      const double value = iou(out, zv::sample::renderFigure(clip(), frame).rgba);
      EXPECT_GE(value, 0.85);
      std::printf("[ %s, frame %d ] IoU with the sample's matte: %.3f\n", b.name, frame, value);
    }
  }
}

// Each view against the cut-out's own matte, on a picture whose top half is
// half transparent (premultiplied, as hosts hand pictures on).
TEST(ZarvoAlpha, EveryViewShowsTheSameMatte) {
  E2E_REQUIRE_ALPHA_PLUGIN();
  Image input = zvtest::standOn(clip(), 20, generatedBackdrop());
  for (int y = 0; y < kH / 2; ++y)
    for (int x = 0; x < kW; ++x) {
      const Rgba8 c = input.at(x, y);
      input.set(x, y, Rgba8{uint8_t(c.r / 2), uint8_t(c.g / 2), uint8_t(c.b / 2), 127});
    }
  const Image cut = renderAlpha(input, {{"View", 0.f}});
  const Image matte = renderAlpha(input, {{"View", 1.f}});
  const Image keep = renderAlpha(input, {{"View", 2.f}});
  EXPECT_TRUE(e2e::validPremultiplied(cut));
  EXPECT_TRUE(e2e::validPremultiplied(matte));
  ASSERT_GT(coverage(cut), 0.05);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const Rgba8 in = input.at(x, y), c = cut.at(x, y), m = matte.at(x, y), k = keep.at(x, y);
      // Matte: m opaque grey; the cut-out's alpha is the input's times m.
      ASSERT_TRUE(m.r == m.g && m.g == m.b && m.a == 255) << x << "," << y;
      ASSERT_NEAR(c.a, in.a * m.r / 255.0, 1.0) << x << "," << y;
      // Cut out: every channel of the input times m.
      ASSERT_NEAR(c.r, in.r * m.r / 255.0, 1.0) << x << "," << y;
      ASSERT_NEAR(c.g, in.g * m.r / 255.0, 1.0) << x << "," << y;
      // Keep picture: the input's straight colour, the cut-out's alpha.
      ASSERT_NEAR(k.a, c.a, 1.0) << x << "," << y;
      ASSERT_NEAR(k.r, std::min(255.0, in.r * 255.0 / in.a), 1.0) << x << "," << y;
      ASSERT_NEAR(k.b, std::min(255.0, in.b * 255.0 / in.a), 1.0) << x << "," << y;
    }
}

// Threshold, Softness and Grow change the matte the way their names say.
TEST(ZarvoAlpha, ThresholdSoftnessAndGrowShapeTheMatte) {
  E2E_REQUIRE_ALPHA_PLUGIN();
  const Image input = zvtest::standOn(clip(), 20, flatGrey());
  const Image plain = renderAlpha(input);
  // Share of pixels that are neither person nor backdrop.
  auto softShare = [](const Image& image) {
    int soft = 0;
    for (size_t i = 0; i < image.pixels.size() / 4; ++i)
      soft += alphaAt(image, i) > 8 && alphaAt(image, i) < 247;
    return double(soft) / double(image.pixels.size() / 4);
  };
  const Image hard = renderAlpha(input, {{"Softness", 0.f}});
  EXPECT_LT(softShare(hard), softShare(plain) / 3) << "a hard cut has almost no soft edge";
  EXPECT_GT(iou(hard, plain.pixels), 0.95) << "and sits where the soft matte is half";

  const float thresholds[] = {0.2f, 0.5f, 0.8f};
  double last = 2.0;
  for (float t : thresholds) {
    const double c = coverage(renderAlpha(input, {{"Threshold", t}, {"Softness", 0.2f}}));
    EXPECT_LT(c, last) << "threshold " << t << " takes less of the picture";
    last = c;
  }

  // Grow: a widened matte covers the plain one, a narrowed one lies inside it.
  const Image wide = renderAlpha(input, {{"Grow", 6.f}});
  const Image narrow = renderAlpha(input, {{"Grow", -6.f}});
  EXPECT_GT(coverage(wide), coverage(plain) * 1.05);
  EXPECT_LT(coverage(narrow), coverage(plain) * 0.95);
  for (size_t i = 0; i < plain.pixels.size() / 4; ++i) {
    ASSERT_GE(alphaAt(wide, i) + 1, alphaAt(plain, i)) << "pixel " << i;
    ASSERT_LE(alphaAt(narrow, i), alphaAt(plain, i) + 1) << "pixel " << i;
  }
}

// The pixels of the figure's inside (its matte opaque within 3 px all round)
// and of the background far from it (nothing of it within 10 px).
struct FigureParts {
  std::vector<size_t> inside, farAway;
};
FigureParts figureParts(const std::vector<uint8_t>& matteRgba, int w, int h) {
  FigureParts parts;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool allFigure = true, noFigure = true;
      for (int dy = -10; dy <= 10; ++dy)
        for (int dx = -10; dx <= 10; ++dx) {
          const int u = std::clamp(x + dx, 0, w - 1), v = std::clamp(y + dy, 0, h - 1);
          const int a = matteRgba[size_t(v * w + u) * 4 + 3];
          if (std::abs(dx) <= 3 && std::abs(dy) <= 3) allFigure = allFigure && a == 255;
          noFigure = noFigure && a == 0;
        }
      if (allFigure) parts.inside.push_back(size_t(y * w + x));
      if (noFigure) parts.farAway.push_back(size_t(y * w + x));
    }
  return parts;
}

// Threshold and Softness move the edge only: at every pair, ends included,
// the figure's inside stays opaque and the background far from it clear
// (measured: all of the inside at 255 and all of the far background at 0 at
// every pair here).
TEST(ZarvoAlpha, ThresholdAndSoftnessLeaveThePersonOpaqueAndTheBackgroundClear) {
  E2E_REQUIRE_ALPHA_PLUGIN();
  const int frame = 20;
  const Image input = zvtest::standOn(clip(), frame, flatGrey());
  const FigureParts parts = figureParts(zv::sample::renderFigure(clip(), frame).rgba, kW, kH);
  ASSERT_GT(parts.inside.size(), 1000u);
  ASSERT_GT(parts.farAway.size(), 10000u);
  const struct {
    float threshold, softness;
  } pairs[] = {{0.f, 0.f}, {0.f, 1.f}, {0.2f, 1.f}, {0.5f, 1.f}, {0.5f, 0.f},
               {0.8f, 1.f}, {0.9f, 0.5f}, {1.f, 0.f}, {1.f, 1.f}};
  for (const auto& pair : pairs) {
    SCOPED_TRACE("threshold " + std::to_string(pair.threshold) + ", softness " +
                 std::to_string(pair.softness));
    const Image out =
        renderAlpha(input, {{"Threshold", pair.threshold}, {"Softness", pair.softness}});
    int opaque = 0, clear = 0;
    for (size_t i : parts.inside) opaque += alphaAt(out, i) == 255;
    for (size_t i : parts.farAway) clear += alphaAt(out, i) == 0;
    const double opaqueShare = double(opaque) / double(parts.inside.size());
    const double clearShare = double(clear) / double(parts.farAway.size());
    std::printf("[ threshold %.1f, softness %.1f ] inside opaque %.4f, far background clear %.4f\n",
                pair.threshold, pair.softness, opaqueShare, clearShare);
    EXPECT_GE(opaqueShare, 0.97);
    EXPECT_GE(clearShare, 0.99);
  }
}

// A figure too small to be a person (a few texels of the network's picture),
// apart from the person: the matte drops it and keeps the person.
TEST(ZarvoAlpha, DropsASmallFigureApartFromThePerson) {
  E2E_REQUIRE_ALPHA_PLUGIN();
  const int frame = 20;
  Image input = zvtest::standOn(clip(), frame, flatGrey());
  const int sw = 64, sh = 36, left = kW - sw - 4, top = 4;
  const Image small = zvtest::standOn(clip(sw, sh), frame, Image(sw, sh, Rgba8{128, 128, 128, 255}));
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x) input.set(left + x, top + y, small.at(x, y));
  const Image out = renderAlpha(input, {{"View", 1.f}});
  int strongest = 0;
  for (int y = top; y < top + sh; ++y)
    for (int x = left; x < left + sw; ++x) strongest = std::max<int>(strongest, out.at(x, y).r);
  std::printf("[ small figure ] strongest matte there: %d of 255\n", strongest);
  EXPECT_EQ(strongest, 0);
  EXPECT_GE(iou(renderAlpha(input), zv::sample::renderFigure(clip(), frame).rgba), 0.85)
      << "the person stays";
}

// A still person in a noisy picture: with Smoothing the matte changes less
// from frame to frame; a person who jumps elsewhere is followed at once. The
// whole-frame finder, whose matte the noise moves by small steps that
// Smoothing is for (the tracked finder's crops move the matte in larger ones).
TEST(ZarvoAlpha, SmoothingSteadiesAStillEdgeAndFollowsAJump) {
  E2E_REQUIRE_ALPHA_PLUGIN();
  const Image still = zvtest::standOn(clip(), 20, generatedBackdrop());
  std::vector<Image> noisy;
  uint32_t seed = 12345;
  for (int f = 0; f < 12; ++f) {
    Image frame = still;
    for (size_t i = 0; i < frame.pixels.size(); ++i) {
      if (i % 4 == 3) continue;
      seed = seed * 1664525u + 1013904223u;
      const int n = int(seed >> 28) - 8;  // -8..7
      frame.pixels[i] = uint8_t(std::clamp(int(frame.pixels[i]) + 3 * n, 0, 255));
    }
    noisy.push_back(frame);
  }
  // Mean change of alpha over the last frames, in 0..255.
  auto flicker = [&](float smoothing) {
    auto instance = alphaInstance(kW, kH, {{"Smoothing", smoothing}, {"Finder", 1.f}});
    const Framebuffer output = Framebuffer::create(kW, kH);
    Image previous;
    double change = 0.0;
    for (size_t f = 0; f < noisy.size(); ++f) {
      const InputTexture input = InputTexture::fromImage(noisy[f]);
      EXPECT_EQ(instance->process(&input, output), ffgl::kSuccess);
      const Image out = output.read();
      if (f >= 4)
        for (size_t i = 0; i < out.pixels.size() / 4; ++i)
          change += std::abs(alphaAt(out, i) - alphaAt(previous, i));
      previous = out;
    }
    EXPECT_EQ(instance->deinstantiate(), ffgl::kSuccess);
    return change / double((noisy.size() - 4) * size_t{kW} * kH);
  };
  const double plain = flicker(0.f), smoothed = flicker(0.9f);
  std::printf("[ flicker ] mean alpha change per frame: %.3f plain, %.3f smoothed\n", plain,
              smoothed);
  ASSERT_GT(plain, 0.0) << "the noise must move the matte, or this shows nothing";
  EXPECT_LT(smoothed, plain * 0.6);

  // The figure jumps to the other side of the picture (mirrored): one frame
  // later the smoothed matte is where the plain one is.
  Image mirrored = still;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) mirrored.set(x, y, still.at(kW - 1 - x, y));
  auto instance = alphaInstance(kW, kH, {{"Smoothing", 1.f}, {"Finder", 1.f}});
  const Image jumped = renderAlpha(*instance, {still, still, still, still, mirrored});
  EXPECT_EQ(instance->deinstantiate(), ffgl::kSuccess);
  const Image plainJumped = renderAlpha(mirrored);
  EXPECT_GT(iou(jumped, plainJumped.pixels), 0.9);
}

// The chain a host builds: Alpha at its defaults, then Veldra reading the
// matte from alpha, against Veldra alone with its built-in person matte. The
// same network and the same cut-out shader run in both, into an RGBA8
// picture of the same size each time, so the pictures must be identical.
// The matte's frame buffer is filtered linearly, as the host's input textures
// are: a render scale below 1 samples it between texels.
TEST(ZarvoAlpha, BeforeVeldraGivesVeldrasBuiltInPersonPictures) {
  E2E_REQUIRE_PLUGIN();
  E2E_REQUIRE_ALPHA_PLUGIN();
  const struct {
    const char* name;
    std::vector<Setting> veldra;  // on both Veldra instances
  } cases[] = {
      {"defaults", {}},
      {"the cut-out itself (Mix 0)", {{"Mix", 0.f}}},
      {"half render scale and volume", {{"Render_Scale", 3.f}, {"Volume_3D", 0.7f}}},
      {"debris", {{"Material", 3.f}, {"Debris", 0.8f}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto alpha = alphaInstance(kW, kH);
    auto chained = e2e::plugin()->instantiate(e2e::viewport(kW, kH));
    auto alone = e2e::plugin()->instantiate(e2e::viewport(kW, kH));
    ASSERT_TRUE(alpha && chained && alone);
    e2e::setParameter(*chained, "Mask_Source", 0.f);
    e2e::setParameter(*alone, "Mask_Source", 2.f);
    for (const Setting& s : c.veldra) {
      e2e::setParameter(*chained, s.name, s.value);
      e2e::setParameter(*alone, s.name, s.value);
    }
    const Framebuffer matte = Framebuffer::create(kW, kH, {}, Framebuffer::Sampling::Linear);
    const ffgl::TextureInfo matteAsInput = matte.inputRecord();
    const Framebuffer chainOut = Framebuffer::create(kW, kH);
    const Framebuffer aloneOut = Framebuffer::create(kW, kH);
    for (int f = 0; f < 8; ++f) {
      SCOPED_TRACE("frame " + std::to_string(f));
      const InputTexture input = InputTexture::fromImage(zvtest::sampleOpaque(clip(), 10 + 3 * f));
      for (Instance* instance : {alpha.get(), chained.get(), alone.get()})
        ASSERT_EQ(instance->setTime(f / 30.0), ffgl::kSuccess);
      ASSERT_EQ(alpha->process(&input, matte), ffgl::kSuccess);
      ASSERT_EQ(chained->processTexture(&matteAsInput, chainOut), ffgl::kSuccess);
      ASSERT_EQ(alone->process(&input, aloneOut), ffgl::kSuccess);
      EXPECT_TRUE(e2e::alphaContextClean());
      EXPECT_TRUE(e2e::contextClean());
      const Image a = chainOut.read(), b = aloneOut.read();
      ASSERT_GT(coverage(b), 0.01) << "the effect drew nothing; the comparison would prove nothing";
      EXPECT_TRUE(e2e::imagesMatch(a, b, 0));
    }
    EXPECT_EQ(alpha->deinstantiate(), ffgl::kSuccess);
    EXPECT_EQ(chained->deinstantiate(), ffgl::kSuccess);
    EXPECT_EQ(alone->deinstantiate(), ffgl::kSuccess);
  }
}

// Frames a host must never be able to break it with: each is refused with
// FF_FAIL, draws nothing and leaves the context as it was; the instance then
// carries on.
TEST(ZarvoAlpha, RefusesBadFramesAndDrawsNothing) {
  E2E_REQUIRE_ALPHA_PLUGIN();
  const int w = 64, h = 48;
  const Image picture = makeTestPicture(w, h, TestPattern::Detailed);
  const InputTexture input = InputTexture::fromImage(picture);
  const Framebuffer output = Framebuffer::create(w, h);
  auto instance = alphaInstance(w, h);
  ASSERT_NE(instance, nullptr);

  GLuint deleted = 0;
  glGenTextures(1, &deleted);
  glDeleteTextures(1, &deleted);
  const ffgl::TextureInfo good = input.record();
  struct Case {
    const char* what;
    ffgl::TextureInfo texture;
    uint32_t inputs;
    bool nullList;
  };
  const Case cases[] = {
      {"no input", good, 0, false},
      {"a null input list", good, 1, true},
      {"texture name 0", {good.Width, good.Height, good.HardwareWidth, good.HardwareHeight, 0}, 1, false},
      {"a deleted texture", {good.Width, good.Height, good.HardwareWidth, good.HardwareHeight, deleted}, 1, false},
      {"an empty picture", {0, 0, good.HardwareWidth, good.HardwareHeight, good.Handle}, 1, false},
      {"a picture larger than its texture", {good.Width * 2, good.Height, good.HardwareWidth, good.HardwareHeight, good.Handle}, 1, false},
  };
  const Rgba8 untouched{1, 2, 3, 4};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    output.fill(untouched);
    ffgl::TextureInfo texture = c.texture;
    ffgl::TextureInfo* list[] = {&texture};
    const ffgl::ProcessOpenGLRecord record{c.inputs, c.nullList ? nullptr : list, output.name()};
    EXPECT_EQ(instance->processRecord(&record, output, e2e::viewport(w, h)), ffgl::kFail);
    EXPECT_TRUE(e2e::alphaContextClean());
    EXPECT_TRUE(e2e::allPixels(output.read(), untouched));
  }
  EXPECT_EQ(e2e::alphaPlugin()->call(ffgl::kProcessOpenGL, mixedPointer(nullptr), instance->handle())
                .UIntValue,
            ffgl::kFail);
  EXPECT_TRUE(e2e::alphaContextClean());
  ASSERT_EQ(instance->process(&input, output), ffgl::kSuccess);
  EXPECT_TRUE(e2e::validPremultiplied(output.read()));
  EXPECT_EQ(instance->deinstantiate(), ffgl::kSuccess);
}

// Slots come and go, at any size, with Smoothing's history and Grow's pass in
// use: every GL object goes with its instance.
TEST(ZarvoAlpha, InstancesLeaveNoGlObjects) {
  E2E_REQUIRE_ALPHA_PLUGIN();
  const Image picture = zvtest::sampleOpaque(clip(96, 64), 5);
  const InputTexture input = InputTexture::fromImage(picture, 100, 70);
  const Framebuffer output = Framebuffer::create(96, 64);
  const Framebuffer otherOutput = Framebuffer::create(80, 80);
  const GlObjectCounts baseline = countGlObjects();
  for (int cycle = 0; cycle < 6; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    const Framebuffer& target = cycle % 2 ? otherOutput : output;
    auto first = alphaInstance(target.width(), target.height(), {{"Smoothing", 0.5f}, {"Grow", 3.f}});
    auto second = alphaInstance(target.width(), target.height(), {{"View", 1.f}});
    ASSERT_TRUE(first && second);
    for (int f = 0; f < 2; ++f) {
      ASSERT_EQ(first->process(&input, target), ffgl::kSuccess);
      ASSERT_EQ(second->process(&input, target), ffgl::kSuccess);
    }
    if (cycle == 0) {
      const GlObjectCounts alive = countGlObjects();
      EXPECT_GT(alive.programs, baseline.programs) << alive.toString();
      EXPECT_GT(alive.textures, baseline.textures) << alive.toString();
    }
    ASSERT_EQ(first->deinstantiate(), ffgl::kSuccess);
    ASSERT_EQ(second->deinstantiate(), ffgl::kSuccess);
    ASSERT_TRUE(e2e::alphaContextClean());
    const GlObjectCounts after = countGlObjects();
    ASSERT_EQ(after, baseline) << "left behind: " << after.toString() << "\nbaseline:    "
                               << baseline.toString();
  }
}

}  // namespace

namespace {

// Two figures on a flat grey picture: a larger one on the left, a smaller one
// standing on the floor on the right; and each one's own matte (alpha, 0 or
// 255) over the whole picture.
struct TwoFigures {
  Image picture;
  std::vector<uint8_t> left, right;  // one byte a pixel
};

TwoFigures twoFigures(int frame) {
  TwoFigures t{flatGrey(), std::vector<uint8_t>(size_t{kW} * kH, 0),
               std::vector<uint8_t>(size_t{kW} * kH, 0)};
  const zv::sample::FigureClip big = clip(kW / 2, kH);
  zv::sample::FigureClip small = clip(kW / 2, kH * 2 / 3);
  small.seed = 2;
  const struct {
    zv::sample::FigureClip clip;
    int x0, y0;
    std::vector<uint8_t>* matte;
  } placed[] = {{big, 0, 0, &t.left}, {small, kW / 2, kH / 3, &t.right}};
  for (const auto& p : placed) {
    const zv::sample::Picture f = zv::sample::renderFigurePremultiplied(p.clip, frame);
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x) {
        const size_t from = (size_t(y) * f.width + x) * 4;
        const size_t to = size_t(p.y0 + y) * kW + size_t(p.x0 + x);
        const int a = f.rgba[from + 3];
        for (int c = 0; c < 3; ++c)
          t.picture.pixels[to * 4 + c] =
              uint8_t(f.rgba[from + c] + (255 - a) * t.picture.pixels[to * 4 + c] / 255);
        (*p.matte)[to] = a > 127 ? 255 : 0;
      }
  }
  return t;
}

double iouWith(const Image& out, const std::vector<uint8_t>& matte) {
  int both = 0, either = 0;
  for (size_t i = 0; i < matte.size(); ++i) {
    const bool x = alphaAt(out, i) > 127, y = matte[i] > 127;
    both += x && y;
    either += x || y;
  }
  return either > 0 ? double(both) / double(either) : 0.0;
}

// Mean alpha (0..1) over where `matte` is set.
double alphaOver(const Image& out, const std::vector<uint8_t>& matte) {
  double sum = 0.0;
  int n = 0;
  for (size_t i = 0; i < matte.size(); ++i)
    if (matte[i]) sum += alphaAt(out, i) / 255.0, ++n;
  return n ? sum / n : 0.0;
}

}  // namespace

// Every finder and every choice of people find the dancing figure, frame
// after frame, each frame of the person it is drawn on (the tracked finder's
// crops come a frame late; its matte never does).
TEST(ZarvoAlpha, EveryFinderFindsTheFigureInEveryFrame) {
  E2E_REQUIRE_ALPHA_PLUGIN();
  const struct {
    const char* what;
    float finder, people;
  } cases[] = {{"tracked, everyone", 0, 0},
               {"tracked, main person", 0, 1},
               {"whole frame, everyone", 1, 0},
               {"whole frame, main person", 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto instance = alphaInstance(kW, kH, {{"Finder", c.finder}, {"People", c.people}});
    ASSERT_NE(instance, nullptr);
    const Framebuffer output = Framebuffer::create(kW, kH);
    for (int f = 0; f < 8; ++f) {
      const InputTexture input =
          InputTexture::fromImage(zvtest::standOn(clip(), 3 * f, generatedBackdrop()));
      ASSERT_EQ(instance->setTime(f / 24.0), ffgl::kSuccess);
      ASSERT_EQ(instance->process(&input, output), ffgl::kSuccess);
      const Image out = output.read();
      EXPECT_GE(iou(out, zv::sample::renderFigure(clip(), 3 * f).rgba), 0.8) << "frame " << f;
    }
    EXPECT_EQ(instance->deinstantiate(), ffgl::kSuccess);
    EXPECT_TRUE(e2e::alphaContextClean());
  }
}

// "Main Person" keeps the most prominent figure and clears the other;
// "Everyone" keeps both.
TEST(ZarvoAlpha, MainPersonKeepsOneFigureAndClearsTheOther) {
  E2E_REQUIRE_ALPHA_PLUGIN();
  for (float people : {0.f, 1.f}) {
    SCOPED_TRACE(people == 0.f ? "everyone" : "main person");
    auto instance = alphaInstance(kW, kH, {{"People", people}});
    ASSERT_NE(instance, nullptr);
    const Framebuffer output = Framebuffer::create(kW, kH);
    for (int f = 0; f < 10; ++f) {
      const TwoFigures t = twoFigures(2 * f);
      const InputTexture input = InputTexture::fromImage(t.picture);
      ASSERT_EQ(instance->setTime(f / 24.0), ffgl::kSuccess);
      ASSERT_EQ(instance->process(&input, output), ffgl::kSuccess);
      if (f < 3) continue;  // the crops start from the frames before
      const Image out = output.read();
      if (people == 0.f) {
        std::vector<uint8_t> both(t.left.size());
        for (size_t i = 0; i < both.size(); ++i) both[i] = std::max(t.left[i], t.right[i]);
        EXPECT_GE(iouWith(out, both), 0.75) << "frame " << f;
        EXPECT_GE(alphaOver(out, t.right), 0.6) << "frame " << f;
      } else {
        EXPECT_GE(iouWith(out, t.left), 0.75) << "frame " << f;
        EXPECT_LE(alphaOver(out, t.right), 0.02) << "frame " << f;
      }
    }
    EXPECT_EQ(instance->deinstantiate(), ffgl::kSuccess);
  }
}
