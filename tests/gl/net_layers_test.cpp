// The network runner's layers on a real context: small graphs, each pinning one
// piece of semantics that decides the person mask, against values worked out
// here by hand from the operator's definition.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "gl/gl_objects.h"
#include "net/runner.h"
#include "support/gl_context.h"
#include "support/net_output.h"

namespace {

using zvtest::readOutput;

using zv::net::Graph;
using zv::net::OpKind;

// Builds a graph on a picture input of h x w x 3.
struct GraphBuilder {
  Graph g;
  GraphBuilder(int h, int w) { g.input = activation(h, w, 3); }
  int activation(int h, int w, int c) {
    g.tensors.push_back({"t" + std::to_string(g.tensors.size()), {1, h, w, c}, {}});
    return static_cast<int>(g.tensors.size()) - 1;
  }
  int constant(std::vector<int> shape, const std::function<float(int)>& value) {
    int n = 1;
    for (int d : shape) n *= d;
    std::vector<float> data(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) data[static_cast<std::size_t>(i)] = value(i);
    g.tensors.push_back({"c" + std::to_string(g.tensors.size()), shape, data});
    return static_cast<int>(g.tensors.size()) - 1;
  }
  int op(OpKind kind, std::vector<int> inputs, int h, int w, int c, int stride = 1) {
    const int out = activation(h, w, c);
    zv::net::Op o;
    o.kind = kind;
    o.inputs = std::move(inputs);
    o.output = out;
    o.strideH = o.strideW = stride;
    g.ops.push_back(o);
    return out;
  }
  // The last op's options.
  zv::net::Op& last() { return g.ops.back(); }
  Graph finish(int output) {
    g.output = output;
    return g;
  }
};

using zv::net::FusedActivation;
using zv::net::Padding;


// A picture of known values in [0, 1]: channel c of pixel (y, x), y = 0 at the top.
float pictureValue(int y, int x, int c) {
  return static_cast<float>((y * 7 + x * 3 + c * 5) % 17) / 16.f;
}

// Uploads the picture (GL rows bottom first) as RGBA32F.
gl::GlTexture makePicture(int h, int w) {
  std::vector<float> texels(static_cast<std::size_t>(w * h * 4), 1.f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        texels[static_cast<std::size_t>(((h - 1 - y) * w + x) * 4 + c)] = pictureValue(y, x, c);
  gl::GlTexture tex(gl::genTexture());
  glBindTexture(GL_TEXTURE_2D, tex.get());
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, w, h, 0, GL_RGBA, GL_FLOAT, texels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  return tex;
}

// Runs the graph on the picture; returns the output tensor as [y][x][c].
std::vector<float> runOnGpu(const Graph& graph, int h, int w, std::string* error) {
  zv::net::NetworkRunner runner;
  if (!runner.init(graph, error)) return {};
  gl::GlTexture picture = makePicture(h, w);
  gl::FrameInput input;
  input.texture = picture.get();
  input.width = input.hardwareWidth = static_cast<unsigned>(w);
  input.height = input.hardwareHeight = static_cast<unsigned>(h);
  if (runner.run(input) == 0) return {};
  const zv::net::Tensor& t = graph.tensors[static_cast<std::size_t>(graph.output)];
  return readOutput(runner, 0, t.height(), t.width(), t.channels());
}

// Weight of a [out, kh, kw, in] kernel: distinct for every tap and channel.
float kernelWeight(int o, int ky, int kx, int i) {
  return static_cast<float>(((o * 5 + ky * 3 + kx * 2 + i * 7) % 11) - 5) / 8.f;
}
float biasOf(int o) { return static_cast<float>(o % 3) / 4.f - 0.25f; }

float relu6(float v) { return std::min(std::max(v, 0.f), 6.f); }

// A k x k convolution of the picture (weights scale * kernelWeight, bias
// biasOf) at output channel o, its window's top-left input at (y0, x0): zero
// outside the h x w picture.
float convolved(int k, float scale, int h, int w, int y0, int x0, int o) {
  float sum = biasOf(o);
  for (int ky = 0; ky < k; ++ky)
    for (int kx = 0; kx < k; ++kx) {
      const int sy = y0 + ky, sx = x0 + kx;
      if (sy < 0 || sx < 0 || sy >= h || sx >= w) continue;
      for (int i = 0; i < 3; ++i) sum += scale * kernelWeight(o, ky, kx, i) * pictureValue(sy, sx, i);
    }
  return sum;
}

int convWeights(GraphBuilder& b, int out, int k, float scale) {
  return b.constant({out, k, k, 3}, [k, scale](int n) {
    const int i = n % 3, kx = (n / 3) % k, ky = (n / 3 / k) % k, o = n / 3 / k / k;
    return scale * kernelWeight(o, ky, kx, i);
  });
}

struct LayerCase {
  const char* name;
  int h, w;  // picture
  std::function<Graph()> graph;
  std::function<float(int y, int x, int c)> expected;
};

// A k x k stride-2 SAME convolution of the picture, 3 -> 5 channels, reading
// the input rows and columns `first(i) .. first(i) + k - 1` (zero outside).
LayerCase strideTwoConv(const char* name, int k, int h, int w, std::function<int(int)> first) {
  auto graph = [k, h, w]() {
    GraphBuilder b(h, w);
    const int weights = b.constant({5, k, k, 3}, [k](int n) {
      const int i = n % 3, kx = (n / 3) % k, ky = (n / 3 / k) % k, o = n / 3 / k / k;
      return kernelWeight(o, ky, kx, i);
    });
    const int bias = b.constant({5}, biasOf);
    return b.finish(b.op(OpKind::Conv2D, {b.g.input, weights, bias}, (h + 1) / 2, (w + 1) / 2, 5, 2));
  };
  auto expected = [k, h, w, first](int y, int x, int o) {
    float sum = biasOf(o);
    for (int ky = 0; ky < k; ++ky)
      for (int kx = 0; kx < k; ++kx) {
        const int sy = first(y) + ky, sx = first(x) + kx;
        if (sy < 0 || sx < 0 || sy >= h || sx >= w) continue;
        for (int i = 0; i < 3; ++i) sum += kernelWeight(o, ky, kx, i) * pictureValue(sy, sx, i);
      }
    return sum;
  };
  return {name, h, w, graph, expected};
}

// The x2 resize with half-pixel centres: output row 2i takes 1/4 of row i - 1
// and 3/4 of row i, row 2i + 1 takes 3/4 of row i and 1/4 of row i + 1;
// rows beyond the edges are the edge row.
float resized(int y, int x, int c, int h, int w) {
  auto taps = [](int o, int n, int (&idx)[2], float (&wt)[2]) {
    const int i = o / 2;
    if (o % 2 == 0) {
      idx[0] = std::max(i - 1, 0), idx[1] = i, wt[0] = 0.25f, wt[1] = 0.75f;
    } else {
      idx[0] = i, idx[1] = std::min(i + 1, n - 1), wt[0] = 0.75f, wt[1] = 0.25f;
    }
  };
  int iy[2], ix[2];
  float wy[2], wx[2];
  taps(y, h, iy, wy);
  taps(x, w, ix, wx);
  float sum = 0.f;
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b) sum += wy[a] * wx[b] * pictureValue(iy[a], ix[b], c);
  return sum;
}

float hardSwish(float v) { return v * std::min(std::max(v + 3.f, 0.f), 6.f) / 6.f; }
float sigmoid(float v) { return 1.f / (1.f + std::exp(-v)); }

std::vector<LayerCase> layerCases() {
  std::vector<LayerCase> cases;
  // 3x3 at stride 2 on an even size: rows 2i, 2i+1, 2i+2 (the pad falls after).
  cases.push_back(strideTwoConv("Conv3x3Stride2", 3, 6, 8, [](int i) { return 2 * i; }));
  // 5x5 at stride 2 on an even size: rows 2i-1 .. 2i+3.
  cases.push_back(strideTwoConv("Conv5x5Stride2", 5, 6, 8, [](int i) { return 2 * i - 1; }));
  // On an odd size the pad is even on both sides: 3x3 reads rows 2i-1 .. 2i+1.
  cases.push_back(strideTwoConv("Conv3x3Stride2Odd", 3, 5, 7, [](int i) { return 2 * i - 1; }));

  // Depthwise 5x5 at stride 2, the encoder's down step.
  cases.push_back({"Depthwise5x5Stride2", 6, 8,
                   [] {
                     GraphBuilder b(6, 8);
                     const int w = b.constant({1, 5, 5, 3}, [](int n) {
                       return kernelWeight(0, n / 15, (n / 3) % 5, n % 3);
                     });
                     const int bias = b.constant({3}, biasOf);
                     return b.finish(b.op(OpKind::DepthwiseConv2D, {b.g.input, w, bias}, 3, 4, 3, 2));
                   },
                   [](int y, int x, int c) {
                     float sum = biasOf(c);
                     for (int ky = 0; ky < 5; ++ky)
                       for (int kx = 0; kx < 5; ++kx) {
                         const int sy = 2 * y - 1 + ky, sx = 2 * x - 1 + kx;
                         if (sy >= 0 && sx >= 0 && sy < 6 && sx < 8)
                           sum += kernelWeight(0, ky, kx, c) * pictureValue(sy, sx, c);
                       }
                     return sum;
                   }});

  // The resize alone (a copy through the folded read).
  cases.push_back({"ResizeHalfPixel", 3, 4,
                   [] {
                     GraphBuilder b(3, 4);
                     return b.finish(b.op(OpKind::ResizeBilinear2x, {b.g.input}, 6, 8, 3));
                   },
                   [](int y, int x, int c) { return resized(y, x, c, 3, 4); }});

  // Resize then a 1x1 convolution: run as convolution then resize.
  cases.push_back({"ResizeThen1x1Conv", 3, 4,
                   [] {
                     GraphBuilder b(3, 4);
                     const int up = b.op(OpKind::ResizeBilinear2x, {b.g.input}, 6, 8, 3);
                     const int w = b.constant({6, 1, 1, 3}, [](int n) { return kernelWeight(n / 3, 0, 0, n % 3); });
                     const int bias = b.constant({6}, biasOf);
                     return b.finish(b.op(OpKind::Conv2D, {up, w, bias}, 6, 8, 6));
                   },
                   [](int y, int x, int o) {
                     float sum = biasOf(o);
                     for (int i = 0; i < 3; ++i) sum += kernelWeight(o, 0, 0, i) * resized(y, x, i, 3, 4);
                     return sum;
                   }});

  // Hard-swish over [-4, 4] (a 1x1 convolution scales the picture first).
  cases.push_back({"HardSwish", 4, 5,
                   [] {
                     GraphBuilder b(4, 5);
                     const int w = b.constant({3, 1, 1, 3}, [](int n) { return n % 4 == 0 ? 8.f : 0.f; });
                     const int bias = b.constant({3}, [](int) { return -4.f; });
                     const int scaled = b.op(OpKind::Conv2D, {b.g.input, w, bias}, 4, 5, 3);
                     return b.finish(b.op(OpKind::HardSwish, {scaled}, 4, 5, 3));
                   },
                   [](int y, int x, int c) { return hardSwish(8.f * pictureValue(y, x, c) - 4.f); }});

  // Squeeze-excite: the picture times sigmoid(conv(relu(conv(mean)))), then a
  // 1x1 convolution that reads the product.
  auto se = [](int y, int x, int o) {
    float mean[3] = {0, 0, 0};
    for (int yy = 0; yy < 4; ++yy)
      for (int xx = 0; xx < 6; ++xx)
        for (int c = 0; c < 3; ++c) mean[c] += pictureValue(yy, xx, c) / 24.f;
    float hidden[2];
    for (int j = 0; j < 2; ++j) {
      hidden[j] = biasOf(j);
      for (int c = 0; c < 3; ++c) hidden[j] += kernelWeight(j, 0, 0, c) * mean[c];
      hidden[j] = std::max(hidden[j], 0.f);
    }
    float gate[3];
    for (int c = 0; c < 3; ++c) {
      gate[c] = biasOf(c + 1);
      for (int j = 0; j < 2; ++j) gate[c] += kernelWeight(c + 2, 0, 0, j) * 4.f * hidden[j];
      gate[c] = sigmoid(gate[c]);
    }
    float sum = biasOf(o);
    for (int c = 0; c < 3; ++c) sum += kernelWeight(o, 0, 0, c) * gate[c] * pictureValue(y, x, c);
    return sum;
  };
  cases.push_back({"SqueezeExciteGate", 4, 6,
                   [] {
                     GraphBuilder b(4, 6);
                     const int mean = b.op(OpKind::Mean, {b.g.input}, 1, 1, 3);
                     const int w1 = b.constant({2, 1, 1, 3}, [](int n) { return kernelWeight(n / 3, 0, 0, n % 3); });
                     const int b1 = b.constant({2}, biasOf);
                     const int h1 = b.op(OpKind::Conv2D, {mean, w1, b1}, 1, 1, 2);
                     const int r1 = b.op(OpKind::Relu, {h1}, 1, 1, 2);
                     const int w2 = b.constant({3, 1, 1, 2}, [](int n) { return 4.f * kernelWeight(n / 2 + 2, 0, 0, n % 2); });
                     const int b2 = b.constant({3}, [](int n) { return biasOf(n + 1); });
                     const int h2 = b.op(OpKind::Conv2D, {r1, w2, b2}, 1, 1, 3);
                     const int gate = b.op(OpKind::Logistic, {h2}, 1, 1, 3);
                     const int gated = b.op(OpKind::Mul, {b.g.input, gate}, 4, 6, 3);
                     const int w3 = b.constant({5, 1, 1, 3}, [](int n) { return kernelWeight(n / 3, 0, 0, n % 3); });
                     const int b3 = b.constant({5}, biasOf);
                     return b.finish(b.op(OpKind::Conv2D, {gated, w3, b3}, 4, 6, 5));
                   },
                   se});

  // The 2x2 transposed convolution with bias: each output pixel from exactly one input pixel.
  cases.push_back({"TransposeConv2x2Bias", 3, 4,
                   [] {
                     GraphBuilder b(3, 4);
                     const int w = b.constant({1, 2, 2, 3}, [](int n) { return kernelWeight(0, n / 6, (n / 3) % 2, n % 3); });
                     const int bias = b.constant({1}, [](int) { return 0.375f; });
                     return b.finish(b.op(OpKind::TransposeConv2x2Bias, {b.g.input, w, bias}, 6, 8, 1));
                   },
                   [](int y, int x, int) {
                     float sum = 0.375f;
                     for (int c = 0; c < 3; ++c)
                       sum += kernelWeight(0, y % 2, x % 2, c) * pictureValue(y / 2, x / 2, c);
                     return sum;
                   }});

  // relu(depthwise 3x3) + its input: the add done by the depthwise pass.
  cases.push_back({"DepthwiseReluResidual", 5, 6,
                   [] {
                     GraphBuilder b(5, 6);
                     const int w = b.constant({1, 3, 3, 3}, [](int n) { return kernelWeight(1, n / 9, (n / 3) % 3, n % 3); });
                     const int bias = b.constant({3}, biasOf);
                     const int d = b.op(OpKind::DepthwiseConv2D, {b.g.input, w, bias}, 5, 6, 3);
                     const int r = b.op(OpKind::Relu, {d}, 5, 6, 3);
                     return b.finish(b.op(OpKind::Add, {b.g.input, r}, 5, 6, 3));
                   },
                   [](int y, int x, int c) {
                     float sum = biasOf(c);
                     for (int ky = 0; ky < 3; ++ky)
                       for (int kx = 0; kx < 3; ++kx) {
                         const int sy = y - 1 + ky, sx = x - 1 + kx;
                         if (sy >= 0 && sx >= 0 && sy < 5 && sx < 6)
                           sum += kernelWeight(1, ky, kx, c) * pictureValue(sy, sx, c);
                       }
                     return std::max(sum, 0.f) + pictureValue(y, x, c);
                   }});

  // The pose graph's stem: a zero row and column on every side, then a 3x3
  // VALID convolution at stride 2 with RELU6 fused (weights large enough that
  // both ends of RELU6 are met): output (y, x) reads rows 2y-1 .. 2y+1.
  cases.push_back({"PadThenConv3x3ValidStride2Relu6", 6, 8,
                   [] {
                     GraphBuilder b(6, 8);
                     const int padded = b.op(OpKind::Pad, {b.g.input}, 8, 10, 3);
                     b.last().padTop = b.last().padBottom = b.last().padLeft = b.last().padRight = 1;
                     const int bias = b.constant({5}, biasOf);
                     const int out = b.op(OpKind::Conv2D, {padded, convWeights(b, 5, 3, 12.f), bias}, 3, 4, 5, 2);
                     b.last().padding = Padding::Valid;
                     b.last().activation = FusedActivation::Relu6;
                     return b.finish(out);
                   },
                   [](int y, int x, int o) { return relu6(convolved(3, 12.f, 6, 8, 2 * y - 1, 2 * x - 1, o)); }});

  // Uneven padding (2 rows before, 1 after, none before, 3 columns after)
  // folded into a 5x5 VALID depthwise read: output (y, x) reads rows y-2 .. y+2
  // and columns x .. x+4.
  cases.push_back({"UnevenPadThenDepthwise5x5Valid", 6, 8,
                   [] {
                     GraphBuilder b(6, 8);
                     const int padded = b.op(OpKind::Pad, {b.g.input}, 9, 11, 3);
                     b.last().padTop = 2, b.last().padBottom = 1, b.last().padRight = 3;
                     const int w = b.constant({1, 5, 5, 3}, [](int n) { return kernelWeight(0, n / 15, (n / 3) % 5, n % 3); });
                     const int bias = b.constant({3}, biasOf);
                     const int out = b.op(OpKind::DepthwiseConv2D, {padded, w, bias}, 5, 7, 3);
                     b.last().padding = Padding::Valid;
                     return b.finish(out);
                   },
                   [](int y, int x, int c) {
                     float sum = biasOf(c);
                     for (int ky = 0; ky < 5; ++ky)
                       for (int kx = 0; kx < 5; ++kx) {
                         const int sy = y - 2 + ky, sx = x + kx;
                         if (sy >= 0 && sx >= 0 && sy < 6 && sx < 8)
                           sum += kernelWeight(0, ky, kx, c) * pictureValue(sy, sx, c);
                       }
                     return sum;
                   }});

  // A padding no convolution takes: drawn by itself.
  cases.push_back({"PadAlone", 3, 4,
                   [] {
                     GraphBuilder b(3, 4);
                     const int out = b.op(OpKind::Pad, {b.g.input}, 6, 7, 3);
                     b.last().padTop = 1, b.last().padBottom = 2, b.last().padLeft = 2, b.last().padRight = 1;
                     return b.finish(out);
                   },
                   [](int y, int x, int c) {
                     const int sy = y - 1, sx = x - 2;
                     return sy >= 0 && sx >= 0 && sy < 3 && sx < 4 ? pictureValue(sy, sx, c) : 0.f;
                   }});

  // Max pools of values below zero (1x1 convolution: -picture - 0.125), so that
  // a padded place counted as zero would win.
  auto negated = [](GraphBuilder& b, int h, int w) {
    const int wt = b.constant({3, 1, 1, 3}, [](int n) { return n % 4 == 0 ? -1.f : 0.f; });
    const int bias = b.constant({3}, [](int) { return -0.125f; });
    return b.op(OpKind::Conv2D, {b.g.input, wt, bias}, h, w, 3);
  };
  auto pooled = [](int h, int w, int y0, int x0, int k, int c) {
    float best = -INFINITY;
    for (int ky = 0; ky < k; ++ky)
      for (int kx = 0; kx < k; ++kx) {
        const int sy = y0 + ky, sx = x0 + kx;
        if (sy >= 0 && sx >= 0 && sy < h && sx < w) best = std::max(best, -pictureValue(sy, sx, c) - 0.125f);
      }
    return best;
  };
  cases.push_back({"MaxPool2x2Valid", 6, 8,
                   [negated] {
                     GraphBuilder b(6, 8);
                     const int out = b.op(OpKind::MaxPool2D, {negated(b, 6, 8)}, 3, 4, 3, 2);
                     b.last().filterH = b.last().filterW = 2;
                     b.last().padding = Padding::Valid;
                     return b.finish(out);
                   },
                   [pooled](int y, int x, int c) { return pooled(6, 8, 2 * y, 2 * x, 2, c); }});
  // SAME at stride 2 over 5x7: one row and one column of padding before.
  cases.push_back({"MaxPool3x3SameStride2", 5, 7,
                   [negated] {
                     GraphBuilder b(5, 7);
                     const int out = b.op(OpKind::MaxPool2D, {negated(b, 5, 7)}, 3, 4, 3, 2);
                     b.last().filterH = b.last().filterW = 3;
                     return b.finish(out);
                   },
                   [pooled](int y, int x, int c) { return pooled(5, 7, 2 * y - 1, 2 * x - 1, 3, c); }});

  // The pose graph's down step: relu6(max pool 2x2 + strided 3x3 convolution),
  // the add done by the pooling pass with RELU6 after it.
  cases.push_back({"MaxPoolPlusConvRelu6", 6, 8,
                   [] {
                     GraphBuilder b(6, 8);
                     const int bias = b.constant({3}, biasOf);
                     const int conv = b.op(OpKind::Conv2D, {b.g.input, convWeights(b, 3, 3, 12.f), bias}, 3, 4, 3, 2);
                     const int pool = b.op(OpKind::MaxPool2D, {b.g.input}, 3, 4, 3, 2);
                     b.last().filterH = b.last().filterW = 2;
                     b.last().padding = Padding::Valid;
                     const int out = b.op(OpKind::Add, {pool, conv}, 3, 4, 3);
                     b.last().activation = FusedActivation::Relu6;
                     return b.finish(out);
                   },
                   [](int y, int x, int c) {
                     float best = -INFINITY;
                     for (int ky = 0; ky < 2; ++ky)
                       for (int kx = 0; kx < 2; ++kx) best = std::max(best, pictureValue(2 * y + ky, 2 * x + kx, c));
                     return relu6(best + convolved(3, 12.f, 6, 8, 2 * y, 2 * x, c));
                   }});

  // relu6(conv + input): the residual added by the convolution's pass, then RELU6.
  cases.push_back({"ConvPlusResidualRelu6", 4, 5,
                   [] {
                     GraphBuilder b(4, 5);
                     const int bias = b.constant({3}, biasOf);
                     const int conv = b.op(OpKind::Conv2D, {b.g.input, convWeights(b, 3, 1, 16.f), bias}, 4, 5, 3);
                     const int out = b.op(OpKind::Add, {b.g.input, conv}, 4, 5, 3);
                     b.last().activation = FusedActivation::Relu6;
                     return b.finish(out);
                   },
                   [](int y, int x, int c) { return relu6(convolved(1, 16.f, 4, 5, y, x, c) + pictureValue(y, x, c)); }});

  // An add of a tensor to itself with RELU fused: its own elementwise pass.
  cases.push_back({"AddToItselfRelu", 4, 5,
                   [] {
                     GraphBuilder b(4, 5);
                     const int bias = b.constant({3}, biasOf);
                     const int conv = b.op(OpKind::Conv2D, {b.g.input, convWeights(b, 3, 1, 1.f), bias}, 4, 5, 3);
                     const int out = b.op(OpKind::Add, {conv, conv}, 4, 5, 3);
                     b.last().activation = FusedActivation::Relu;
                     return b.finish(out);
                   },
                   [](int y, int x, int c) { return std::max(2.f * convolved(1, 1.f, 4, 5, y, x, c), 0.f); }});

  // The landmark head: a 2x2 VALID convolution of a 2x2 map to one vector of
  // 6, reshaped to [1, 6] (the same texels).
  cases.push_back({"Conv2x2ValidToAVectorReshaped", 2, 2,
                   [] {
                     GraphBuilder b(2, 2);
                     const int bias = b.constant({6}, biasOf);
                     const int conv = b.op(OpKind::Conv2D, {b.g.input, convWeights(b, 6, 2, 1.f), bias}, 1, 1, 6);
                     b.last().padding = Padding::Valid;
                     zv::net::Op reshape;
                     reshape.kind = OpKind::Reshape;
                     reshape.inputs = {conv};
                     reshape.output = static_cast<int>(b.g.tensors.size());
                     b.g.tensors.push_back({"vector", {1, 6}, {}});
                     b.g.ops.push_back(reshape);
                     return b.finish(reshape.output);
                   },
                   [](int, int, int o) { return convolved(2, 1.f, 2, 2, 0, 0, o); }});

  // An average pool over the whole map is read as the mean over height and width.
  cases.push_back({"MeanOverTheWholeMap", 3, 5,
                   [] {
                     GraphBuilder b(3, 5);
                     return b.finish(b.op(OpKind::Mean, {b.g.input}, 1, 1, 3));
                   },
                   [](int, int, int c) {
                     float sum = 0.f;
                     for (int y = 0; y < 3; ++y)
                       for (int x = 0; x < 5; ++x) sum += pictureValue(y, x, c);
                     return sum / 15.f;
                   }});
  return cases;
}

void PrintTo(const LayerCase& c, std::ostream* os) { *os << c.name; }

class NetLayers : public ::testing::TestWithParam<LayerCase> {};

TEST_P(NetLayers, MatchesTheOperatorsDefinition) {
  ZV_REQUIRE_GL();
  const LayerCase& c = GetParam();
  const Graph graph = c.graph();
  std::string error;
  const std::vector<float> got = runOnGpu(graph, c.h, c.w, &error);
  ASSERT_FALSE(got.empty()) << error;
  const zv::net::Tensor& t = graph.tensors[static_cast<std::size_t>(graph.output)];
  int off = 0;
  for (int y = 0; y < t.height(); ++y)
    for (int x = 0; x < t.width(); ++x)
      for (int ch = 0; ch < t.channels(); ++ch) {
        const float want = c.expected(y, x, ch);
        const float have = got[static_cast<std::size_t>((y * t.width() + x) * t.channels() + ch)];
        // Activations are stored as half floats: about three decimal digits.
        if (std::fabs(have - want) > 2e-3f * std::max(1.f, std::fabs(want)) && off++ < 8)
          ADD_FAILURE() << "at row " << y << " column " << x << " channel " << ch << ": " << have
                        << ", expected " << want;
      }
  EXPECT_EQ(off, 0) << "values off";
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Cases, NetLayers, ::testing::ValuesIn(layerCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Activations are stored as half floats rounded to nearest, whatever the
// driver does when it writes a half-float target (llvmpipe truncates): a bias
// between two half floats comes back as the nearer one, never the one towards
// zero.
TEST(NetLayersStorage, HalfFloatsRoundToNearest) {
  ZV_REQUIRE_GL();
  constexpr float kStep = 1.f / 1024.f;  // between 1 and 2
  const float biases[4] = {1.f + 0.75f * kStep, -(1.f + 0.75f * kStep), 1.f + 0.25f * kStep,
                           4.f + 2.6f * kStep};
  const float nearest[4] = {1.f + kStep, -(1.f + kStep), 1.f, 4.f + 4.f * kStep};
  GraphBuilder b(2, 2);
  const int w = b.constant({4, 1, 1, 3}, [](int) { return 0.f; });
  const int bias = b.constant({4}, [&](int i) { return biases[i]; });
  const Graph graph = b.finish(b.op(OpKind::Conv2D, {b.g.input, w, bias}, 2, 2, 4));
  std::string error;
  const std::vector<float> got = runOnGpu(graph, 2, 2, &error);
  ASSERT_EQ(got.size(), 16u) << error;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)], nearest[i % 4]) << "channel " << i % 4;
}

}  // namespace

