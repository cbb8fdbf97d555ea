// The two networks the finder runs on a square crop around a person, on the
// GPU against the plain float32 CPU run of the same graph: the pose landmark
// graph (landmarks, presence and mask) and the square person graph. The
// rendered crops are whole pixels of the picture at the networks' own input
// size, so that the stretch to the input is exact and only the networks are
// compared; on real footage the crop has any size, and the input the network
// saw is read back and given to the float run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ffhost/image.h"
#include "gl/gl_objects.h"
#include "net/runner.h"
#include "render/sample_figure.h"
#include "support/gl_context.h"
#include "support/net_output.h"
#include "support/net_reference.h"
#include "support/sample_pose.h"

namespace {

using zvtest::readOutput;

using zv::net::BuiltInModel;
using zv::net::CropRect;
using zv::net::Graph;
using zv::net::NetworkRunner;

constexpr int kSide = zv::net::kPoseInputSize;
static_assert(zv::net::kSquarePersonInputSize == kSide);

// An opaque RGBA8 picture, rows top first, and where in it the crop lies.
struct CropPicture {
  ffhost::Image picture;
  int left = 0;
  int top = 0;
};

ffhost::Image opaque(const zv::sample::Picture& p) {
  ffhost::Image image;
  image.width = p.width;
  image.height = p.height;
  image.pixels = p.rgba;
  return image;
}

// The sample figure, full body, filling the crop.
CropPicture fullBody() {
  zv::sample::FigureClip clip;
  clip.width = kSide;
  clip.height = kSide;
  return {opaque(zv::sample::renderFigureOpaque(clip, 12)), 0, 0};
}

// The figure on a patterned wallpaper in a larger landscape picture, cropped
// around the figure's middle.
CropPicture croppedFromLandscape() {
  zv::sample::FigureClip clip;
  clip.width = 448;
  clip.height = 320;
  return {zvtest::standOn(clip, 30, zvtest::wallpaper(clip.width, clip.height)), 96, 40};
}

CropPicture noise() {
  std::mt19937 rng(5);
  ffhost::Image image(kSide, kSide);
  for (std::size_t i = 0; i < image.pixels.size(); ++i)
    image.pixels[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(rng() & 255);
  return {image, 0, 0};
}

std::vector<float> inputTensor(const CropPicture& c) {
  std::vector<float> hwc(static_cast<std::size_t>(kSide * kSide * 3));
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      for (int ch = 0; ch < 3; ++ch)
        hwc[static_cast<std::size_t>((y * kSide + x) * 3 + ch)] =
            c.picture.pixels[static_cast<std::size_t>(((c.top + y) * c.picture.width + c.left + x) * 4 + ch)] /
            255.f;
  return hwc;
}

// The picture as GL holds it (bottom row first).
gl::GlTexture upload(const ffhost::Image& image) {
  std::vector<std::uint8_t> flipped(image.pixels.size());
  const std::size_t row = static_cast<std::size_t>(image.width) * 4;
  for (int y = 0; y < image.height; ++y)
    std::copy_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(y * row), row,
                flipped.begin() + static_cast<std::ptrdiff_t>((image.height - 1 - y) * row));
  gl::GlTexture tex(gl::genTexture());
  glBindTexture(GL_TEXTURE_2D, tex.get());
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               flipped.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, 0);
  return tex;
}

// Runs the runner on the crop of the picture; false when it gives no texture.
bool runOnCrop(NetworkRunner& runner, const CropPicture& c) {
  gl::GlTexture tex = upload(c.picture);
  gl::FrameInput input;
  input.texture = tex.get();
  input.width = input.hardwareWidth = static_cast<unsigned>(c.picture.width);
  input.height = input.hardwareHeight = static_cast<unsigned>(c.picture.height);
  return runner.run(input, CropRect{float(c.left), float(c.top), float(kSide), float(kSide)}) != 0;
}

float sigmoid(float v) { return 1.f / (1.f + std::exp(-v)); }
float identity(float v) { return v; }

// How far a mask of probabilities (after `toProbability`) is from the reference.
struct MaskDifference {
  double mean = 0.0;
  float largest = 0.f;
  double fractionAbove = 0.0;  // of pixels more than 0.05 off
  int flipped = 0;             // across 0.5 where the reference is 0.05 or more away from it
};

