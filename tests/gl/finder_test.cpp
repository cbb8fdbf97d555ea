// The person finder on a real context: "Whole Frame" is the landscape
// network's own output, texel for texel; "Tracked" starts from it and, from
// the frame after, lays a pose crop's matte over the figure it follows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "finder/person_finder.h"
#include "gl/gl_objects.h"
#include "net/graph.h"
#include "net/runner.h"
#include "render/sample_figure.h"
#include "support/gl_context.h"

namespace {

constexpr int kW = 320, kH = 180;

zv::sample::FigureClip clip() {
  zv::sample::FigureClip c;
  c.width = kW;
  c.height = kH;
  return c;
}

// The opaque sample frame as a host's texture (bottom row first); a close-up
// is the top half of the figure drawn twice as tall, cut off by the bottom edge.
class Picture {
 public:
  explicit Picture(int frame, bool closeUp = false) {
    zv::sample::FigureClip tall = clip();
    tall.height = 2 * kH;
    std::vector<std::uint8_t> rgba = closeUp ? zv::sample::renderFigureOpaque(tall, frame).rgba
                                             : zv::sample::renderFigureOpaque(clip(), frame).rgba;
    rgba.resize(size_t{kW} * kH * 4);
    std::vector<std::uint8_t> flipped(rgba.size());
    const size_t row = size_t{kW} * 4;
    for (int y = 0; y < kH; ++y)
      std::copy_n(rgba.begin() + static_cast<std::ptrdiff_t>(y * row), row,
                  flipped.begin() + static_cast<std::ptrdiff_t>((kH - 1 - y) * row));
    texture_.reset(gl::genTexture());
    glBindTexture(GL_TEXTURE_2D, texture_.get());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  gl::FrameInput input() const { return {texture_.get(), kW, kH, kW, kH}; }

 private:
  gl::GlTexture texture_;
};

// The r channel of a texture, texture rows in order (row 0 the picture's top).
std::vector<float> readR(GLuint texture, int w, int h) {
  std::vector<float> texels(static_cast<size_t>(w) * h * 4);
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  std::vector<float> r(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < r.size(); ++i) r[i] = texels[i * 4];
  return r;
}

// IoU of a probability (w x h, rows top first, stretched over the picture)
// cut at one half against the sample figure's own matte.
double iouWithFigure(const std::vector<float>& p, int w, int h, int frame) {
  const std::vector<std::uint8_t> figure = zv::sample::renderFigure(clip(), frame).rgba;
  int both = 0, either = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const int u = x * w / kW, v = y * h / kH;
      const bool found = p[static_cast<size_t>(v) * w + u] > 0.5f;
      const bool truth = figure[(static_cast<size_t>(y) * kW + x) * 4 + 3] > 127;
      both += found && truth;
      either += found || truth;
    }
  return either ? double(both) / either : 0.0;
}

TEST(PersonFinder, WholeFrameIsTheLandscapeNetworksOwnOutput) {
  ZV_REQUIRE_GL();
  std::string error;
  const zv::net::Graph* graph = zv::net::builtInGraph(zv::net::BuiltInModel::LandscapePerson, &error);
  ASSERT_NE(graph, nullptr) << error;
  zv::net::NetworkRunner runner;
  zv::finder::PersonFinder finder;
  ASSERT_TRUE(runner.init(*graph, &error)) << error;
  ASSERT_TRUE(finder.init(&error)) << error;
  for (int frame : {3, 17}) {
    const Picture picture(frame);
    ASSERT_TRUE(finder.find(picture.input(), zv::finder::FinderMode::WholeFrame,
                            zv::finder::People::Everyone));
    ASSERT_EQ(finder.width(), runner.outputWidth());
    ASSERT_EQ(finder.height(), runner.outputHeight());
    EXPECT_EQ(finder.seeds(), 0u) << "the whole frame's seeds come from its probability";
    const std::vector<float> found = readR(finder.probability(), finder.width(), finder.height());
    ASSERT_NE(runner.run(picture.input()), 0u);
    const std::vector<float> own = readR(runner.output(), runner.outputWidth(), runner.outputHeight());
    EXPECT_EQ(found, own) << "frame " << frame;
    EXPECT_TRUE(finder.tracker().tracks().empty()) << "the whole frame follows no one";
  }
}

TEST(PersonFinder, TrackedLaysAPoseCropOverTheFigureFromTheNextFrame) {
  ZV_REQUIRE_GL();
  std::string error;
  zv::finder::PersonFinder finder;
  ASSERT_TRUE(finder.init(&error)) << error;
  double wholeIou = 0.0, trackedIou = 0.0;
  for (int frame = 0; frame < 6; ++frame) {
    const Picture picture(4 * frame);
    ASSERT_TRUE(finder.find(picture.input(), zv::finder::FinderMode::Tracked,
                            zv::finder::People::Everyone));
    EXPECT_NE(finder.seeds(), 0u);
    const std::vector<float> p = readR(finder.probability(), finder.width(), finder.height());
    const double iou = iouWithFigure(p, finder.width(), finder.height(), 4 * frame);
    if (frame == 0) {
      // Nothing has come back yet: the whole frame's probability alone.
      EXPECT_TRUE(finder.tracker().tracks().empty());
      wholeIou = iou;
    } else {
      trackedIou = iou;
    }
    glFinish();  // as a host's read-back of its frame does: the results are there next frame
  }
  EXPECT_GE(finder.resultsTaken(), 4);
  ASSERT_EQ(finder.tracker().tracks().size(), 1u);
  EXPECT_EQ(finder.tracker().tracks()[0].graph, zv::finder::CropGraph::Pose);
  EXPECT_GE(finder.tracker().tracks()[0].results, 3);
  std::printf("[ finder ] IoU with the figure: whole frame %.3f, tracked %.3f\n", wholeIou,
              trackedIou);
  EXPECT_GE(trackedIou, 0.85);
  EXPECT_GE(wholeIou, 0.85);
}

// A pose crop whose graph sees no one in it shows the whole frame's
// probability over its square, and the whole frame's seeds with it: without
// them the clean-up would take the person there for a stray patch and clear
// the frame. A presence bound above 1 makes every pose crop such a crop.
TEST(PersonFinder, ACropThatSeesNoOneKeepsTheWholeFramesSeeds) {
  ZV_REQUIRE_GL();
  std::string error;
  zv::finder::TrackerRules rules;
  rules.lostPresence = 2.f;
  zv::finder::PersonFinder finder(rules);
  ASSERT_TRUE(finder.init(&error)) << error;
  for (int frame = 0; frame < 5; ++frame) {
    const Picture picture(4 * frame);
    ASSERT_TRUE(finder.find(picture.input(), zv::finder::FinderMode::Tracked,
                            zv::finder::People::MainPerson));
    const int w = finder.width(), h = finder.height();
    const std::vector<float> p = readR(finder.probability(), w, h);
    const std::vector<float> seeds = readR(finder.seeds(), w, h);
    int sure = 0, seeded = 0;
    for (size_t i = 0; i < p.size(); ++i) {
      sure += p[i] > 0.9f;
      seeded += seeds[i] > 0.5f;
    }
    EXPECT_GE(iouWithFigure(p, w, h, 4 * frame), 0.85) << "frame " << frame;
    EXPECT_GT(sure, 0) << "frame " << frame;
    EXPECT_GE(seeded, sure / 4) << "frame " << frame << ": the person has no seeds";
    glFinish();
  }
  ASSERT_EQ(finder.tracker().tracks().size(), 1u) << "found again from the whole frame each time";
  EXPECT_GE(finder.resultsTaken(), 3);
}

// A host's sampler objects and pixel-pack settings: the finder's passes and
// read-backs work under them and hand them back as found.
TEST(PersonFinder, AHostsSamplersAndPackSettingsComeBackAsFound) {
  ZV_REQUIRE_GL();
  std::string error;
  zv::finder::PersonFinder finder;
  ASSERT_TRUE(finder.init(&error)) << error;
  gl::GlSampler nearest(gl::genSampler());
  glSamplerParameteri(nearest.get(), GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glSamplerParameteri(nearest.get(), GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  for (GLuint unit = 0; unit < 4; ++unit) glBindSampler(unit, nearest.get());
  glPixelStorei(GL_PACK_ALIGNMENT, 8);
  glPixelStorei(GL_PACK_SKIP_ROWS, 3);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 5);
  glPixelStorei(GL_PACK_ROW_LENGTH, 999);
  for (int frame = 0; frame < 4; ++frame) {
    const Picture picture(4 * frame);
    ASSERT_TRUE(finder.find(picture.input(), zv::finder::FinderMode::Tracked,
                            zv::finder::People::Everyone));
    glFinish();
  }
  for (GLuint unit = 0; unit < 4; ++unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    GLint bound = 0;
    glGetIntegerv(GL_SAMPLER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), nearest.get()) << "unit " << unit;
    glBindSampler(unit, 0);
  }
  glActiveTexture(GL_TEXTURE0);
  const struct {
    GLenum name;
    GLint value;
  } pack[] = {{GL_PACK_ALIGNMENT, 8}, {GL_PACK_SKIP_ROWS, 3}, {GL_PACK_SKIP_PIXELS, 5},
              {GL_PACK_ROW_LENGTH, 999}};
  for (const auto& p : pack) {
    GLint v = 0;
    glGetIntegerv(p.name, &v);
    EXPECT_EQ(v, p.value) << std::hex << p.name;
  }
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // The read-backs were whole: the figure is followed in its pose crop.
  ASSERT_EQ(finder.tracker().tracks().size(), 1u);
  EXPECT_EQ(finder.tracker().tracks()[0].graph, zv::finder::CropGraph::Pose);
  EXPECT_GE(finder.tracker().tracks()[0].results, 2);
}

// A close-up as tall as the picture runs the square person graph, and its
// matte is joined by the whole-frame probability: nowhere in its square is
// the composite below what the whole frame found.
TEST(PersonFinder, ACloseUpTallAsThePictureKeepsWhatTheWholeFrameFinds) {
  ZV_REQUIRE_GL();
  std::string error;
  const zv::net::Graph* graph = zv::net::builtInGraph(zv::net::BuiltInModel::LandscapePerson, &error);
  ASSERT_NE(graph, nullptr) << error;
  zv::net::NetworkRunner runner;
  zv::finder::PersonFinder finder;
  ASSERT_TRUE(runner.init(*graph, &error)) << error;
  ASSERT_TRUE(finder.init(&error)) << error;
  for (int frame = 0; frame < 4; ++frame) {
    const Picture picture(8, true);
    ASSERT_TRUE(finder.find(picture.input(), zv::finder::FinderMode::Tracked,
                            zv::finder::People::Everyone));
    glFinish();
  }
  ASSERT_EQ(finder.tracker().tracks().size(), 1u);
  const zv::finder::Track& track = finder.tracker().tracks()[0];
  EXPECT_EQ(track.graph, zv::finder::CropGraph::Selfie);
  const zv::finder::Box square = track.crop.box();
  EXPECT_GE(square.height(), 0.95f * kH);

  const Picture picture(8, true);
  ASSERT_TRUE(finder.find(picture.input(), zv::finder::FinderMode::Tracked,
                          zv::finder::People::Everyone));
  ASSERT_NE(runner.run(picture.input()), 0u);
  const int w = finder.width(), h = finder.height();
  const std::vector<float> composite = readR(finder.probability(), w, h);
  const int ww = runner.outputWidth(), wh = runner.outputHeight();
  const std::vector<float> whole = readR(runner.output(), ww, wh);
  // The whole frame's probability sampled as the composite samples it.
  const auto sampled = [&](float u, float v) {
    const float x = u * ww - 0.5f, y = v * wh - 0.5f;
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const float fx = x - x0, fy = y - y0;
    const auto at = [&](int i, int j) {
      return whole[static_cast<size_t>(std::clamp(j, 0, wh - 1) * ww + std::clamp(i, 0, ww - 1))];
    };
    return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
           (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
  };
  int inside = 0;
  float worst = 0.f;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
      if (u * kW < square.x0 || u * kW >= square.x1 || v * kH < square.y0 || v * kH >= square.y1)
        continue;
      ++inside;
      worst = std::max(worst, sampled(u, v) - composite[static_cast<size_t>(y) * w + x]);
    }
  EXPECT_GT(inside, w * h / 4);
  EXPECT_LE(worst, 2e-3f) << "the composite fell below the whole frame's probability";
}

}  // namespace