namespace {

// A host's uniform buffer ranges, frame buffer, viewport and sampler are
// found as they were after a run; two runners of one model on one context
// share one weight buffer, which goes with the last of them.
TEST(NetRunner, HandsTheContextBackAndSharesWeights) {
  ZV_REQUIRE_GL();
  GraphBuilder b(4, 6);
  const int w = b.constant({5, 3, 3, 3}, [](int n) { return kernelWeight(n % 5, 0, 0, n % 3); });
  const int bias = b.constant({5}, biasOf);
  const Graph graph = b.finish(b.op(OpKind::Conv2D, {b.g.input, w, bias}, 2, 3, 5, 2));

  const std::size_t before = zv::net::sharedWeightBuffers();
  zv::net::NetworkRunner first, second;
  std::string error;
  ASSERT_TRUE(first.init(graph, &error)) << error;
  ASSERT_TRUE(second.init(graph, &error)) << error;
  EXPECT_EQ(zv::net::sharedWeightBuffers(), before + 1);

  gl::GlBuffer hostBuffer(gl::genBuffer());
  glBindBuffer(GL_UNIFORM_BUFFER, hostBuffer.get());
  glBufferData(GL_UNIFORM_BUFFER, 1024, nullptr, GL_STATIC_DRAW);
  glBindBufferRange(GL_UNIFORM_BUFFER, 0, hostBuffer.get(), 256, 512);
  glBindBufferBase(GL_UNIFORM_BUFFER, 1, hostBuffer.get());
  glBindBuffer(GL_UNIFORM_BUFFER, 0);
  gl::GlSampler hostSampler(gl::genSampler());
  glBindSampler(0, hostSampler.get());
  gl::GlFramebuffer hostFbo(gl::genFramebuffer());
  glBindFramebuffer(GL_FRAMEBUFFER, hostFbo.get());
  glViewport(3, 4, 50, 60);

  gl::GlTexture picture = makePicture(4, 6);
  gl::FrameInput input;
  input.texture = picture.get();
  input.width = input.hardwareWidth = 6;
  input.height = input.hardwareHeight = 4;
  EXPECT_NE(first.run(input), 0u);
  EXPECT_NE(second.run(input), 0u);

  GLint value = 0;
  GLint64 start = 0, size = 0;
  glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 0, &value);
  glGetInteger64i_v(GL_UNIFORM_BUFFER_START, 0, &start);
  glGetInteger64i_v(GL_UNIFORM_BUFFER_SIZE, 0, &size);
  EXPECT_EQ(GLuint(value), hostBuffer.get());
  EXPECT_EQ(start, 256);
  EXPECT_EQ(size, 512);
  glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 1, &value);
  EXPECT_EQ(GLuint(value), hostBuffer.get());
  glGetIntegerv(GL_UNIFORM_BUFFER_BINDING, &value);
  EXPECT_EQ(value, 0);
  glGetIntegerv(GL_SAMPLER_BINDING, &value);
  EXPECT_EQ(GLuint(value), hostSampler.get());
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &value);
  EXPECT_EQ(GLuint(value), hostFbo.get());
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[0], 3);
  EXPECT_EQ(viewport[3], 60);
  glGetIntegerv(GL_CURRENT_PROGRAM, &value);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  glBindSampler(0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, 0);
  glBindBufferBase(GL_UNIFORM_BUFFER, 1, 0);
  glBindBuffer(GL_UNIFORM_BUFFER, 0);
  first.release();
  EXPECT_EQ(zv::net::sharedWeightBuffers(), before + 1);
  second.release();
  EXPECT_EQ(zv::net::sharedWeightBuffers(), before);
}

}  // namespace

