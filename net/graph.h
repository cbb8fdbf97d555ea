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
  Pad,                  // in: x; rows and columns of zeros around it (Op::pad*)
  MaxPool2D,            // in: x; the largest value under a filter (Op::filter*) at
                        // each stride; padded places take no part
  Reshape,              // in: x; the same values in the same order: only the
                        // shape's rank changes ([1, 1, 1, C] to [1, C] and back)
};

// TensorFlow's padding of convolutions and pools. SAME: out = ceil(in / stride),
// pad before = floor(max((out - 1) * stride + k - in, 0) / 2). VALID: no pad,
// out = floor((in - k) / stride) + 1.
enum class Padding { Same, Valid };

// An activation the file fuses into a convolution or an add, applied to its result.
enum class FusedActivation { None, Relu, Relu6 };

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
  // Convolutions and MaxPool2D: the stride and the padding (see Padding).
  int strideH = 1;
  int strideW = 1;
  Padding padding = Padding::Same;                      // convolutions and MaxPool2D
  FusedActivation activation = FusedActivation::None;   // Conv2D, DepthwiseConv2D, Add
  int filterH = 1;  // MaxPool2D
  int filterW = 1;
  int padTop = 0;   // Pad: zero rows before and after, zero columns before and after
  int padBottom = 0;
  int padLeft = 0;
  int padRight = 0;
};

// The input rows (or columns) before the first that `padding` adds for a
// kernel of `kernel` at `stride` over `in`.
int padBefore(Padding padding, int in, int kernel, int stride);
// The output size along one axis.
int paddedOutputSize(Padding padding, int in, int kernel, int stride);

// What the reader guarantees of every Graph it returns:
// - tensor indices are in range; `input` is a [1, H, W, C] activation; every op
//   output an activation ([1, H, W, C], or [1, C] from a Reshape, which no
//   other op reads); every weight and bias a constant
//   whose data size is the product of its shape, both operands of Add and Mul
//   activations;
// - ops come in an order where each input exists before it is read, and each
//   activation is written by exactly one op;
// - each op's output shape is what its inputs, strides and padding give, and
//   every dimension is between 1 and 4096;
// - `outputs` lists the model's outputs in the file's order, each written by an
//   op, and `output` is the first of them.
struct Graph {
  std::vector<Tensor> tensors;
  std::vector<Op> ops;
  int input = -1;
  int output = -1;
  std::vector<int> outputs;  // may be left empty by hand-built graphs: then {output}

  std::vector<int> outputList() const { return outputs.empty() ? std::vector<int>{output} : outputs; }
  // The position in outputList() of the output tensor named `name`, or -1.
  int outputPosition(const std::string& name) const;
};

// Parses and checks a model file held in memory. On failure `error` says what
// is wrong in one line ("operator HARD_SWISH ...", "truncated ...", after
// "<label>: " when a label is given) and `graph` is empty; nothing is ever
// read outside [data, data + size).
struct LoadResult {
  Graph graph;
  std::string error;
  bool ok() const { return error.empty(); }
};
LoadResult loadGraph(const std::uint8_t* data, std::size_t size, const std::string& label = {});

// The models built into the plug-in, and their input sizes (RGB in [0, 1]).
struct ModelBytes {
  const std::uint8_t* data;
  std::size_t size;
};
// The landscape person-segmentation model: the whole picture, one output (the
// probability of person).
ModelBytes personModel();
inline constexpr int kPersonInputWidth = 256;
inline constexpr int kPersonInputHeight = 144;
// The square person-segmentation model, for a square crop around a close-up
// person: one output, the probability of person at 256x256.
ModelBytes squarePersonModel();
inline constexpr int kSquarePersonInputSize = 256;
// The pose landmark model (full), for a square crop around one full-body
// person. Its outputs, in order: "Identity" 1x195 (39 landmarks of x, y, z,
// visibility, presence; x and y in input pixels, 0..256 from the crop's top
// left), "Identity_1" 1x1 (the probability that a pose is in the crop),
// "Identity_2" 1x256x256x1 (the person mask as a logit), "Identity_3"
// 1x64x64x39 (heat maps), "Identity_4" 1x117 (landmarks in metres).
ModelBytes poseModel();
inline constexpr int kPoseInputSize = 256;
inline constexpr int kPoseLandmarks = 0;     // positions in Graph::outputs
inline constexpr int kPosePresence = 1;
inline constexpr int kPoseMask = 2;
inline constexpr int kPoseHeatMaps = 3;
inline constexpr int kPoseWorldLandmarks = 4;

enum class BuiltInModel { LandscapePerson, SquarePerson, PoseLandmarks };
// "the built-in pose landmark model", ...: what messages call it.
std::string builtInModelLabel(BuiltInModel model);
ModelBytes builtInModelBytes(BuiltInModel model);
// A built-in model read and checked once per process; null, with the reason
// after the model's label in `error`, when it cannot be used.
const Graph* builtInGraph(BuiltInModel model, std::string* error = nullptr);

}  // namespace zv::net
