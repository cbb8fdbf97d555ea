#pragma once
// How a Graph runs as fragment passes: which operators fold into one pass,
// which tensors become textures, which textures are reused, and the weights
// packed the way the passes read them. Pure logic, no GL: the runner draws it.
//
// Every tensor a pass writes is a texture of RGBA16F tiles: channels 4c..4c+3
// in tile c, each tile the tensor's width, side by side; texel row 0 holds the
// tensor's row 0 (the top of the picture). Channels past the tensor's count
// read as zero. A vector (a 1x1xC tensor, or a [1, C] one from a reshape) is
// one row of (C + 3) / 4 texels: channel c in texel c / 4, component c % 4.
#include <cstddef>
#include <string>
#include <vector>

#include "net/graph.h"

namespace zv::net {

enum class LayerKind {
  Prepare,       // the picture, stretched to the input tensor's size
  Conv,          // k x k over every input channel
  Depthwise,     // k x k, channel by channel
  Transpose2x2,  // 2 x 2 transposed convolution at stride 2, no overlap
  Mean,          // mean over height and width
  Elementwise,   // a, a + b or a * b
  MaxPool,       // k x k maximum at the stride; padded places take no part
  Pad,           // a, moved by (padX, padY) with zeros around it
};

enum class Activation { None, Relu, HardSwish, Sigmoid, Relu6 };

// How a pass reads one stored tensor: the texture, optionally multiplied by a
// 1x1xC gate (a squeeze-excite multiply folded into the read) and optionally
// through the x2 bilinear resize (half-pixel centres, clamped edges) folded in.
struct TensorRead {
  int tensor = -1;        // index into Plan::tensors
  int gate = -1;          // index into Plan::tensors of a 1x1xC gate, or -1
  bool upsample = false;  // the tensor is stored at half the size read
  bool broadcast = false; // a 1x1xC tensor read at every position
};

// The output channel groups [firstGroup, endGroup) of one pass, drawn with one
// range of the packed weights (uniform blocks have a size limit).
struct Draw {
  int firstGroup = 0;
  int endGroup = 0;
  std::size_t weightOffset = 0;  // in vec4s, into Plan::weights
  std::size_t weightCount = 0;
  std::size_t biasOffset = 0;
  std::size_t biasCount = 0;
};

struct Pass {
  LayerKind kind = LayerKind::Elementwise;
  int kernel = 1;
  int stride = 1;
  int padX = 0;  // input columns and rows before the first (zero padding)
  int padY = 0;
  TensorRead a;
  TensorRead b;             // the second operand, or the residual added last
  bool hasB = false;
  bool multiply = false;    // Elementwise: a * b instead of a + b
  Activation activation = Activation::None;  // before the residual
  Activation after = Activation::None;       // after the residual (not Elementwise)
  int output = -1;          // index into Plan::tensors
  std::vector<Draw> draws;
  std::vector<int> ops;     // the graph's operators this pass computes
};

// A tensor held in a texture; `slot` is the texture it shares with others
// whose lifetimes do not overlap (-1 for the stored input of no pass).
struct StoredTensor {
  int width = 1;
  int height = 1;
  int channels = 1;
  int slot = -1;
  int groups() const { return (channels + 3) / 4; }
  int textureWidth() const { return width * groups(); }
};

struct TextureSlot {
  int width = 0;
  int height = 0;
};

// The exact rewrites the planner made, counted for tests and notes.
struct PlanSummary {
  int activationsFused = 0;  // into the pass that computes their input
  int residualsFused = 0;    // adds done by the pass producing one operand
  int gatesFused = 0;        // broadcast multiplies done by the next read
  int resizesFolded = 0;     // x2 resizes done by the next read
  int padsFolded = 0;        // zero paddings done by the next read
};

struct Plan {
  std::vector<Pass> passes;
  std::vector<StoredTensor> tensors;
  std::vector<TextureSlot> slots;
  std::vector<float> weights;  // vec4s: weights and biases of every pass
  std::vector<int> outputs;    // the stored tensors of the outputs asked for, in that order
  int output = -1;             // outputs[0]
  PlanSummary summary;
};

struct PlanLimits {
  int weightVec4sPerDraw = 1024;  // 16 KiB: the uniform block size GL 4.1 guarantees
  int biasVec4sPerDraw = 64;
  int alignVec4s = 1;             // uniform buffer offset alignment, in vec4s
};

// Builds the plan for the outputs at `outputs` (positions in the graph's
// outputList(); empty: all of them, in order). Only the operators those
// outputs need are planned: the rest of the graph has no passes. `error` says
// why a graph cannot be planned (empty on success).
Plan planGraph(const Graph& graph, const PlanLimits& limits, std::string* error,
               const std::vector<int>& outputs = {});

}  // namespace zv::net