namespace {

gl::FrameInput frameOf(const gl::GlTexture& picture, int h, int w) {
  gl::FrameInput input;
  input.texture = picture.get();
  input.width = input.hardwareWidth = static_cast<unsigned>(w);
  input.height = input.hardwareHeight = static_cast<unsigned>(h);
  return input;
}

// Three outputs of two branches: [0] the mean of a 1x1 convolution, [1] that
// convolution, [2] a strided 3x3 convolution of the picture.
struct TwoBranches {
  Graph graph;
  int meanOp = -1, pointwiseOp = -1, stridedOp = -1;
  TwoBranches() {
    GraphBuilder b(4, 5);
    const int bias = b.constant({5}, biasOf);
    const int pointwise = b.op(OpKind::Conv2D, {b.g.input, convWeights(b, 5, 1, 1.f), bias}, 4, 5, 5);
    pointwiseOp = static_cast<int>(b.g.ops.size()) - 1;
    const int strided = b.op(OpKind::Conv2D, {b.g.input, convWeights(b, 5, 3, 1.f), bias}, 2, 3, 5, 2);
    stridedOp = static_cast<int>(b.g.ops.size()) - 1;
    const int mean = b.op(OpKind::Mean, {pointwise}, 1, 1, 5);
    meanOp = static_cast<int>(b.g.ops.size()) - 1;
    graph = b.finish(mean);
    graph.outputs = {mean, pointwise, strided};
  }
  static float mean(int o) {
    float sum = 0.f;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x) sum += convolved(1, 1.f, 4, 5, y, x, o);
    return sum / 20.f;
  }
  // SAME at stride 2: no row before (4 rows), one column before (5 columns).
  static float strided(int y, int x, int o) { return convolved(3, 1.f, 4, 5, 2 * y, 2 * x - 1, o); }
};

