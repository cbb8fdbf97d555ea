// The built-in person network on the GPU against the plain float32 CPU run of
// the same graph, on pictures at the model's own input size (so that the
// stretch to the input is exact and only the network is compared).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "gl/gl_objects.h"
#include "net/person_matte.h"
#include "net/runner.h"
#include "render/sample_figure.h"
#include "support/gl_context.h"
#include "support/net_reference.h"
#include "support/sample_pose.h"

namespace {

constexpr int kW = zv::net::kPersonInputWidth;
constexpr int kH = zv::net::kPersonInputHeight;

// An opaque RGBA8 picture, rows top first.
using Rgba = std::vector<std::uint8_t>;

zv::sample::FigureClip clipAtModelSize() {
  zv::sample::FigureClip clip;
  clip.width = kW;
  clip.height = kH;
  return clip;
}

// The sample figure over flat grey, with no alpha left.
Rgba flattenedSample(int frame) {
  const zv::sample::Picture pm = zv::sample::renderFigurePremultiplied(clipAtModelSize(), frame);
  Rgba out(pm.rgba.size());
  for (std::size_t i = 0; i < pm.rgba.size(); i += 4) {
    const int a = pm.rgba[i + 3];
    for (int c = 0; c < 3; ++c)
      out[i + c] = static_cast<std::uint8_t>(pm.rgba[i + c] + (255 - a) * 128 / 255);
    out[i + 3] = 255;
  }
  return out;
}

Rgba noise() {
  std::mt19937 rng(3);
  Rgba out(static_cast<std::size_t>(kW * kH * 4), 255);
  for (std::size_t i = 0; i < out.size(); ++i)
    if (i % 4 != 3) out[i] = static_cast<std::uint8_t>(rng() & 255);
  return out;
}

Rgba opaqueSample(int frame) { return zv::sample::renderFigureOpaque(clipAtModelSize(), frame).rgba; }

// The figure on a patterned wallpaper: the network finds less of it there, and
// the GPU must still agree with the reference.
Rgba onWallpaper(int frame) {
  return zvtest::standOn(clipAtModelSize(), frame, zvtest::wallpaper(kW, kH)).pixels;
}

struct PictureCase {
  const char* name;
  Rgba (*make)();
  // Half-float activations move the probability most where it is near 0.5,
  // which texture behind the figure makes common: 0.042 measured there.
  float tolerance = 0.03f;
};

void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

std::vector<float> toInputTensor(const Rgba& rgba) {
  std::vector<float> hwc(static_cast<std::size_t>(kW * kH * 3));
  for (int i = 0; i < kW * kH; ++i)
    for (int c = 0; c < 3; ++c)
      hwc[static_cast<std::size_t>(i * 3 + c)] = rgba[static_cast<std::size_t>(i * 4 + c)] / 255.f;
  return hwc;
}

// Runs the runner on the picture (uploaded bottom row first, as GL holds it)
// and returns the probability, row 0 at the top.
std::vector<float> runOnGpu(zv::net::NetworkRunner& runner, const Rgba& rgba) {
  Rgba flipped(rgba.size());
  const std::size_t row = static_cast<std::size_t>(kW * 4);
  for (int y = 0; y < kH; ++y)
    std::copy_n(rgba.begin() + static_cast<std::ptrdiff_t>(y * row), row,
                flipped.begin() + static_cast<std::ptrdiff_t>((kH - 1 - y) * row));
  gl::GlTexture tex(gl::genTexture());
  glBindTexture(GL_TEXTURE_2D, tex.get());
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, 0);
  gl::FrameInput input;
  input.texture = tex.get();
  input.width = input.hardwareWidth = kW;
  input.height = input.hardwareHeight = kH;
  const GLuint out = runner.run(input);
  if (out == 0) return {};
  std::vector<float> texels(static_cast<std::size_t>(runner.outputWidth() * runner.outputHeight() * 4));
  glBindTexture(GL_TEXTURE_2D, out);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  std::vector<float> p(static_cast<std::size_t>(kW * kH));
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = texels[i * 4];
  return p;
}

class PersonNetwork : public ::testing::TestWithParam<PictureCase> {};

TEST_P(PersonNetwork, GpuMatchesTheFloatReference) {
  ZV_REQUIRE_GL();
  std::string error;
  const zv::net::Graph* graph = zv::net::builtInPersonGraph(&error);
  ASSERT_NE(graph, nullptr) << error;
  zv::net::NetworkRunner runner;
  ASSERT_TRUE(runner.init(*graph, &error)) << error;

  const Rgba picture = GetParam().make();
  const std::vector<float> gpu = runOnGpu(runner, picture);
  ASSERT_EQ(gpu.size(), static_cast<std::size_t>(kW * kH));
  const std::vector<float> ref = zvtest::runReference(*graph, toInputTensor(picture));
  ASSERT_EQ(ref.size(), gpu.size());

  float worst = 0.f;
  int flipped = 0;
  for (std::size_t i = 0; i < gpu.size(); ++i) {
    worst = std::max(worst, std::fabs(gpu[i] - ref[i]));
    if (std::fabs(ref[i] - 0.5f) > 0.05f && (gpu[i] > 0.5f) != (ref[i] > 0.5f)) ++flipped;
  }
  EXPECT_LE(worst, GetParam().tolerance);
  EXPECT_EQ(flipped, 0) << "pixels on the other side of 0.5 where the reference is clear";
  RecordProperty("max_difference", std::to_string(worst));
  std::printf("[ %s ] largest difference from the reference: %.4f\n", GetParam().name, worst);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Pictures, PersonNetwork,
                         ::testing::Values(PictureCase{"FlattenedSample", [] { return flattenedSample(5); }},
                                           PictureCase{"OpaqueSample", [] { return opaqueSample(20); }},
                                           PictureCase{"OnWallpaper", [] { return onWallpaper(0); }, 0.05f},
                                           PictureCase{"Noise", noise}),
                         [](const auto& info) { return std::string(info.param.name); });

// The person found in the flattened sample agrees with the sample's own matte.
TEST(PersonNetwork, FindsTheSampleFigure) {
  ZV_REQUIRE_GL();
  std::string error;
  const zv::net::Graph* graph = zv::net::builtInPersonGraph(&error);
  ASSERT_NE(graph, nullptr) << error;
  zv::net::NetworkRunner runner;
  ASSERT_TRUE(runner.init(*graph, &error)) << error;
  for (int frame : {0, 12, 30}) {
    const std::vector<float> p = runOnGpu(runner, flattenedSample(frame));
    ASSERT_EQ(p.size(), static_cast<std::size_t>(kW * kH));
    const zv::sample::Picture matte = zv::sample::renderFigure(clipAtModelSize(), frame);
    int both = 0, either = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
      const bool person = p[i] > 0.5f, figure = matte.rgba[i * 4 + 3] > 127;
      both += person && figure;
      either += person || figure;
    }
    ASSERT_GT(either, 0);
    const double iou = double(both) / double(either);
    EXPECT_GE(iou, 0.85) << "frame " << frame;
    std::printf("[ frame %d ] IoU with the sample's matte: %.3f\n", frame, iou);
  }
}

}  // namespace
