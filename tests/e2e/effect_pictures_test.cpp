// Pictures of the effect through plugMain, as a host gets them, compared with a
// CPU model of the extrusion written from its formulas: stacked copies of the
// figure's alpha shifted along the angle, tinted from a dark far end to a light
// near end, the front face on top, then the dry/wet mix. The model leaves out
// what needs the analysis fields (rim, relighting, reveal); the cases keep
// those off or look only where they cannot act. Inputs are still pictures, so
// the body is at rest (no inertia) once the fields have warmed up.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "e2e_host.h"

namespace {

using namespace ffhost;

constexpr int kW = 160, kH = 90;  // 16:9, picture height 90 pixels
constexpr int kWarmFrames = 4;    // fields, stabilisation and physics settle in 3

// ---- pictures (rectangles in GL orientation: x right, y up from the bottom) ----

struct Rect {
  int x0, y0, x1, y1;  // half-open
};

void fill(Image& image, Rect r, Rgba8 c) {
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x) image.set(x, image.height - 1 - y, c);
}

uint8_t premultiply(uint8_t v, uint8_t a) { return static_cast<uint8_t>(std::lround(v * a / 255.0)); }
Rgba8 premultiplied(Rgba8 straight) {
  return {premultiply(straight.r, straight.a), premultiply(straight.g, straight.a),
          premultiply(straight.b, straight.a), straight.a};
}

constexpr Rect kBody{56, 20, 88, 70};
constexpr Rect kSleeve{64, 36, 80, 48};  // half-transparent part inside the body
constexpr Rect kWindow{112, 28, 144, 62};
constexpr Rgba8 kBodyColour{204, 102, 51, 255};
constexpr Rgba8 kSleeveColour{60, 140, 220, 128};  // straight
constexpr Rgba8 kBackdrop{40, 60, 90, 255};

// A transparent picture with an opaque body, optionally with a half-transparent sleeve.
Image figurePicture(bool sleeve) {
  Image image(kW, kH);
  fill(image, kBody, kBodyColour);
  if (sleeve) fill(image, kSleeve, premultiplied(kSleeveColour));
  return image;
}

// Opaque everywhere except a transparent window to the right of the body.
Image opaquePicture() {
  Image image(kW, kH, kBackdrop);
  fill(image, kBody, kBodyColour);
  fill(image, kWindow, Rgba8{});
  return image;
}

// An opaque clip with no matte: a bright body on black.
constexpr Rgba8 kBrightColour{230, 220, 200, 255};
Image brightOnBlack() {
  Image image(kW, kH, Rgba8{0, 0, 0, 255});
  fill(image, kBody, kBrightColour);
  return image;
}

// A body standing still on the left and one on the right at `offset`.
constexpr Rect kStill{12, 20, 36, 70};
Image twoFigures(int offset) {
  Image image(kW, kH);
  fill(image, kStill, kBodyColour);
  fill(image, Rect{100 + offset, 20, 120 + offset, 70}, kBodyColour);
  return image;
}

// ---- the model ----

struct V3 {
  double r, g, b;
};
struct V4 {
  double r, g, b, a;
};
V3 operator+(V3 x, V3 y) { return {x.r + y.r, x.g + y.g, x.b + y.b}; }
V3 operator*(V3 x, double k) { return {x.r * k, x.g * k, x.b * k}; }
V3 mix(V3 x, V3 y, double t) { return x * (1 - t) + y * t; }
double clamp01(double v) { return std::min(1.0, std::max(0.0, v)); }
V3 clamp01(V3 c) { return {clamp01(c.r), clamp01(c.g), clamp01(c.b)}; }

struct Settings {
  float layers = 14, depth = 0.075f, angle = 225, glow = 0, hue = 0.5f, mix = 1, scope = 1;
  bool lumaKey = false;  // "Mask_Source" is "Luma Key", at the default Luma_Key 0.12
  std::vector<std::pair<std::string, float>> more;  // further parameters, set after these
};

