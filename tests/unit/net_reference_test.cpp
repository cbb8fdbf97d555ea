// The CPU reference of the network: each op's semantics pinned on hand-made
// graphs with values worked out by hand, then the bundled model on the
// sample figure against the figure's own matte.
#include "support/net_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "net/graph.h"
#include "render/sample_figure.h"

namespace {

using zv::net::Graph;
using zv::net::Op;
using zv::net::OpKind;
using zv::net::Tensor;

// One op from the input to the output, plus its constants.
struct OneOp {
  Graph g;
  explicit OneOp(std::vector<int> inShape) { g.input = add(std::move(inShape), {}); }
  int add(std::vector<int> shape, std::vector<float> data) {
    Tensor t;
    t.name = "t" + std::to_string(g.tensors.size());
    t.shape = std::move(shape);
    t.data = std::move(data);
    g.tensors.push_back(std::move(t));
    return static_cast<int>(g.tensors.size()) - 1;
  }
  // inputs: the graph's input first, then `more` (constants or extra inputs).
  Graph finish(OpKind kind, std::vector<int> outShape, std::vector<int> more = {}, int stride = 1) {
    Op op;
    op.kind = kind;
    op.inputs = {g.input};
    op.inputs.insert(op.inputs.end(), more.begin(), more.end());
    op.strideH = op.strideW = stride;
    op.output = g.output = add(std::move(outShape), {});
    g.ops.push_back(op);
    return g;
  }
};

// A single-channel picture v(y, x) = 10 y + x + 1, so every value names its place.
std::vector<float> placeValues(int h, int w) {
  std::vector<float> v;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) v.push_back(10.f * y + x + 1.f);
  return v;
}

// A k x k one-channel kernel with weight 1 at (ky, kx) only.
std::vector<float> tap(int k, int ky, int kx) {
  std::vector<float> w(k * k, 0.f);
  w[ky * k + kx] = 1.f;
  return w;
}

Graph conv1(int in, int k, int stride, std::vector<float> weights, float bias) {
  OneOp b({1, in, in, 1});
  const int w = b.add({1, k, k, 1}, std::move(weights));
  const int bi = b.add({1}, {bias});
  const int out = (in + stride - 1) / stride;
  return b.finish(OpKind::Conv2D, {1, out, out, 1}, {w, bi}, stride);
}

// input (1x2x2x2) op b; b is a constant here, which the reference reads alike.
Graph binary(OpKind kind, std::vector<int> bShape, std::vector<float> b) {
  OneOp g({1, 2, 2, 2});
  const int bi = g.add(std::move(bShape), std::move(b));
  return g.finish(kind, {1, 2, 2, 2}, {bi});
}

struct RefCase {
  const char* label;
  std::function<Graph()> graph;
  std::vector<float> input;  // HWC
  std::vector<float> expected;
};