MaskDifference compareMasks(const std::vector<float>& gpu, const std::vector<float>& ref,
                            float (*toProbability)(float)) {
  MaskDifference d;
  int above = 0;
  for (std::size_t i = 0; i < gpu.size(); ++i) {
    const float g = toProbability(gpu[i]), r = toProbability(ref[i]);
    const float e = std::fabs(g - r);
    d.mean += e;
    d.largest = std::max(d.largest, e);
    above += e > 0.05f;
    if (std::fabs(r - 0.5f) > 0.05f && (g > 0.5f) != (r > 0.5f)) ++d.flipped;
  }
  d.mean /= static_cast<double>(gpu.size());
  d.fractionAbove = static_cast<double>(above) / static_cast<double>(gpu.size());
  return d;
}

// Activations stored as half floats: a float run of the same graph gives the
// masks within 2e-4. In half floats most pixels stay within a few thousandths;
// a few near 0.5 move further (at most 0.32 seen, on 0.21 % of the pixels of
// noise), and none crosses 0.5 where the reference is clear of it.
void expectClose(const MaskDifference& m) {
  EXPECT_LE(m.mean, 0.005);
  EXPECT_LE(m.fractionAbove, 0.005);
  EXPECT_EQ(m.flipped, 0) << "pixels on the other side of 0.5 where the reference is clear";
}

struct PictureCase {
  const char* name;
  CropPicture (*make)();
};
void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

const PictureCase kPictures[] = {{"FullBody", fullBody},
                                 {"CroppedFromLandscape", croppedFromLandscape},
                                 {"Noise", noise}};

class PoseNetwork : public ::testing::TestWithParam<PictureCase> {};

// Landmarks, presence and mask, with only those three outputs drawn.
TEST_P(PoseNetwork, GpuMatchesTheFloatReference) {
  ZV_REQUIRE_GL();
  std::string error;
  const Graph* graph = zv::net::builtInGraph(BuiltInModel::PoseLandmarks, &error);
  ASSERT_NE(graph, nullptr) << error;
  NetworkRunner runner;
  zv::net::RunnerOptions options;
  options.outputs = {zv::net::kPoseLandmarks, zv::net::kPosePresence, zv::net::kPoseMask};
  ASSERT_TRUE(runner.init(*graph, &error, options)) << error;
  ASSERT_EQ(runner.outputCount(), 3);

  const CropPicture picture = GetParam().make();
  ASSERT_TRUE(runOnCrop(runner, picture));
  const std::vector<float> landmarks = readOutput(runner, 0, 1, 1, 195);
  const std::vector<float> presence = readOutput(runner, 1, 1, 1, 1);
  const std::vector<float> mask = readOutput(runner, 2, kSide, kSide, 1);
  ASSERT_EQ(landmarks.size(), 195u);
  ASSERT_EQ(presence.size(), 1u);
  ASSERT_EQ(mask.size(), static_cast<std::size_t>(kSide * kSide));

  std::vector<std::vector<float>> values;
  const std::vector<float> refLandmarks = zvtest::runReference(*graph, inputTensor(picture), &values);
  const std::vector<int> outputs = graph->outputList();
  const std::vector<float>& refPresence = values[static_cast<std::size_t>(outputs[1])];
  const std::vector<float>& refMask = values[static_cast<std::size_t>(outputs[2])];

  // The largest activation of the float run: half floats (to 65504) must hold it.
  float largest = 0.f;
  for (std::size_t t = 0; t < values.size(); ++t)
    if (!graph->tensors[t].isConstant())
      for (float v : values[t]) largest = std::max(largest, std::fabs(v));
  EXPECT_LT(largest, 8192.f) << "too near the half-float range";

  // Landmark positions (x, y of each of the 39) in input pixels; the two
  // alignment points, which place the next frame's crop, on their own.
  float worstPosition = 0.f, worstAlignment = 0.f;
  for (int l = 0; l < 39; ++l)
    for (int k = 0; k < 2; ++k) {
      const float d = std::fabs(landmarks[static_cast<std::size_t>(l * 5 + k)] -
                                refLandmarks[static_cast<std::size_t>(l * 5 + k)]);
      worstPosition = std::max(worstPosition, d);
      if (l == 33 || l == 34) worstAlignment = std::max(worstAlignment, d);
    }
  const float presenceDifference = std::fabs(presence[0] - refPresence[0]);
  MaskDifference m = compareMasks(mask, refMask, sigmoid);
  // Half-float rounding moves the arms' landmarks (13-22, 35-38) by up to
  // about 2.5 px, 1 % of the crop, while the mask, the presence and the
  // alignment points stay close to the float run.
  EXPECT_LE(worstPosition, 3.f) << "landmark pixels";
  EXPECT_LE(worstAlignment, 0.5f) << "alignment point pixels";
  EXPECT_LE(presenceDifference, 0.01f);
  expectClose(m);
  std::printf("[ %s ] landmarks %.3f px (alignment %.3f), presence %.4f (reference %.4f); "
              "mask: mean %.5f, largest %.4f, %.3f %% above 0.05; largest activation %.1f\n",
              GetParam().name, worstPosition, worstAlignment, presenceDifference, refPresence[0],
              m.mean, m.largest, 100.0 * m.fractionAbove, largest);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Pictures, PoseNetwork, ::testing::ValuesIn(kPictures),
                         [](const auto& info) { return std::string(info.param.name); });