V4 texel(const Image& image, int x, int yUp) {
  x = std::min(image.width - 1, std::max(0, x));
  yUp = std::min(image.height - 1, std::max(0, yUp));
  const Rgba8 c = image.at(x, image.height - 1 - yUp);
  return {c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
}

// The input at uv as a linear, edge-clamped texture read gives it.
V4 sample(const Image& image, double u, double v) {
  const double tx = clamp01(u) * image.width - 0.5, ty = clamp01(v) * image.height - 0.5;
  const int x = static_cast<int>(std::floor(tx)), y = static_cast<int>(std::floor(ty));
  const double fx = tx - x, fy = ty - y;
  const V4 c00 = texel(image, x, y), c10 = texel(image, x + 1, y);
  const V4 c01 = texel(image, x, y + 1), c11 = texel(image, x + 1, y + 1);
  auto lerp2 = [&](double V4::*ch) {
    return (c00.*ch * (1 - fx) + c10.*ch * fx) * (1 - fy) + (c01.*ch * (1 - fx) + c11.*ch * fx) * fy;
  };
  return {lerp2(&V4::r), lerp2(&V4::g), lerp2(&V4::b), lerp2(&V4::a)};
}

V3 straight(V4 c) { return c.a > 1e-4 ? V3{c.r / c.a, c.g / c.a, c.b / c.a} : V3{0, 0, 0}; }
V4 outPM(V3 c, double a) {
  a = clamp01(a);
  const V3 p = clamp01(c) * a;
  return {p.r, p.g, p.b, a};
}
V4 over(V4 top, V4 under) {
  const double k = 1 - top.a;
  return {top.r + under.r * k, top.g + under.g * k, top.b + under.b * k, top.a + under.a * k};
}

// hsv (h, sat, 1) to rgb.
V3 hueRGB(double h, double sat) {
  h -= std::floor(h);
  auto channel = [&](double offset) {
    double x = h + offset;
    x -= std::floor(x);
    return mix(V3{1, 1, 1}, V3{clamp01(std::fabs(x * 6 - 3) - 1), 0, 0}, sat).r;
  };
  return {channel(0.0), channel(2.0 / 3.0), channel(1.0 / 3.0)};
}

// Colour of the copy at depth fraction f: 1 is the deepest, 1/n the nearest.
V3 sideColour(double hue, double f) {
  return hueRGB(hue, 0.6) * (0.25 + 0.5 * (1 - f)) + V3{0.1, 0.1, 0.1} * (1 - f);
}

double luma(V3 c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }
V3 faceColour(V3 s) { return mix(s, V3{0.85, 0.95, 1.0} * (0.4 + 0.7 * luma(s)), 0.35); }

double smoothstep(double e0, double e1, double x) {
  const double t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

// Coverage of a premultiplied input texel: its alpha, or with "Luma Key" the key.
double coverage(const Settings& s, V4 c) {
  if (!s.lumaKey) return c.a;
  return c.a > 1e-4 ? smoothstep(0.08, 0.16, luma(straight(c))) : 0.0;
}

bool opaque(const Image& in) {
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x)
      if (in.at(x, y).a < 255) return false;
  return true;
}

// The effect at GL pixel (x, y) with no rim, no relighting and the body at rest.
// "Luma Key" on an input without a matte cuts the front face out by the key too.
V4 modelPixel(const Image& in, const Settings& s, int x, int y) {
  const double u = (x + 0.5) / in.width, v = (y + 0.5) / in.height;
  const double aspect = static_cast<double>(in.width) / in.height;
  const double rad = s.angle * 3.14159265358979323846 / 180.0;
  const double dx = std::cos(rad), dy = std::sin(rad);
  const int n = static_cast<int>(s.layers + 0.5);
  V4 res{0, 0, 0, 0};
  for (int k = n; k >= 1; --k) {  // far to near
    const double f = static_cast<double>(k) / n;
    const double m =
        s.scope < 0.5f ? 1.0 : coverage(s, sample(in, u - dx / aspect * s.depth * f, v - dy * s.depth * f));
    res = over(outPM(sideColour(s.hue, f), m), res);
  }
  const V4 input = sample(in, u, v);
  const double faceAlpha = s.lumaKey && s.scope >= 0.5f && opaque(in) ? coverage(s, input) : input.a;
  res = over(outPM(faceColour(straight(input)), faceAlpha), res);
  // Dry/wet against the input, then a valid premultiplied result.
  const V3 c = mix(straight(input), clamp01(straight(res)), s.mix);
  const double a = clamp01(input.a * (1 - s.mix) + clamp01(res.a) * s.mix);
  const V3 p = clamp01(c * a);
  return {std::min(p.r, a), std::min(p.g, a), std::min(p.b, a), a};
}

uint8_t unorm8(double v) { return static_cast<uint8_t>(std::lround(clamp01(v) * 255.0)); }
Rgba8 unorm8(V4 c) { return {unorm8(c.r), unorm8(c.g), unorm8(c.b), unorm8(c.a)}; }

Image modelPicture(const Image& in, const Settings& s) {
  Image out(in.width, in.height);
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x) out.set(x, in.height - 1 - y, unorm8(modelPixel(in, s, x, y)));
  return out;
}

