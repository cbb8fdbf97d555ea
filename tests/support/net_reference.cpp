/*
 * Evaluates a network graph on the CPU by walking graph.ops once in stored order, so an op must
 * come after the ops that make its inputs. runReference keeps one value vector per tensor index,
 * and each op reads its inputs' vectors through a Map and fills its output's. The loop sizes and
 * zeroes that output before the op's helper runs, so the helpers write by index and never resize.
 * Weights and biases are read straight from the graph's constant tensors.
 */
#include "support/net_reference.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace zvtest {
namespace {

using zv::net::Graph;
using zv::net::Op;
using zv::net::OpKind;
using zv::net::Tensor;

// An activation [1, H, W, C] stored H, W, C.
struct Map {
  int h, w, c;
  // Borrowed, so the vector must outlive the Map. Nothing checks bounds: with w = 4 and c = 3,
  // at(1, 2, 1) reads element (1 * 4 + 2) * 3 + 1 = 19.
  const std::vector<float>* v;
  float at(int y, int x, int ch) const { return (*v)[(static_cast<size_t>(y) * w + x) * c + ch]; }
};

Map mapOf(const Tensor& t, const std::vector<float>& values) {
  return {t.height(), t.width(), t.channels(), &values};
}

// TensorFlow's padding: what comes before the first row (or column). VALID
// pads nothing; SAME pads half of what the output's reach needs, the odd one after.
int padBefore(zv::net::Padding padding, int in, int out, int stride, int kernel) {
  if (padding == zv::net::Padding::Valid) return 0;
  // For in 4, out 2, stride 2, kernel 3 the shortfall is 2 + 3 - 4 = 1, which halves to 0 before
  // and leaves 1 after. The max covers strides that skip input, where the shortfall is negative.
  return std::max((out - 1) * stride + kernel - in, 0) / 2;
}

float activated(zv::net::FusedActivation a, float v) {
  switch (a) {
    case zv::net::FusedActivation::None: return v;
    case zv::net::FusedActivation::Relu: return std::max(v, 0.f);
    case zv::net::FusedActivation::Relu6: return std::min(std::max(v, 0.f), 6.f);
  }
  return v;
}

// Weights are laid out [output, row, column, input] for a plain convolution. Depthwise weights
// hold one filter per channel in the last dimension, and output channel o reads only input channel
// o, so input and output channel counts must match.
void conv(const Map& x, const Tensor& w, const Tensor& b, const Op& op, bool depthwise,
          const Tensor& outT, std::vector<float>& out) {
  const int kh = w.shape[1], kw = w.shape[2], inC = w.shape[3];
  const int oh = outT.height(), ow = outT.width(), oc = outT.channels();
  const int top = padBefore(op.padding, x.h, oh, op.strideH, kh);
  const int left = padBefore(op.padding, x.w, ow, op.strideW, kw);
  for (int oy = 0; oy < oh; ++oy)
    for (int ox = 0; ox < ow; ++ox)
      for (int o = 0; o < oc; ++o) {
        // Starts from the bias and sums in double, narrowing once before the activation, so
        // rounding doesn't build up over large kernels.
        double sum = b.data[o];
        for (int ky = 0; ky < kh; ++ky)
          for (int kx = 0; kx < kw; ++kx) {
            const int iy = oy * op.strideH - top + ky;
            const int ix = ox * op.strideW - left + kx;
            if (iy < 0 || iy >= x.h || ix < 0 || ix >= x.w) continue;  // zero padding
            if (depthwise) {
              sum +=
                  double(x.at(iy, ix, o)) * w.data[(static_cast<size_t>(ky) * kw + kx) * inC + o];
            } else {
              for (int i = 0; i < inC; ++i)
                sum += double(x.at(iy, ix, i)) *
                       w.data[((static_cast<size_t>(o) * kh + ky) * kw + kx) * inC + i];
            }
          }
        out[(static_cast<size_t>(oy) * ow + ox) * oc + o] =
            activated(op.activation, static_cast<float>(sum));
      }
}

// The largest value under the filter; places in the padding take no part.
void maxPool(const Map& x, const Op& op, const Tensor& outT, std::vector<float>& out) {
  const int oh = outT.height(), ow = outT.width();
  const int top = padBefore(op.padding, x.h, oh, op.strideH, op.filterH);
  const int left = padBefore(op.padding, x.w, ow, op.strideW, op.filterW);
  for (int oy = 0; oy < oh; ++oy)
    for (int ox = 0; ox < ow; ++ox)
      for (int c = 0; c < x.c; ++c) {
        // Starting from 0 would be wrong for a window holding only negative values.
        float best = -INFINITY;
        for (int ky = 0; ky < op.filterH; ++ky)
          for (int kx = 0; kx < op.filterW; ++kx) {
            const int iy = oy * op.strideH - top + ky, ix = ox * op.strideW - left + kx;
            if (iy >= 0 && iy < x.h && ix >= 0 && ix < x.w) best = std::max(best, x.at(iy, ix, c));
          }
        out[(static_cast<size_t>(oy) * ow + ox) * x.c + c] = best;
      }
}

// Copies only the input's block; the border is zero because runReference cleared `out`. Bottom and
// right padding follow from the output's size. With padTop 1, padLeft 2, ow 8 and one channel,
// input (0, 0) lands at 1 * 8 + 2 = 10.
void pad(const Map& x, const Op& op, const Tensor& outT, std::vector<float>& out) {
  const int ow = outT.width();
  for (int y = 0; y < x.h; ++y)
    for (int xx = 0; xx < x.w; ++xx)
      for (int c = 0; c < x.c; ++c)
        out[(static_cast<size_t>(y + op.padTop) * ow + xx + op.padLeft) * x.c + c] = x.at(y, xx, c);
}

// A 2x2 kernel at stride 2: the blocks never overlap, so each output is assigned once and gets its
// bias once. Input (1, 2) fills rows 2 to 3 and columns 4 to 5.
void transposeConv(const Map& x, const Tensor& w, const Tensor& b, const Tensor& outT,
                   std::vector<float>& out) {
  const int oc = outT.channels(), ow = outT.width();
  for (int y = 0; y < x.h; ++y)
    for (int xx = 0; xx < x.w; ++xx)
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx)
          for (int o = 0; o < oc; ++o) {
            double sum = b.data[o];
            for (int c = 0; c < x.c; ++c)
              sum += double(x.at(y, xx, c)) *
                     w.data[((static_cast<size_t>(o) * 2 + dy) * 2 + dx) * x.c + c];
            out[(static_cast<size_t>(2 * y + dy) * ow + 2 * xx + dx) * oc + o] =
                static_cast<float>(sum);
          }
}