bool drawsOp(const zv::net::NetworkRunner& runner, int op) {
  for (const zv::net::Pass& pass : runner.plan().passes)
    for (int o : pass.ops)
      if (o == op) return true;
  return false;
}

// The outputs asked for come back in the order asked, each its own texture;
// the passes only an output not asked for needs are not drawn.
TEST(NetRunner, GivesTheOutputsAskedForAndDrawsNothingElse) {
  ZV_REQUIRE_GL();
  const TwoBranches net;
  gl::GlTexture picture = makePicture(4, 5);
  std::string error;

  zv::net::NetworkRunner all;
  ASSERT_TRUE(all.init(net.graph, &error)) << error;
  EXPECT_EQ(all.outputCount(), 3);

  zv::net::NetworkRunner both;
  zv::net::RunnerOptions options;
  options.outputs = {2, 0};
  ASSERT_TRUE(both.init(net.graph, &error, options)) << error;
  ASSERT_EQ(both.outputCount(), 2);
  ASSERT_NE(both.run(frameOf(picture, 4, 5)), 0u);
  const std::vector<float> strided = readOutput(both, 0, 2, 3, 5);
  const std::vector<float> mean = readOutput(both, 1, 1, 1, 5);
  ASSERT_EQ(strided.size(), 30u);
  ASSERT_EQ(mean.size(), 5u);
  EXPECT_EQ(both.output(2), 0u);
  EXPECT_NE(both.output(0), both.output(1));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      for (int o = 0; o < 5; ++o)
        EXPECT_NEAR(strided[static_cast<std::size_t>((y * 3 + x) * 5 + o)], TwoBranches::strided(y, x, o), 4e-3f)
            << y << ", " << x << ", " << o;
  for (int o = 0; o < 5; ++o) EXPECT_NEAR(mean[static_cast<std::size_t>(o)], TwoBranches::mean(o), 2e-3f);

  // Only the mean: the strided branch is pruned.
  zv::net::NetworkRunner meanOnly;
  options.outputs = {0};
  ASSERT_TRUE(meanOnly.init(net.graph, &error, options)) << error;
  EXPECT_TRUE(drawsOp(meanOnly, net.meanOp) && drawsOp(meanOnly, net.pointwiseOp));
  EXPECT_FALSE(drawsOp(meanOnly, net.stridedOp));
  EXPECT_TRUE(drawsOp(all, net.stridedOp));
  EXPECT_LT(meanOnly.drawCount(), all.drawCount());
  ASSERT_NE(meanOnly.run(frameOf(picture, 4, 5)), 0u);
  const std::vector<float> alone = readOutput(meanOnly, 0, 1, 1, 5);
  ASSERT_EQ(alone, mean);

  options.outputs = {3};
  zv::net::NetworkRunner none;
  EXPECT_FALSE(none.init(net.graph, &error, options));
  EXPECT_NE(error.find("output 3 is not one of the graph's 3 outputs"), std::string::npos) << error;
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The crop: a rectangle in the picture's pixels (top-left origin), stretched
// over the input; outside the picture it reads as zero. Read back through a
// 1x1 identity convolution of the prepared input.
struct CropCase {
  const char* name;
  zv::net::CropRect crop;
  std::function<float(int y, int x, int c)> expected;  // on an 8 x 6 input of a 6 x 8 picture
};

void PrintTo(const CropCase& c, std::ostream* os) { *os << c.name; }

class NetCrop : public ::testing::TestWithParam<CropCase> {};

TEST_P(NetCrop, ReadsTheRectangleAndZeroOutside) {
  ZV_REQUIRE_GL();
  GraphBuilder b(6, 8);
  const int identity = b.constant({3, 1, 1, 3}, [](int n) { return n % 4 == 0 ? 1.f : 0.f; });
  const int zero = b.constant({3}, [](int) { return 0.f; });
  const Graph graph = b.finish(b.op(OpKind::Conv2D, {b.g.input, identity, zero}, 6, 8, 3));
  zv::net::NetworkRunner runner;
  std::string error;
  ASSERT_TRUE(runner.init(graph, &error)) << error;
  gl::GlTexture picture = makePicture(6, 8);
  ASSERT_NE(runner.run(frameOf(picture, 6, 8), GetParam().crop), 0u);
  const std::vector<float> got = readOutput(runner, 0, 6, 8, 3);
  ASSERT_EQ(got.size(), 144u);
  int off = 0;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x)
      for (int c = 0; c < 3; ++c) {
        const float want = GetParam().expected(y, x, c), have = got[static_cast<std::size_t>((y * 8 + x) * 3 + c)];
        if (std::fabs(have - want) > 2e-3f && off++ < 8)
          ADD_FAILURE() << "at row " << y << " column " << x << " channel " << c << ": " << have
                        << ", expected " << want;
      }
  EXPECT_EQ(off, 0);
}