// ---- checks ----

Image crop(const Image& image, Rect r) {
  Image out(r.x1 - r.x0, r.y1 - r.y0);
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x)
      out.set(x - r.x0, r.y1 - 1 - y, image.at(x, image.height - 1 - y));
  return out;
}

// Bounding box of the pixels at least half covered.
Rect coveredBox(const Image& image) {
  Rect box{image.width, image.height, 0, 0};
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (image.at(x, image.height - 1 - y).a >= 128) {
        box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x + 1), std::max(box.y1, y + 1)};
      }
  return box;
}

// ---- rendering ----

void apply(Instance& instance, const Settings& s) {
  const std::pair<const char*, float> values[] = {{"Layers", s.layers}, {"Depth", s.depth}, {"Angle", s.angle},
                                                  {"Glow", s.glow},     {"Hue", s.hue},     {"Mix", s.mix},
                                                  {"Scope", s.scope}};
  for (const auto& [name, value] : values) ASSERT_NO_FATAL_FAILURE(e2e::setParameter(instance, name, value));
  ASSERT_NO_FATAL_FAILURE(e2e::setParameter(instance, "Mask_Source", s.lumaKey ? 1.f : 0.f));
  for (const auto& [name, value] : s.more) ASSERT_NO_FATAL_FAILURE(e2e::setParameter(instance, name, value));
}

// Renders frames at 60 per second from `first`, the input of frame f being
// inputs[f % inputs.size()]; every call must succeed and leave the context clean.
void renderFrames(Instance& instance, const std::vector<const InputTexture*>& inputs, const Framebuffer& output,
                  int frames, int first = 0) {
  for (int f = first; f < first + frames; ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    ASSERT_EQ(instance.setTime(f / 60.0), ffgl::kSuccess);
    ASSERT_EQ(instance.process(inputs[f % inputs.size()], output), ffgl::kSuccess);
    ASSERT_TRUE(e2e::contextClean());
  }
}

// A new instance with `s`, shown the still `picture` until the fields are warm.
void renderStill(const Settings& s, const Image& picture, Image* out) {
  auto instance = e2e::plugin()->instantiate(e2e::viewport(kW, kH));
  ASSERT_NE(instance, nullptr);
  ASSERT_NO_FATAL_FAILURE(apply(*instance, s));
  const InputTexture input = InputTexture::fromImage(picture);
  const Framebuffer output = Framebuffer::create(kW, kH);
  ASSERT_NO_FATAL_FAILURE(renderFrames(*instance, {&input}, output, kWarmFrames));
  *out = output.read();
  EXPECT_EQ(instance->deinstantiate(), ffgl::kSuccess);
}

Settings with(std::function<void(Settings&)> change) {
  Settings s;
  change(s);
  return s;
}

// ---- cases ----

struct PictureCase {
  const char* what;
  Image picture;
  Settings settings;
  bool checkBox;  // the covered area is the body stretched by Depth heights along Angle
  std::function<void(const Image& got)> more;
};

