#pragma once
// A small feed-forward image network as the runners see it: tensors (NHWC,
// batch 1) and the operators in execution order. The model reader builds it and
// checks it once, so whoever runs a Graph may rely on everything said here.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zv::net {

enum class OpKind {
  Conv2D,               // in: x, weights [out, kh, kw, in], bias [out]
  DepthwiseConv2D,      // in: x, weights [1, kh, kw, C], bias [C]; multiplier 1
  Add,                  // in: a, b; b has a's shape or is 1x1xC (broadcast)
  Mul,                  // in: a, b; b has a's shape or is 1x1xC (broadcast)
  Relu,                 // in: x
  HardSwish,            // in: x; x * min(max(x + 3, 0), 6) / 6
  Logistic,             // in: x; 1 / (1 + exp(-x))
  Mean,                 // in: x; mean over height and width, kept as 1x1xC
  ResizeBilinear2x,     // in: x; twice the size, half-pixel centres, clamped edges
  TransposeConv2x2Bias, // in: x, weights [out, 2, 2, in], bias [out]; stride 2,
                        // out[2y+dy, 2x+dx, o] = bias[o] + sum_c x[y, x, c] * W[o, dy, dx, c]
};

const char* opKindName(OpKind kind);

// Activations are [1, H, W, C]; constants keep the shape the file gives them
// ([out, kh, kw, in], [C], ...) with their values as float32 in `data`.
struct Tensor {
  std::string name;
  std::vector<int> shape;
  std::vector<float> data;  // empty for activations

  bool isConstant() const { return !data.empty(); }
  int height() const { return shape.size() == 4 ? shape[1] : 1; }
  int width() const { return shape.size() == 4 ? shape[2] : 1; }
  int channels() const { return shape.empty() ? 1 : shape.back(); }
};

struct Op {
  OpKind kind = OpKind::Add;
  std::vector<int> inputs;  // tensor indices
  int output = -1;          // tensor index
  // Convolutions only. Padding is TensorFlow's SAME: out = ceil(in / stride),
  // pad before = floor(max((out - 1) * stride + k - in, 0) / 2).
  int strideH = 1;
  int strideW = 1;
};

// What the reader guarantees of every Graph it returns:
// - tensor indices are in range; `input` and `output` are [1, H, W, C]
//   activations, every op output an activation, every weight and bias a constant
//   whose data size is the product of its shape, both operands of Add and Mul
//   activations;
// - ops come in an order where each input exists before it is read, and each
//   activation is written by exactly one op;
// - each op's output shape is what its inputs and strides give (SAME padding),
//   and every dimension is between 1 and 4096.
struct Graph {
  std::vector<Tensor> tensors;
  std::vector<Op> ops;
  int input = -1;
  int output = -1;
};

// Parses and checks a model file held in memory. On failure `error` says what
// is wrong in one line ("operator HARD_SWISH ...", "truncated ...") and `graph`
// is empty; nothing is ever read outside [data, data + size).
struct LoadResult {
  Graph graph;
  std::string error;
  bool ok() const { return error.empty(); }
};
LoadResult loadGraph(const std::uint8_t* data, std::size_t size);

// The person-segmentation model built into the plug-in, and its input size.
struct ModelBytes {
  const std::uint8_t* data;
  std::size_t size;
};
ModelBytes personModel();
inline constexpr int kPersonInputWidth = 256;
inline constexpr int kPersonInputHeight = 144;

}  // namespace zv::net