// Half-pixel centres, clamped at the edges: the source of output i is (i + 0.5) / 2 - 0.5.
void resize2x(const Map& x, std::vector<float>& out) {
  const int oh = x.h * 2, ow = x.w * 2;
  for (int oy = 0; oy < oh; ++oy) {
    const float sy = (oy + 0.5f) / 2.f - 0.5f;
    // Floor, not a plain cast, which would round -0.25 up to 0 and make the weight negative. For
    // oy = 0, sy = -0.25 gives y0 = -1 and fy = 0.75, and both rows clamp to row 0.
    const int y0 = static_cast<int>(std::floor(sy));
    const float fy = sy - y0;
    const int ya = std::clamp(y0, 0, x.h - 1), yb = std::clamp(y0 + 1, 0, x.h - 1);
    for (int ox = 0; ox < ow; ++ox) {
      const float sx = (ox + 0.5f) / 2.f - 0.5f;
      const int x0 = static_cast<int>(std::floor(sx));
      const float fx = sx - x0;
      const int xa = std::clamp(x0, 0, x.w - 1), xb = std::clamp(x0 + 1, 0, x.w - 1);
      for (int c = 0; c < x.c; ++c) {
        const float top = x.at(ya, xa, c) * (1 - fx) + x.at(ya, xb, c) * fx;
        const float bottom = x.at(yb, xa, c) * (1 - fx) + x.at(yb, xb, c) * fx;
        out[(static_cast<size_t>(oy) * ow + ox) * x.c + c] = top * (1 - fy) + bottom * fy;
      }
    }
  }
}

}  // namespace

