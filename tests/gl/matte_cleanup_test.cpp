// The person matte's own passes on small drawn probabilities, read back:
// Threshold and Softness through the view shader against the matte's stated
// properties worked out here, and the clean-up (blobs apart removed, blobs
// joined kept, holes filled, the outline left) against the drawn scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gl/gl_objects.h"
#include "gl/render_target.h"
#include "net/matte_cleanup.h"
#include "net/person_matte.h"
#include "support/gl_context.h"

namespace {

// A w x h plane of values, row 0 first (as the matte's textures hold it).
struct Plane {
  int w = 0, h = 0;
  std::vector<float> v;
  Plane(int width, int height, float value = 0.f)
      : w(width), h(height), v(static_cast<size_t>(width * height), value) {}
  float& at(int x, int y) { return v[static_cast<size_t>(y * w + x)]; }
  float at(int x, int y) const { return v[static_cast<size_t>(y * w + x)]; }
  void fill(int x0, int y0, int x1, int y1, float value) {  // inclusive corners
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) at(x, y) = value;
  }
};

gl::GlTexture upload(const Plane& p) {
  gl::GlTexture tex(gl::genTexture());
  glBindTexture(GL_TEXTURE_2D, tex.get());
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, p.w, p.h, 0, GL_RED, GL_FLOAT, p.v.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  return tex;
}

Plane readBack(GLuint texture, int w, int h) {
  std::vector<float> texels(static_cast<size_t>(w * h * 4));
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  Plane out(w, h);
  for (size_t i = 0; i < out.v.size(); ++i) out.v[i] = texels[i * 4];
  return out;
}

// ---- Threshold and Softness ----

// The matte the settings promise, worked out from its three points: 0 at
// p <= low, 0.5 at the threshold, 1 at p >= high, straight between; with no
// softness a cut, 1 from the threshold on.
float promisedMatte(float p, float threshold, float softness) {
  const float t = std::clamp(threshold, 0.03f, 0.97f);
  const float low = t - softness * (t - 0.02f), high = t + softness * (0.98f - t);
  if (softness == 0.f) return p < t ? 0.f : 1.f;
  if (p < t) return p <= low ? 0.f : 0.5f * (p - low) / (t - low);
  return p >= high ? 1.f : 0.5f + 0.5f * (p - t) / (high - t);
}