TEST(NetReference, OpsOnHandMadeGraphs) {
  const RefCase cases[] = {
      // SAME, 3x3 stride 2 on 4x4: one pixel of padding after, none before,
      // so output i reads input rows 2i, 2i+1, 2i+2.
      {"3x3/2 on 4x4, tap (0,0) reads (2i, 2j)",
       [] { return conv1(4, 3, 2, tap(3, 0, 0), 0); },
       placeValues(4, 4),
       {1, 3, 21, 23}},
      {"3x3/2 on 4x4, tap (0,2) reads (2i, 2j+2)",
       [] { return conv1(4, 3, 2, tap(3, 0, 2), 0); },
       placeValues(4, 4),
       {3, 0, 23, 0}},
      {"3x3/2 on 4x4, all ones plus bias",
       [] { return conv1(4, 3, 2, std::vector<float>(9, 1.f), 0.5f); },
       placeValues(4, 4),
       {108.5f, 81.5f, 162.5f, 114.5f}},
      // 3x3 stride 2 on 5x5: two pixels of padding, one before.
      {"3x3/2 on 5x5, tap (0,0) reads (2i-1, 2j-1)",
       [] { return conv1(5, 3, 2, tap(3, 0, 0), 0); },
       placeValues(5, 5),
       {0, 0, 0, 0, 12, 14, 0, 32, 34}},
      // 5x5 stride 2 on 4x4: three pixels of padding, one before: rows 2i-1 .. 2i+3.
      {"5x5/2 on 4x4, tap (0,0) reads (2i-1, 2j-1)",
       [] { return conv1(4, 5, 2, tap(5, 0, 0), 0); },
       placeValues(4, 4),
       {0, 0, 0, 12}},
      {"5x5/2 on 4x4, tap (4,4) reads (2i+3, 2j+3)",
       [] { return conv1(4, 5, 2, tap(5, 4, 4), 0); },
       placeValues(4, 4),
       {34, 0, 0, 0}},
      {"1x1 conv weights are [out, kh, kw, in]",
       [] {
         OneOp b({1, 1, 1, 2});
         const int w = b.add({3, 1, 1, 2}, {1, 10, 100, 1000, -1, 0.5f});
         const int bi = b.add({3}, {0.25f, 0, 1});
         return b.finish(OpKind::Conv2D, {1, 1, 1, 3}, {w, bi});
       },
       {1, 2},
       {21.25f, 2100, 1}},
      // Depthwise 3x3 stride 1 (one pixel of padding all round), per channel:
      // channel 0 doubles the centre plus 1, channel 1 reads up-left minus 1.
      {"depthwise 3x3, weights [1, kh, kw, C]",
       [] {
         OneOp b({1, 3, 3, 2});
         std::vector<float> w(3 * 3 * 2, 0.f);
         w[(1 * 3 + 1) * 2 + 0] = 2;
         w[(0 * 3 + 0) * 2 + 1] = 1;
         const int wi = b.add({1, 3, 3, 2}, w);
         const int bi = b.add({2}, {1, -1});
         return b.finish(OpKind::DepthwiseConv2D, {1, 3, 3, 2}, {wi, bi});
       },
       {1, 101, 2, 102, 3, 103, 11, 111, 12, 112, 13, 113, 21, 121, 22, 122, 23, 123},
       {3, -1, 5, -1, 7, -1, 23, -1, 25, 100, 27, 101, 43, -1, 45, 110, 47, 111}},
      // Half-pixel centres: outputs 0..5 of a row sample 1 x 3 at -0.25 (clamped), 0.25,
      // 0.75, 1.25, 1.75, 2.25 (clamped).
      {"resize x2 of a peak",
       [] {
         return OneOp({1, 1, 3, 1}).finish(OpKind::ResizeBilinear2x, {1, 2, 6, 1});
       },
       {0, 4, 0},
       {0, 1, 3, 3, 1, 0, 0, 1, 3, 3, 1, 0}},
      {"resize x2 of a ramp, both directions",
       [] {
         return OneOp({1, 2, 2, 1}).finish(OpKind::ResizeBilinear2x, {1, 4, 4, 1});
       },
       {0, 4, 8, 12},
       {0, 1, 3, 4, 2, 3, 5, 6, 6, 7, 9, 10, 8, 9, 11, 12}},
      {"hard-swish",
       [] {
         return OneOp({1, 1, 8, 1}).finish(OpKind::HardSwish, {1, 1, 8, 1});
       },
       {-4, -3, -1, 0, 1, 2.5f, 3, 5},
       {0, 0, -1.f / 3, 0, 2.f / 3, 2.5f * 5.5f / 6, 3, 5}},
      {"relu",
       [] {
         return OneOp({1, 1, 3, 1}).finish(OpKind::Relu, {1, 1, 3, 1});
       },
       {-2, 0, 7},
       {0, 0, 7}},
      {"logistic",
       [] {
         return OneOp({1, 1, 3, 1}).finish(OpKind::Logistic, {1, 1, 3, 1});
       },
       {0, std::log(3.f), -std::log(3.f)},
       {0.5f, 0.75f, 0.25f}},
      {"mean over height and width, per channel",
       [] {
         return OneOp({1, 2, 2, 2}).finish(OpKind::Mean, {1, 1, 1, 2});
       },
       {1, 0, 2, 0, 3, 0, 4, 8},
       {2.5f, 2}},
      // The second operand broadcasts when it is 1x1xC.
      {"mul by 1x1xC",
       [] {
         return binary(OpKind::Mul, {1, 1, 1, 2}, {10, -1});
       },
       {1, 2, 3, 4, 5, 6, 7, 8},
       {10, -2, 30, -4, 50, -6, 70, -8}},
      {"add 1x1xC",
       [] {
         return binary(OpKind::Add, {1, 1, 1, 2}, {0.5f, 1});
       },
       {1, 2, 3, 4, 5, 6, 7, 8},
       {1.5f, 3, 3.5f, 5, 5.5f, 7, 7.5f, 9}},
      {"add of the same shape",
       [] {
         return binary(OpKind::Add, {1, 2, 2, 2}, {8, 7, 6, 5, 4, 3, 2, 1});
       },
       {1, 2, 3, 4, 5, 6, 7, 8},
       {9, 9, 9, 9, 9, 9, 9, 9}},
      // out[2y+dy, 2x+dx] = bias + sum_c x[y, x, c] W[0, dy, dx, c]
      {"transposed conv 2x2 stride 2 with bias",
       [] {
         OneOp b({1, 1, 2, 2});
         const int w = b.add({1, 2, 2, 2}, {1, 0, 0, 1, 1, 1, 10, -1});
         const int bi = b.add({1}, {0.5f});
         return b.finish(OpKind::TransposeConv2x2Bias, {1, 2, 4, 1}, {w, bi});
       },
       {1, 2, 3, 0},
       {1.5f, 2.5f, 3.5f, 0.5f, 3.5f, 8.5f, 3.5f, 30.5f}},
      // VALID: no padding, out = (in - k) / stride + 1.
      {"3x3/1 VALID on 4x4, tap (2,2) reads (i+2, j+2)",
       [] {
         Graph g = conv1(4, 3, 1, tap(3, 2, 2), 0);
         g.ops[0].padding = zv::net::Padding::Valid;
         g.tensors[g.output].shape = {1, 2, 2, 1};
         return g;
       },
       placeValues(4, 4),
       {23, 24, 33, 34}},
      {"fused RELU6 clamps at 0 and 6",
       [] {
         Graph g = conv1(2, 1, 1, {1}, -12.f);
         g.ops[0].activation = zv::net::FusedActivation::Relu6;
         return g;
       },
       placeValues(2, 2),
       {0, 0, 0, 0}},
      {"fused RELU6 within range and above",
       [] {
         Graph g = conv1(2, 1, 1, {1}, -7.f);
         g.ops[0].activation = zv::net::FusedActivation::Relu6;
         return g;
       },
       placeValues(2, 2),
       {0, 0, 4, 5}},
      {"pad: one row before, one column after",
       [] {
         Graph g = OneOp({1, 2, 2, 1}).finish(OpKind::Pad, {1, 3, 3, 1});
         g.ops[0].padTop = 1;
         g.ops[0].padRight = 1;
         return g;
       },
       {1, 2, 3, 4},
       {0, 0, 0, 1, 2, 0, 3, 4, 0}},
      // Max pool SAME 3x3 stride 2 on 3x3 negatives: the padding takes no part.
      {"max pool ignores the padding",
       [] {
         Graph g = OneOp({1, 3, 3, 1}).finish(OpKind::MaxPool2D, {1, 2, 2, 1}, {}, 2);
         g.ops[0].filterH = g.ops[0].filterW = 3;
         return g;
       },
       {-9, -8, -7, -6, -5, -4, -3, -2, -1},
       {-5, -4, -2, -1}},
      {"max pool 2x2 VALID",
       [] {
         Graph g = OneOp({1, 2, 4, 1}).finish(OpKind::MaxPool2D, {1, 1, 2, 1}, {}, 2);
         g.ops[0].filterH = g.ops[0].filterW = 2;
         g.ops[0].padding = zv::net::Padding::Valid;
         return g;
       },
       {1, 5, 2, 0, 3, 4, -1, -2},
       {5, 2}},
      {"reshape keeps the values",
       [] { return OneOp({1, 1, 1, 3}).finish(OpKind::Reshape, {1, 3}); },
       {1, -2, 3},
       {1, -2, 3}},
  };
  for (const RefCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<float> out = zvtest::runReference(c.graph(), c.input);
    ASSERT_EQ(out.size(), c.expected.size());
    for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-5f) << "at " << i;
  }
}