// Renders the case and compares it with the model; with checkBox, the covered
// area must be the body stretched by whole pixels of the deepest copy's shift.
void checkPicture(const PictureCase& c) {
  SCOPED_TRACE(c.what);
  Image got;
  ASSERT_NO_FATAL_FAILURE(renderStill(c.settings, c.picture, &got));
  EXPECT_TRUE(e2e::validPremultiplied(got));
  EXPECT_TRUE(e2e::imagesMatch(got, modelPicture(c.picture, c.settings), 3));
  if (c.checkBox) {
    // Whole pixels of the deepest copy's shift, Depth picture heights along Angle.
    const double rad = c.settings.angle * 3.14159265358979323846 / 180.0;
    const long sx = std::lround(c.settings.depth * kH * std::cos(rad));
    const long sy = std::lround(c.settings.depth * kH * std::sin(rad));
    const Rect box = coveredBox(got);
    EXPECT_EQ(box.x0, kBody.x0 + std::min(0L, sx));
    EXPECT_EQ(box.x1, kBody.x1 + std::max(0L, sx));
    EXPECT_EQ(box.y0, kBody.y0 + std::min(0L, sy));
    EXPECT_EQ(box.y1, kBody.y1 + std::max(0L, sy));
  }
  if (c.more) c.more(got);
}

TEST(EffectPictures, MatchTheExtrusionWorkedOutFromItsFormulas) {
  E2E_REQUIRE_PLUGIN();
  const Image figure = figurePicture(true);
  const PictureCase cases[] = {
      {"Angle 0, Layers 2: copies 4.5 and 9 pixels to the right", figure,
       with([](Settings& s) { s.layers = 2, s.depth = 0.1f, s.angle = 0; }), true, nullptr},
      {"Angle 90, Layers 24: copies upwards", figure,
       with([](Settings& s) { s.layers = 24, s.depth = 0.1f, s.angle = 90; }), true, nullptr},
      {"Angle 225: copies to the lower left", figure, with([](Settings& s) { s.depth = 0.1f; }), true, nullptr},
      {"Layers 24 at the deepest Depth, Angle 30", figure,
       with([](Settings& s) { s.layers = 24, s.depth = 0.15f, s.angle = 30; }), true, nullptr},
      {"Depth 0: the slab shows only through the half-transparent sleeve", figure,
       with([](Settings& s) { s.depth = 0; }), true,
       [&](const Image& got) {
         const V4 in = sample(figure, 70.5 / kW, 40.5 / kH);  // in the sleeve
         const Rgba8 c = got.at(70, kH - 1 - 40);
         EXPECT_EQ(c.a, 255) << "the copies fill in behind the sleeve";
         EXPECT_NE(c, unorm8(outPM(faceColour(straight(in)), 1.0))) << "the slab tints the sleeve";
       }},
      {"Mix 0 returns the input", figure, with([](Settings& s) { s.mix = 0, s.glow = 0.6f; }), false,
       [&](const Image& got) { EXPECT_TRUE(e2e::imagesMatch(got, figure, 1)); }},
      {"Mix 0.5", figure, with([](Settings& s) { s.mix = 0.5f; }), false, nullptr},
      {"Opaque input: the slab only in the transparent window", opaquePicture(), Settings{}, false, nullptr},
      {"Full Frame fills the transparent background with the nearest side colour", figure,
       with([](Settings& s) { s.scope = 0, s.hue = 0.3f; }), false,
       [](const Image& got) {
         // hueRGB(0.3, 0.6) = (0.52, 1, 0.4); the nearest copy of 14 has f = 1/14.
         const double near = 1.0 - 1.0 / 14.0;
         const V4 expected{0.52 * (0.25 + 0.5 * near) + 0.1 * near, 1.0 * (0.25 + 0.5 * near) + 0.1 * near,
                           0.4 * (0.25 + 0.5 * near) + 0.1 * near, 1.0};
         for (const auto& [x, y] : {std::pair{3, 3}, std::pair{150, 80}, std::pair{100, 45}}) {
           const Rgba8 c = got.at(x, kH - 1 - y), e = unorm8(expected);
           EXPECT_LE(std::abs(c.r - e.r) + std::abs(c.g - e.g) + std::abs(c.b - e.b), 3) << x << ", " << y;
           EXPECT_EQ(c.a, 255) << x << ", " << y;
         }
       }},
  };
  for (const PictureCase& c : cases) checkPicture(c);
}