// The finder needs neither the heat maps nor the world landmarks: asked for
// the other three, no pass computes those two.
TEST(PoseNetwork, DrawsNoPassForTheOutputsNotAskedFor) {
  ZV_REQUIRE_GL();
  std::string error;
  const Graph* graph = zv::net::builtInGraph(BuiltInModel::PoseLandmarks, &error);
  ASSERT_NE(graph, nullptr) << error;
  NetworkRunner all, three;
  zv::net::RunnerOptions options;
  options.outputs = {zv::net::kPoseLandmarks, zv::net::kPosePresence, zv::net::kPoseMask};
  ASSERT_TRUE(all.init(*graph, &error)) << error;
  ASSERT_TRUE(three.init(*graph, &error, options)) << error;
  const std::vector<int> outputs = graph->outputList();
  for (int pruned : {zv::net::kPoseHeatMaps, zv::net::kPoseWorldLandmarks}) {
    const int tensor = outputs[static_cast<std::size_t>(pruned)];
    int writer = -1;
    for (std::size_t i = 0; i < graph->ops.size(); ++i)
      if (graph->ops[i].output == tensor) writer = static_cast<int>(i);
    // The world landmarks are a reshape of a convolution's vector: that convolution.
    if (graph->ops[static_cast<std::size_t>(writer)].kind == zv::net::OpKind::Reshape)
      for (std::size_t i = 0; i < graph->ops.size(); ++i)
        if (graph->ops[i].output == graph->ops[static_cast<std::size_t>(writer)].inputs[0])
          writer = static_cast<int>(i);
    auto computes = [writer](const NetworkRunner& r) {
      for (const zv::net::Pass& pass : r.plan().passes)
        if (std::find(pass.ops.begin(), pass.ops.end(), writer) != pass.ops.end()) return true;
      return false;
    };
    EXPECT_TRUE(computes(all)) << graph->tensors[static_cast<std::size_t>(tensor)].name;
    EXPECT_FALSE(computes(three)) << graph->tensors[static_cast<std::size_t>(tensor)].name;
  }
  EXPECT_LT(three.drawCount(), all.drawCount());
  EXPECT_LT(three.multiplyAdds(), all.multiplyAdds());
  std::printf("passes %zu of %zu, draws %d of %d, %.1f of %.1f M multiply-adds\n",
              three.plan().passes.size(), all.plan().passes.size(), three.drawCount(), all.drawCount(),
              three.multiplyAdds() / 1e6, all.multiplyAdds() / 1e6);
}

class SquarePersonNetwork : public ::testing::TestWithParam<PictureCase> {};

