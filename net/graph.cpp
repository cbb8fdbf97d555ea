/*
 * Names operators, works out padding and output sizes, and hands out the built-in models, each
 * parsed once and then shared. A request to builtInGraph goes through loadedModel, whose static
 * LoadedModel takes the bytes and runs loadGraph on them. The outcome, good or bad, is kept for
 * the rest of the process, so a returned graph is never the caller's to free and a model that
 * failed is not tried again.
 */
#include "net/graph.h"

#include <algorithm>

namespace zv::net {

const char* opKindName(OpKind kind) {
  switch (kind) {
    case OpKind::Conv2D: return "CONV_2D";
    case OpKind::DepthwiseConv2D: return "DEPTHWISE_CONV_2D";
    case OpKind::Add: return "ADD";
    case OpKind::Mul: return "MUL";
    case OpKind::Relu: return "RELU";
    case OpKind::HardSwish: return "HARD_SWISH";
    case OpKind::Logistic: return "LOGISTIC";
    case OpKind::Mean: return "MEAN";
    case OpKind::ResizeBilinear2x: return "RESIZE_BILINEAR";
    case OpKind::TransposeConv2x2Bias: return "Convolution2DTransposeBias";
    case OpKind::Pad: return "PAD";
    case OpKind::MaxPool2D: return "MAX_POOL_2D";
    case OpKind::Reshape: return "RESHAPE";
  }
  return "?";
}

// For in 5, kernel 3, stride 2 the output is 3 and the total padding 2, so 1 goes before. With in
// 256 the total is 1 and halving gives 0: the odd row goes after. The max covers a stride wider
// than the kernel, where the total can be negative.
int padBefore(Padding padding, int in, int kernel, int stride) {
  if (padding == Padding::Valid) return 0;
  const int out = (in + stride - 1) / stride;
  return std::max((out - 1) * stride + kernel - in, 0) / 2;
}

int paddedOutputSize(Padding padding, int in, int kernel, int stride) {
  if (padding == Padding::Same) return (in + stride - 1) / stride;
  // Division truncates towards zero, so without the test in 2, kernel 3, stride 2 would give -1 /
  // 2 + 1 = 1 instead of 0.
  return in < kernel ? 0 : (in - kernel) / stride + 1;
}

std::string builtInModelLabel(BuiltInModel model) {
  switch (model) {
    case BuiltInModel::LandscapePerson: return "the built-in person model";
    case BuiltInModel::SquarePerson: return "the built-in square person model";
    case BuiltInModel::PoseLandmarks: return "the built-in pose landmark model";
  }
  return "a built-in model";
}

ModelBytes builtInModelBytes(BuiltInModel model) {
  switch (model) {
    case BuiltInModel::SquarePerson: return squarePersonModel();
    case BuiltInModel::PoseLandmarks: return poseModel();
    case BuiltInModel::LandscapePerson: break;
  }
  return personModel();
}

namespace {

struct LoadedModel {
  LoadResult result;
  explicit LoadedModel(BuiltInModel model) {
    const ModelBytes bytes = builtInModelBytes(model);
    result = loadGraph(bytes.data, bytes.size, builtInModelLabel(model));
  }
};

// Each model is read at its first ask, once; the models never change.
const LoadedModel& loadedModel(BuiltInModel model) {
  // One static per case, so asking for one model does not parse the others; concurrent first asks
  // wait for a single construction.
  switch (model) {
    case BuiltInModel::SquarePerson: {
      static const LoadedModel square(model);
      return square;
    }
    case BuiltInModel::PoseLandmarks: {
      static const LoadedModel pose(model);
      return pose;
    }
    case BuiltInModel::LandscapePerson: break;
  }
  static const LoadedModel landscape(BuiltInModel::LandscapePerson);
  return landscape;
}

}  // namespace

const Graph* builtInGraph(BuiltInModel model, std::string* error) {
  const LoadedModel& loaded = loadedModel(model);
  if (!loaded.result.ok()) {
    if (error) *error = loaded.result.error;
    return nullptr;
  }
  return &loaded.result.graph;
}

// Returns the first match. The range check matters for a graph with no outputs set, whose list is
// just {-1}.
int Graph::outputPosition(const std::string& name) const {
  const std::vector<int> list = outputList();
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i] >= 0 && static_cast<std::size_t>(list[i]) < tensors.size() &&
        tensors[static_cast<std::size_t>(list[i])].name == name)
      return static_cast<int>(i);
  return -1;
}

}  // namespace zv::net