// "Luma Key" on an opaque clip keys the front face as well as the copies, so
// the slab shows behind the figure; an input with its own matte keeps it as the
// front face's coverage (the key then shapes only the copies).
TEST(EffectPictures, LumaKeyCutsTheFigureOutOfAnOpaqueClip) {
  E2E_REQUIRE_PLUGIN();
  const Image bright = brightOnBlack();
  const Image figure = figurePicture(true);
  const auto keyed = [](std::function<void(Settings&)> change) {
    return with([&](Settings& s) {
      s.lumaKey = true;
      change(s);
    });
  };
  // Beside the body along the slab: the side colour, fully covered, where the
  // front face used to cover everything with its grey of black.
  const auto slabBeside = [&](const Image& got) {
    const Rgba8 faceOfBlack = unorm8(outPM(faceColour(V3{0, 0, 0}), 1.0));
    int checked = 0;
    for (int y = kBody.y0 + 2; y < kBody.y1 - 2; y += 4)
      for (int x = kBody.x1; x < kBody.x1 + 12; ++x) {
        const Rgba8 c = got.at(x, kH - 1 - y);
        EXPECT_EQ(c.a, 255) << x << ", " << y;
        EXPECT_NE(c, faceOfBlack) << x << ", " << y;
        // hueRGB(0.5, 0.6) = (0.4, 1, 1): the side colour is cyan-tinted.
        EXPECT_GT(c.g, c.r + 20) << x << ", " << y;
        EXPECT_LE(std::abs(c.g - c.b), 1) << x << ", " << y;
        ++checked;
      }
    EXPECT_GT(checked, 100);
    // Beyond the slab the black is cut away.
    EXPECT_EQ(got.at(kBody.x1 + 20, kH - 1 - 45).a, 0);
    EXPECT_EQ(got.at(kBody.x0 - 5, kH - 1 - 45).a, 0);
  };
  const PictureCase cases[] = {
      {"Opaque, Angle 0, Layers 2: keyed copies 4.5 and 9 pixels to the right", bright,
       keyed([](Settings& s) { s.layers = 2, s.depth = 0.1f, s.angle = 0; }), true, nullptr},
      {"Opaque, Layers 24 at the deepest Depth: the slab beside the body", bright,
       keyed([](Settings& s) { s.layers = 24, s.depth = 0.15f, s.angle = 0; }), true, slabBeside},
      // Whole and half pixel shifts: the key's hard edge where alpha fades to
      // nothing falls on whole texels, as in the model.
      {"Matted input: its own alpha, half in the sleeve, stays the front face", figure,
       keyed([](Settings& s) { s.layers = 2, s.depth = 0.1f, s.angle = 0; }), false, nullptr},
      {"Matted input with an opaque backdrop: the key shapes only the copies", opaquePicture(),
       keyed([](Settings& s) { s.depth = 0.1f, s.angle = 0; }), false, nullptr},
  };
  for (const PictureCase& c : cases) checkPicture(c);
}