float pictureOrZero(int y, int x, int c) {
  return y >= 0 && x >= 0 && y < 6 && x < 8 ? pictureValue(y, x, c) : 0.f;
}

INSTANTIATE_TEST_SUITE_P(
    Rectangles, NetCrop,
    ::testing::Values(
        CropCase{"WholePicture", {0.f, 0.f, 8.f, 6.f}, pictureValue},
        // Half outside to the top left: a quarter of zeros, the picture moved.
        CropCase{"HalfOutsideTopLeft", {-4.f, -3.f, 8.f, 6.f},
                 [](int y, int x, int c) { return pictureOrZero(y - 3, x - 4, c); }},
        CropCase{"InsideAndPastTheBottomRight", {3.f, 2.f, 8.f, 6.f},
                 [](int y, int x, int c) { return pictureOrZero(y + 2, x + 3, c); }},
        // Twice the input's size, half outside: each input texel samples the
        // point where four picture pixels meet, their mean.
        CropCase{"ScaledDown", {-8.f, -6.f, 16.f, 12.f},
                 [](int y, int x, int c) {
                   const int sy = 2 * y - 6, sx = 2 * x - 8;  // the four pixels' top-left one
                   if (sy < 0 || sx < 0) return 0.f;
                   return (pictureValue(sy, sx, c) + pictureValue(sy, sx + 1, c) +
                           pictureValue(sy + 1, sx, c) + pictureValue(sy + 1, sx + 1, c)) / 4.f;
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Started in steps, one program a step: nothing runs until the last program
// is through, then the runner gives what init() gives.
TEST(NetRunner, StartedInStepsRunsOnlyOnceEveryProgramIsBuilt) {
  ZV_REQUIRE_GL();
  const TwoBranches net;
  gl::GlTexture picture = makePicture(4, 5);
  std::string error;
  zv::net::NetworkRunner whole, steps;
  ASSERT_TRUE(whole.init(net.graph, &error)) << error;
  ASSERT_GT(whole.programCount(), 2);

  ASSERT_TRUE(steps.startInit(net.graph, &error)) << error;
  int calls = 0;
  zv::net::NetworkRunner::InitProgress progress = zv::net::NetworkRunner::InitProgress::Building;
  while (progress == zv::net::NetworkRunner::InitProgress::Building && calls < 1000) {
    EXPECT_FALSE(steps.ready());
    EXPECT_EQ(steps.run(frameOf(picture, 4, 5)), 0u);
    progress = steps.continueInit(&error, 1);
    ++calls;
  }
  ASSERT_EQ(progress, zv::net::NetworkRunner::InitProgress::Done) << error;
  EXPECT_GE(calls, whole.programCount());
  EXPECT_EQ(steps.programCount(), whole.programCount());
  ASSERT_TRUE(steps.ready());

  ASSERT_NE(whole.run(frameOf(picture, 4, 5)), 0u);
  const std::vector<float> expected = readOutput(whole, 2, 2, 3, 5);
  ASSERT_NE(steps.run(frameOf(picture, 4, 5)), 0u);
  EXPECT_EQ(readOutput(steps, 2, 2, 3, 5), expected);
  ASSERT_FALSE(expected.empty());

  zv::net::NetworkRunner never;
  EXPECT_EQ(never.continueInit(&error), zv::net::NetworkRunner::InitProgress::Failed);
  EXPECT_NE(error.find("not started"), std::string::npos) << error;
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