TEST(MatteShaping, ThresholdAndSoftnessMoveTheEdgeNeverTheConfidentParts) {
  ZV_REQUIRE_GL();
  zv::net::PersonMatte matte;
  std::string error;
  ASSERT_TRUE(matte.init(&error)) << error;
  const struct {
    float threshold, softness;
  } cases[] = {{0.f, 0.f},    {0.f, 1.f},   {1.f, 0.f},  {1.f, 1.f}, {0.5f, 1.f},
               {0.5f, 0.f},   {0.3f, 0.2f}, {0.7f, 0.05f}, {0.9f, 1.f}, {0.2f, 0.6f},
               {0.03f, 0.5f}, {0.97f, 0.5f}};
  for (const auto& c : cases) {
    SCOPED_TRACE("threshold " + std::to_string(c.threshold) + ", softness " +
                 std::to_string(c.softness));
    const float t = std::clamp(c.threshold, 0.03f, 0.97f);
    // A fine ramp over [0, 1] and the points the properties name.
    std::vector<float> probes;
    for (int i = 0; i <= 400; ++i) probes.push_back(i / 400.f);
    for (float p : {0.02f, 0.98f, t, t - 1e-3f, t + 1e-3f}) probes.push_back(p);
    std::sort(probes.begin(), probes.end());
    const int n = static_cast<int>(probes.size());
    Plane probability(n, 1);
    probability.v = probes;
    const gl::GlTexture texture = upload(probability);
    gl::RenderTarget out;
    ASSERT_TRUE(out.create(n, 1, GL_RGBA32F));
    gl::FrameInput picture;
    picture.texture = texture.get();
    picture.width = picture.hardwareWidth = static_cast<unsigned>(n);
    picture.height = picture.hardwareHeight = 1;
    zv::net::MatteShape shape;
    shape.threshold = c.threshold;
    shape.softness = c.softness;
    {
      gl::ScopedDrawTarget draw(out);
      matte.drawProbability(texture.get(), picture, zv::net::MatteView::Matte, shape);
    }
    const Plane m = readBack(out.texture(), n, 1);
    float previous = 0.f;
    for (int i = 0; i < n; ++i) {
      const float p = probes[static_cast<size_t>(i)], got = m.v[static_cast<size_t>(i)];
      SCOPED_TRACE("p = " + std::to_string(p));
      if (p <= 0.02f) {
        EXPECT_EQ(got, 0.f);
      }
      if (p >= 0.98f) {
        EXPECT_EQ(got, 1.f);
      }
      if (p == t) {
        EXPECT_NEAR(got, c.softness > 0.f ? 0.5f : 1.f, 1e-5f);
      }
      EXPECT_GE(got, previous) << "the matte rises with the probability";
      if (c.softness == 0.f) {
        EXPECT_TRUE(got == 0.f || got == 1.f) << "a hard cut";
      }
      EXPECT_NEAR(got, promisedMatte(p, c.threshold, c.softness), 2e-4f);
      previous = got;
    }
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// ---- the clean-up ----

constexpr int kW = 64, kH = 40;
constexpr float kConfident = 0.97f;
constexpr float kOutline = 0.6f;

// A person: a rectangle of confident probability with an outline of kOutline
// and a faint ring (below the link level) outside it, as a network's soft edge.
void drawPerson(Plane& p, int x0, int y0, int x1, int y1) {
  p.fill(std::max(x0 - 1, 0), std::max(y0 - 1, 0), std::min(x1 + 1, p.w - 1),
         std::min(y1 + 1, p.h - 1), 0.15f);
  p.fill(x0, y0, x1, y1, kOutline);
  p.fill(x0 + 1, y0 + 1, x1 - 1, y1 - 1, kConfident);
}

struct Region {
  const char* what;
  int x0, y0, x1, y1;  // inclusive
  float want;          // < 0: the drawn probability, unchanged
};

struct Scene {
  const char* name;
  void (*draw)(Plane&);
  std::vector<Region> regions;
};

void PrintTo(const Scene& s, std::ostream* os) { *os << s.name; }

// Every scene has the person at x 8..23, y 4..35.
void person(Plane& p) { drawPerson(p, 8, 4, 23, 35); }

const Region kPersonStays[] = {
    {"the person's inside", 9, 5, 22, 34, kConfident},
    {"the person's left outline", 8, 4, 8, 35, -1.f},
    {"the person's top outline", 8, 4, 23, 4, -1.f},
    {"the ring outside the outline", 7, 3, 7, 36, -1.f},
};

std::vector<Region> withPerson(std::vector<Region> more) {
  more.insert(more.begin(), std::begin(kPersonStays), std::end(kPersonStays));
  return more;
}

const Scene kScenes[] = {
    {"ABlobApartIsRemoved",
     [](Plane& p) {
       person(p);
       p.fill(40, 6, 45, 10, 0.9f);  // too small to be a person, 16 texels away
     },
     withPerson({{"the blob", 39, 5, 46, 11, 0.f}})},
    {"ABlobTouchingThePersonIsKept",
     [](Plane& p) {
       person(p);
       p.fill(30, 6, 35, 10, 0.9f);
       p.fill(24, 8, 29, 8, 0.3f);  // joined through a thin, unsure bridge
     },
     withPerson({{"the blob", 30, 6, 35, 10, -1.f}, {"the bridge", 24, 8, 29, 8, -1.f}})},
    {"ABlobJoinedOnlyBelowTheLinkLevelIsRemoved",
     [](Plane& p) {
       person(p);
       p.fill(30, 6, 35, 10, 0.9f);
       p.fill(24, 8, 29, 8, 0.1f);
     },
     withPerson({{"the blob", 30, 6, 35, 10, 0.f}})},
    {"ASecondPersonApartIsKept",
     [](Plane& p) {
       person(p);
       drawPerson(p, 40, 8, 55, 37);
     },
     withPerson({{"the second person", 40, 8, 55, 37, -1.f}})},
    {"PinholesAndUnsurePatchesInsideAreFilled",
     [](Plane& p) {
       person(p);
       p.fill(14, 13, 14, 13, 0.05f);  // a pinhole the network missed
       p.fill(16, 20, 20, 23, 0.55f);  // a patch it is unsure of
     },
     withPerson({{"the pinhole", 14, 13, 14, 13, kConfident},
                 {"the unsure patch", 16, 20, 20, 23, kConfident}})},
    {"AWideHoleOutsideTheOutlineStays",
     [](Plane& p) {
       person(p);
       p.fill(12, 24, 18, 30, 0.f);  // the background seen through a loop of arm and body
     },
     withPerson({{"the hole", 12, 24, 18, 30, 0.f}})},
    {"AGapOpenToTheBackgroundStays",
     [](Plane& p) {
       person(p);
       p.fill(14, 24, 17, 36, 0.f);  // between the legs, open at the bottom
     },
     withPerson({{"the gap", 14, 24, 17, 36, 0.f}})},
};

class MatteCleanupScene : public ::testing::TestWithParam<Scene> {};

TEST_P(MatteCleanupScene, KeepsPeopleNotBlobsAndFillsThem) {
  ZV_REQUIRE_GL();
  zv::net::PersonSeeds seeds;
  zv::net::MatteCleanup cleanup;
  std::string error;
  ASSERT_TRUE(seeds.init(kW, kH, &error)) << error;
  ASSERT_TRUE(cleanup.init(kW, kH, &error)) << error;
  Plane p(kW, kH);
  GetParam().draw(p);
  const gl::GlTexture probability = upload(p);
  const GLuint seedTexture = seeds.find(probability.get());
  ASSERT_NE(seedTexture, 0u);
  const GLuint cleaned = cleanup.run(probability.get(), seedTexture);
  ASSERT_NE(cleaned, 0u);
  const Plane got = readBack(cleaned, kW, kH);
  // What each texel must hold; a later region says more than an earlier one.
  std::vector<const Region*> owner(p.v.size(), nullptr);
  for (const Region& r : GetParam().regions)
    for (int y = r.y0; y <= r.y1; ++y)
      for (int x = r.x0; x <= r.x1; ++x) owner[static_cast<size_t>(y * kW + x)] = &r;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (const Region* r = owner[static_cast<size_t>(y * kW + x)]) {
        ASSERT_NEAR(got.at(x, y), r->want < 0.f ? p.at(x, y) : r->want, 1e-3f)
            << r->what << " at (" << x << ", " << y << "), drawn " << p.at(x, y);
      }
  // Nothing appears where nothing was drawn.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (p.at(x, y) == 0.f && (x < 8 || x > 23)) {
        ASSERT_EQ(got.at(x, y), 0.f) << x << ", " << y;
      }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Scenes, MatteCleanupScene, ::testing::ValuesIn(kScenes),
                         [](const auto& info) { return std::string(info.param.name); });

// Seeds from elsewhere (a finder that tracks people): only the people they
// mark are kept, however large the others; a seed on nothing keeps nothing.
TEST(MatteCleanup, KeepsOnlyThePeopleTheSeedsMark) {
  ZV_REQUIRE_GL();
  zv::net::MatteCleanup cleanup;
  std::string error;
  ASSERT_TRUE(cleanup.init(kW, kH, &error)) << error;
  Plane p(kW, kH);
  person(p);
  drawPerson(p, 40, 8, 55, 37);
  const gl::GlTexture probability = upload(p);
  const struct {
    const char* what;
    int seedX, seedY;
    bool leftKept, rightKept;
  } cases[] = {{"a seed on the left person", 15, 20, true, false},
               {"a seed on the right person's outline", 40, 20, false, true},
               {"a seed on the background", 32, 20, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Plane seed(kW, kH);
    seed.at(c.seedX, c.seedY) = 1.f;
    const gl::GlTexture seedTexture = upload(seed);
    const Plane got = readBack(cleanup.run(probability.get(), seedTexture.get()), kW, kH);
    EXPECT_NEAR(got.at(15, 20), c.leftKept ? kConfident : 0.f, 1e-3f);
    EXPECT_NEAR(got.at(8, 20), c.leftKept ? kOutline : 0.f, 1e-3f);
    EXPECT_NEAR(got.at(47, 20), c.rightKept ? kConfident : 0.f, 1e-3f);
    EXPECT_NEAR(got.at(55, 30), c.rightKept ? kOutline : 0.f, 1e-3f);
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A person reached only along a winding path (a spiral arm): the passes
// alternate rows and columns, so each turn takes one more pass; four turns
// are found within the passes there are.
TEST(MatteCleanup, FollowsAPathWithTurns) {
  ZV_REQUIRE_GL();
  zv::net::MatteCleanup cleanup;
  std::string error;
  ASSERT_TRUE(cleanup.init(kW, kH, &error)) << error;
  Plane p(kW, kH);
  // From the seed at (2, 2): right, down, left, down, right to the end at (60, 30).
  p.fill(2, 2, 60, 2, 0.4f);
  p.fill(60, 2, 60, 12, 0.4f);
  p.fill(10, 12, 60, 12, 0.4f);
  p.fill(10, 12, 10, 30, 0.4f);
  p.fill(10, 30, 60, 30, 0.4f);
  p.fill(30, 20, 50, 20, 0.4f);  // beside the path, joined to nothing
  const gl::GlTexture probability = upload(p);
  Plane seed(kW, kH);
  seed.at(2, 2) = 1.f;
  const gl::GlTexture seedTexture = upload(seed);
  const Plane got = readBack(cleanup.run(probability.get(), seedTexture.get()), kW, kH);
  for (const auto& at : {std::pair{30, 2}, {60, 8}, {30, 12}, {10, 20}, {60, 30}})
    EXPECT_NEAR(got.at(at.first, at.second), 0.4f, 1e-3f) << at.first << ", " << at.second;
  for (int x = 30; x <= 50; ++x) EXPECT_EQ(got.at(x, 20), 0.f) << x;
}

}  // namespace