// The bundled model on the sample figure, flattened onto mid-grey, against the
// figure's matte: the reference must find the person.
TEST(NetReference, BundledModelFindsTheSampleFigure) {
  const zv::net::ModelBytes bytes = zv::net::personModel();
  const zv::net::LoadResult r = zv::net::loadGraph(bytes.data, bytes.size);
  ASSERT_TRUE(r.ok()) << r.error;
  const int w = zv::net::kPersonInputWidth, h = zv::net::kPersonInputHeight;
  zv::sample::FigureClip clip;
  clip.width = w;
  clip.height = h;
  const zv::sample::Picture pic = zv::sample::renderFigure(clip, 0);
  ASSERT_EQ(pic.rgba.size(), size_t(w) * h * 4);

  std::vector<float> input;
  for (int i = 0; i < w * h; ++i) {
    const float a = pic.rgba[i * 4 + 3] / 255.f;
    for (int c = 0; c < 3; ++c) input.push_back(pic.rgba[i * 4 + c] / 255.f * a + 0.5f * (1 - a));
  }
  const std::vector<float> p = zvtest::runReference(r.graph, input);
  ASSERT_EQ(p.size(), size_t(w) * h);
  int both = 0, either = 0;
  for (int i = 0; i < w * h; ++i) {
    const bool person = p[i] > 0.5f, matte = pic.rgba[i * 4 + 3] > 127;
    both += person && matte;
    either += person || matte;
  }
  ASSERT_GT(either, 0);
  const double iou = double(both) / either;
  RecordProperty("iou", std::to_string(iou));
  EXPECT_GE(iou, 0.9);
}

}  // namespace