TEST_P(SquarePersonNetwork, GpuMatchesTheFloatReference) {
  ZV_REQUIRE_GL();
  std::string error;
  const Graph* graph = zv::net::builtInGraph(BuiltInModel::SquarePerson, &error);
  ASSERT_NE(graph, nullptr) << error;
  NetworkRunner runner;
  ASSERT_TRUE(runner.init(*graph, &error)) << error;

  const CropPicture picture = GetParam().make();
  ASSERT_TRUE(runOnCrop(runner, picture));
  const std::vector<float> gpu = readOutput(runner, 0, kSide, kSide, 1);
  ASSERT_EQ(gpu.size(), static_cast<std::size_t>(kSide * kSide));
  const std::vector<float> ref = zvtest::runReference(*graph, inputTensor(picture));
  ASSERT_EQ(ref.size(), gpu.size());
  const MaskDifference m = compareMasks(gpu, ref, identity);
  expectClose(m);
  std::printf("[ %s ] mask: mean %.5f, largest %.4f, %.3f %% above 0.05\n", GetParam().name, m.mean,
              m.largest, 100.0 * m.fractionAbove);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Pictures, SquarePersonNetwork, ::testing::ValuesIn(kPictures),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- real footage ----

// What the prepare pass fed the network for `crop`: the same rectangle through
// a 1x1 identity convolution of a graph with the same input size (the input's
// half floats come back unchanged).
std::vector<float> preparedInput(const gl::FrameInput& picture, const CropRect& crop) {
  Graph g;
  g.tensors.push_back({"input", {1, kSide, kSide, 3}, {}});
  std::vector<float> unit(9, 0.f);
  unit[0] = unit[4] = unit[8] = 1.f;
  g.tensors.push_back({"w", {3, 1, 1, 3}, unit});
  g.tensors.push_back({"b", {3}, {0.f, 0.f, 0.f}});
  g.tensors.push_back({"out", {1, kSide, kSide, 3}, {}});
  zv::net::Op op;
  op.kind = zv::net::OpKind::Conv2D;
  op.inputs = {0, 1, 2};
  op.output = 3;
  g.ops.push_back(op);
  g.input = 0;
  g.output = 3;
  NetworkRunner runner;
  if (!runner.init(g) || runner.run(picture, crop) == 0) return {};
  return readOutput(runner, 0, kSide, kSide, 3);
}

struct Footage {
  const char* sequence;
  int frame;
  double minIou;     // against the hand-drawn mask
  bool hipsOnMask;   // else only inside the mask's bounding box
};

// Frames of real video with a hand-drawn mask of one person: the square crop
// around the mask (a third larger than its longer side, reaching past the
// picture's edge where it must) through the pose graph. The GPU agrees with
// the float run of the same input, its mask finds the annotated person, and
// the centre of the hips (landmark 33) falls on them: the crop's rows and
// columns, and the landmarks' pixels, run the way runner.h says.
TEST(PoseNetworkOnFootage, FindsTheAnnotatedPersonInACrop) {
  ZV_REQUIRE_GL();
#ifndef ZV_PEOPLE_DIR
  GTEST_SKIP() << "built without ZV_PEOPLE_DIR";
#else
  struct stat folder;
  if (stat(ZV_PEOPLE_DIR, &folder) != 0) GTEST_SKIP() << "no footage in " << ZV_PEOPLE_DIR;
  std::string error;
  const Graph* graph = zv::net::builtInGraph(BuiltInModel::PoseLandmarks, &error);
  ASSERT_NE(graph, nullptr) << error;
  NetworkRunner runner;
  zv::net::RunnerOptions options;
  options.outputs = {zv::net::kPoseLandmarks, zv::net::kPosePresence, zv::net::kPoseMask};
  ASSERT_TRUE(runner.init(*graph, &error, options)) << error;

  // 0.895, 0.927, 0.927 and 0.534 measured. The swing's mask holds its seat
  // and chains, which the pose graph leaves out, and the sitting rider's hips
  // fall just off it; its crop reaches 67 rows above the picture, the parkour
  // one 5.
  const Footage footage[] = {{"hike", 0, 0.8, true}, {"tennis", 30, 0.8, true},
                             {"parkour", 20, 0.8, true}, {"swing", 10, 0.45, false}};
  for (const Footage& f : footage) {
    SCOPED_TRACE(f.sequence);
    char name[16];
    std::snprintf(name, sizeof name, "%05d", f.frame);
    const std::string base = std::string(ZV_PEOPLE_DIR) + "/" + f.sequence;
    const ffhost::Image frame = ffhost::loadImage(base + "/frames/" + name + ".jpg", &error);
    const ffhost::Image truth = ffhost::loadImage(base + "/gt/" + name + ".png", &error);
    ASSERT_FALSE(frame.empty() || truth.empty()) << error;
    auto person = [&](int x, int y) {
      return x >= 0 && y >= 0 && x < truth.width && y < truth.height &&
             truth.pixels[static_cast<std::size_t>((y * truth.width + x) * 4)] > 127;
    };
    int left = truth.width, top = truth.height, right = -1, bottom = -1;
    for (int y = 0; y < truth.height; ++y)
      for (int x = 0; x < truth.width; ++x)
        if (person(x, y)) left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
                          bottom = std::max(bottom, y);
    ASSERT_GE(right, left);
    const float side = 1.33f * static_cast<float>(std::max(right - left, bottom - top) + 1);
    const CropRect crop{0.5f * static_cast<float>(left + right + 1) - side / 2,
                        0.5f * static_cast<float>(top + bottom + 1) - side / 2, side, side};

    gl::GlTexture tex = upload(frame);
    gl::FrameInput input;
    input.texture = tex.get();
    input.width = input.hardwareWidth = static_cast<unsigned>(frame.width);
    input.height = input.hardwareHeight = static_cast<unsigned>(frame.height);
    const std::vector<float> prepared = preparedInput(input, crop);
    ASSERT_EQ(prepared.size(), static_cast<std::size_t>(kSide * kSide * 3));
    ASSERT_NE(runner.run(input, crop), 0u);
    const std::vector<float> landmarks = readOutput(runner, 0, 1, 1, 195);
    const std::vector<float> presence = readOutput(runner, 1, 1, 1, 1);
    const std::vector<float> mask = readOutput(runner, 2, kSide, kSide, 1);
    ASSERT_EQ(mask.size(), static_cast<std::size_t>(kSide * kSide));

    std::vector<std::vector<float>> values;
    const std::vector<float> refLandmarks = zvtest::runReference(*graph, prepared, &values);
    const std::vector<int> outputs = graph->outputList();
    float worstPosition = 0.f;
    for (int l = 0; l < 39; ++l)
      for (int k = 0; k < 2; ++k)
        worstPosition = std::max(worstPosition, std::fabs(landmarks[static_cast<std::size_t>(l * 5 + k)] -
                                                          refLandmarks[static_cast<std::size_t>(l * 5 + k)]));
    EXPECT_LE(worstPosition, 1.5f);
    EXPECT_LE(std::fabs(presence[0] - values[static_cast<std::size_t>(outputs[1])][0]), 0.01f);
    expectClose(compareMasks(mask, values[static_cast<std::size_t>(outputs[2])], sigmoid));

    // Against the hand-drawn mask, over the crop's pixels inside the picture.
    const float scale = side / static_cast<float>(kSide);
    int both = 0, either = 0;
    for (int v = 0; v < kSide; ++v)
      for (int u = 0; u < kSide; ++u) {
        const int x = static_cast<int>(std::floor(crop.x + (static_cast<float>(u) + 0.5f) * scale));
        const int y = static_cast<int>(std::floor(crop.y + (static_cast<float>(v) + 0.5f) * scale));
        if (x < 0 || y < 0 || x >= truth.width || y >= truth.height) continue;
        const bool found = mask[static_cast<std::size_t>(v * kSide + u)] > 0.f;  // logit: p > 0.5
        both += found && person(x, y);
        either += found || person(x, y);
      }
    const double iou = either ? double(both) / double(either) : 0.0;
    const int hipX = static_cast<int>(std::floor(crop.x + landmarks[33 * 5] * scale));
    const int hipY = static_cast<int>(std::floor(crop.y + landmarks[33 * 5 + 1] * scale));
    EXPECT_GE(presence[0], 0.5f);
    EXPECT_GE(iou, f.minIou);
    EXPECT_TRUE(hipX >= left && hipX <= right && hipY >= top && hipY <= bottom)
        << "hips at " << hipX << ", " << hipY;
    if (f.hipsOnMask) {
      EXPECT_TRUE(person(hipX, hipY)) << "hips at " << hipX << ", " << hipY;
    }
    std::printf("[ %s %d ] crop %.0f,%.0f side %.0f: presence %.3f, mask IoU %.3f, hips at %d,%d; "
                "landmarks within %.3f px of the float run\n",
                f.sequence, f.frame, crop.x, crop.y, side, presence[0], iou, hipX, hipY, worstPosition);
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
#endif
}

}  // namespace