std::vector<float> runReference(const Graph& graph, const std::vector<float>& inputHWC,
                                std::vector<std::vector<float>>* activations) {
  // Never resized after this, so references and Map pointers into it stay valid throughout the
  // loop.
  std::vector<std::vector<float>> values(graph.tensors.size());
  const Tensor& in = graph.tensors[graph.input];
  const size_t inSize = static_cast<size_t>(in.height()) * in.width() * in.channels();
  if (inputHWC.size() != inSize)
    throw std::invalid_argument("input has " + std::to_string(inputHWC.size()) +
                                " values; the graph's input needs " + std::to_string(inSize));
  values[graph.input] = inputHWC;

  for (const Op& op : graph.ops) {
    const Tensor& outT = graph.tensors[op.output];
    std::vector<float>& out = values[op.output];
    out.assign(static_cast<size_t>(outT.height()) * outT.width() * outT.channels(), 0.f);
    // Constants have an empty slot in `values`; their numbers come from the tensor itself.
    auto mapAt = [&](int i) {
      const Tensor& t = graph.tensors[i];
      return mapOf(t, t.isConstant() ? t.data : values[i]);
    };
    const Map a = mapAt(op.inputs[0]);
    switch (op.kind) {
      case OpKind::Conv2D:
      case OpKind::DepthwiseConv2D:
        conv(a, graph.tensors[op.inputs[1]], graph.tensors[op.inputs[2]], op,
             op.kind == OpKind::DepthwiseConv2D, outT, out);
        break;
      case OpKind::TransposeConv2x2Bias:
        transposeConv(a, graph.tensors[op.inputs[1]], graph.tensors[op.inputs[2]], outT, out);
        break;
      case OpKind::Add:
      case OpKind::Mul: {
        const Map b = mapAt(op.inputs[1]);
        // Only the second input may be 1x1, giving one value per channel for the whole picture; it
        // needs as many channels as the first.
        const bool broadcast = b.h == 1 && b.w == 1 && (a.h != 1 || a.w != 1);
        for (int y = 0; y < a.h; ++y)
          for (int x = 0; x < a.w; ++x)
            for (int c = 0; c < a.c; ++c) {
              const float bv = broadcast ? b.at(0, 0, c) : b.at(y, x, c);
              out[(static_cast<size_t>(y) * a.w + x) * a.c + c] = activated(
                  op.activation, op.kind == OpKind::Add ? a.at(y, x, c) + bv : a.at(y, x, c) * bv);
            }
        break;
      }
      case OpKind::Relu:
      case OpKind::HardSwish:
      case OpKind::Logistic:
        // Element by element, so the layout doesn't matter. HardSwish of 1 is 1 * 4 / 6, about
        // 0.667; it is 0 up to -3 and v itself from 3 on.
        for (size_t i = 0; i < out.size(); ++i) {
          const float v = (*a.v)[i];
          if (op.kind == OpKind::Relu)
            out[i] = std::max(v, 0.f);
          else if (op.kind == OpKind::HardSwish)
            out[i] = v * std::min(std::max(v + 3.f, 0.f), 6.f) / 6.f;
          else
            out[i] = 1.f / (1.f + std::exp(-v));
        }
        break;
      case OpKind::Mean:
        // Averages over height and width, leaving one value per channel.
        for (int c = 0; c < a.c; ++c) {
          double sum = 0;
          for (int y = 0; y < a.h; ++y)
            for (int x = 0; x < a.w; ++x) sum += a.at(y, x, c);
          out[c] = static_cast<float>(sum / (double(a.h) * a.w));
        }
        break;
      case OpKind::ResizeBilinear2x: resize2x(a, out); break;
      case OpKind::MaxPool2D: maxPool(a, op, outT, out); break;
      case OpKind::Pad: pad(a, op, outT, out); break;
      // The flat order is kept; only the shape held by the output tensor differs.
      case OpKind::Reshape: out = *a.v; break;
    }
  }
  // Copied before the move below, which empties `values`.
  std::vector<float> result = values[graph.output];
  if (activations) *activations = std::move(values);
  return result;
}

}  // namespace zvtest