// An opaque clip under the alpha mask is all figure: the plug-in says so
// through the host's log once per instance, however many frames, naming the
// mask source that keys such clips; nothing for a keyed, matted or Full Frame run.
TEST(EffectPictures, AnOpaqueClipUnderTheAlphaMaskIsLoggedOncePerInstance) {
  E2E_REQUIRE_PLUGIN();
  struct Case {
    const char* what;
    Image picture;
    Settings settings;
    bool logs;
  };
  const Case cases[] = {
      {"opaque, alpha mask", brightOnBlack(), Settings{}, true},
      {"opaque, Luma Key", brightOnBlack(), with([](Settings& s) { s.lumaKey = true; }), false},
      {"opaque, Full Frame", brightOnBlack(), with([](Settings& s) { s.scope = 0; }), false},
      {"opaque, Person (built-in)", brightOnBlack(),
       with([](Settings& s) { s.more.push_back({"Mask_Source", 2.f}); }), false},
      {"matted, alpha mask", figurePicture(true), Settings{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int instanceNumber = 0; instanceNumber < 2; ++instanceNumber) {
      SCOPED_TRACE("instance " + std::to_string(instanceNumber));
      ffhost::takeLogMessages();
      auto instance = e2e::plugin()->instantiate(e2e::viewport(kW, kH));
      ASSERT_NE(instance, nullptr);
      ASSERT_NO_FATAL_FAILURE(apply(*instance, c.settings));
      const InputTexture input = InputTexture::fromImage(c.picture);
      const Framebuffer output = Framebuffer::create(kW, kH);
      ASSERT_NO_FATAL_FAILURE(renderFrames(*instance, {&input}, output, 12));
      EXPECT_EQ(instance->deinstantiate(), ffgl::kSuccess);
      std::vector<std::string> notes;
      for (const std::string& m : ffhost::takeLogMessages())
        if (m.find("no alpha") != std::string::npos) notes.push_back(m);
      ASSERT_EQ(notes.size(), c.logs ? 1u : 0u);
      if (c.logs) {
        EXPECT_NE(notes[0].find("\"Person (built-in)\""), std::string::npos) << notes[0];
        EXPECT_NE(notes[0].find("\"Luma Key\""), std::string::npos) << notes[0];
        EXPECT_EQ(notes[0].find('\n'), std::string::npos) << notes[0];
      }
    }
  }
}

// The rim follows the outline of the front face: gone at Glow 0; at 0.6 it adds
// the hue along the body's edge (at most Glow * 0.6 of it) and nothing deep
// inside or outside the body.
TEST(EffectPictures, GlowDrawsTheRimOnlyAlongTheOutline) {
  E2E_REQUIRE_PLUGIN();
  const Image figure = figurePicture(false);
  const V3 hue = hueRGB(0.5, 0.6);  // (0.4, 1, 1)
  for (const float glow : {0.0f, 0.6f}) {
    SCOPED_TRACE("Glow " + std::to_string(glow));
    const Settings s = with([&](Settings& v) { v.glow = glow, v.depth = 0.1f; });
    Image got;
    ASSERT_NO_FATAL_FAILURE(renderStill(s, figure, &got));
    const Image model = modelPicture(figure, s);  // the model has no rim
    double outlineExcess = 0;
    int outlinePixels = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const Rgba8 g = got.at(x, kH - 1 - y), m = model.at(x, kH - 1 - y);
        const int inset = std::min({x - kBody.x0, kBody.x1 - 1 - x, y - kBody.y0, kBody.y1 - 1 - y});
        if (inset == 0) {  // the body's outermost pixels
          outlineExcess += (g.g - m.g + g.b - m.b) / 2.0;
          ++outlinePixels;
          const double limit = glow * 0.6 * 255 + 3;
          EXPECT_LE(g.r - m.r, hue.r * limit) << x << ", " << y;
          EXPECT_LE(g.g - m.g, hue.g * limit) << x << ", " << y;
          EXPECT_GE(std::min({g.r - m.r, g.g - m.g, g.b - m.b}), -3) << x << ", " << y;
        } else if (inset >= 4 || inset < 0) {  // deep inside, or outside the body
          ASSERT_LE(std::max({std::abs(g.r - m.r), std::abs(g.g - m.g), std::abs(g.b - m.b), std::abs(g.a - m.a)}),
                    3)
              << "at " << x << ", " << y;
        }
      }
    ASSERT_GT(outlinePixels, 0);
    const double mean = outlineExcess / outlinePixels;
    if (glow == 0.0f) EXPECT_LE(mean, 1.0) << "no rim at Glow 0";
    else EXPECT_GE(mean, 15.0) << "the rim shows along the outline";
  }
}

// Motion mode at full strength: a still picture comes back unchanged; with one
// body moving, the effect shows where it moved and the still body stays as it was.
TEST(EffectPictures, MotionRevealShowsTheInputWhereNothingMoves) {
  E2E_REQUIRE_PLUGIN();
  const Settings s = with([](Settings& v) {
    v.depth = 0.15f, v.angle = 0;
    v.more = {{"Inertia", 0.0f}, {"Motion_Mode", 1.0f}, {"Motion", 1.0f}};
  });
  const Image a = twoFigures(0), b = twoFigures(8);
  ASSERT_GT(compareImages(modelPicture(a, s), a).maxDifference, 100) << "the effect must differ from the input";

  {
    SCOPED_TRACE("still");
    Image got;
    ASSERT_NO_FATAL_FAILURE(renderStill(s, a, &got));
    EXPECT_TRUE(e2e::imagesMatch(got, a, 1));
  }
  {
    SCOPED_TRACE("right body moving 8 pixels back and forth");
    auto instance = e2e::plugin()->instantiate(e2e::viewport(kW, kH));
    ASSERT_NE(instance, nullptr);
    ASSERT_NO_FATAL_FAILURE(apply(*instance, s));
    const InputTexture inA = InputTexture::fromImage(a), inB = InputTexture::fromImage(b);
    const Framebuffer output = Framebuffer::create(kW, kH);
    ASSERT_NO_FATAL_FAILURE(renderFrames(*instance, {&inA, &inB}, output, 8));  // ends on b
    const Image got = output.read();
    const Rect still{0, 0, 64, kH};  // the still body and all its copies would-be
    EXPECT_TRUE(e2e::imagesMatch(crop(got, still), crop(b, still), 1));
    // Where b's body newly covers the picture every pixel changed: the effect in full.
    const Rect moved{122, 23, 126, 67};
    EXPECT_GT(compareImages(crop(b, moved), crop(modelPicture(b, s), moved)).maxDifference, 20);
    EXPECT_TRUE(e2e::imagesMatch(crop(got, moved), crop(modelPicture(b, s), moved), 3));
    EXPECT_EQ(instance->deinstantiate(), ffgl::kSuccess);
  }
}

