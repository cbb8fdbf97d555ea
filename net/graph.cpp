/*
 * Gives each operator kind a display name in the model file's own terms, so ResizeBilinear2x reads
 * RESIZE_BILINEAR; a value outside the enum gives "?".
 */
#include "net/graph.h"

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
  }
  return "?";
}

}  // namespace zv::net