// The host may send anything. Non-finite values are refused and the old value
// kept, so the picture stays what it was; huge finite values are taken, and the
// picture stays valid premultiplied whatever they do.
TEST(EffectPictures, NonFiniteParametersAreRefusedAndHugeOnesGiveValidPictures) {
  E2E_REQUIRE_PLUGIN();
  Plugin& plugin = *e2e::plugin();
  const Settings s = with([](Settings& v) { v.layers = 6, v.depth = 0.1f, v.angle = 300, v.hue = 0.7f; });
  const Image figure = figurePicture(true);
  const Image expected = modelPicture(figure, s);
  auto instance = plugin.instantiate(e2e::viewport(kW, kH));
  ASSERT_NE(instance, nullptr);
  ASSERT_NO_FATAL_FAILURE(apply(*instance, s));
  const InputTexture input = InputTexture::fromImage(figure);
  const Framebuffer output = Framebuffer::create(kW, kH);
  int frame = 0;
  ASSERT_NO_FATAL_FAILURE(renderFrames(*instance, {&input}, output, kWarmFrames, frame));
  frame += kWarmFrames;
  ASSERT_TRUE(e2e::imagesMatch(output.read(), expected, 3));

  const float nonFinite[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity()};
  for (const char* name : {"Layers", "Depth", "Angle", "Glow", "Hue", "Volume_3D", "Mix", "Motion_Mode", "Motion",
                           "Inertia", "Scope", "Mask_Source", "Edge_Smooth"}) {
    SCOPED_TRACE(name);
    const int index = plugin.findParameter(name);
    ASSERT_GE(index, 0);
    const uint32_t before = instance->parameterBits(static_cast<uint32_t>(index));
    for (const float value : nonFinite) {
      EXPECT_EQ(instance->setParameter(static_cast<uint32_t>(index), value), ffgl::kFail) << value;
      EXPECT_EQ(instance->parameterBits(static_cast<uint32_t>(index)), before) << value;
    }
    ASSERT_NO_FATAL_FAILURE(renderFrames(*instance, {&input}, output, 1, frame++));
    const Image got = output.read();
    EXPECT_TRUE(e2e::validPremultiplied(got));
    EXPECT_TRUE(e2e::imagesMatch(got, expected, 3));
  }

  // Huge values on every parameter, one at a time, with a moving body so that
  // motion, inertia and reveal have something to work on.
  const Image a = twoFigures(0), b = twoFigures(8);
  const InputTexture inA = InputTexture::fromImage(a), inB = InputTexture::fromImage(b);
  for (const ParameterInfo& p : plugin.parameters()) {
    for (const float value : {3.0e38f, -3.0e38f}) {
      SCOPED_TRACE(p.name + " = " + std::to_string(value));
      EXPECT_EQ(instance->setParameter(p.index, value), ffgl::kSuccess);
      ASSERT_NO_FATAL_FAILURE(renderFrames(*instance, {&inA, &inB}, output, 1, frame++));
      EXPECT_TRUE(e2e::validPremultiplied(output.read()));
      EXPECT_EQ(instance->setParameter(p.index, p.defaultValue), ffgl::kSuccess);
    }
  }
  EXPECT_EQ(instance->deinstantiate(), ffgl::kSuccess);
}

}  // namespace
