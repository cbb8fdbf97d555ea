/*
 * Turns a graph of tensor operators into an ordered list of drawing passes, with the stored
 * tensors they write, the packed weights and the texture slots. planGraph() runs a Planner once:
 * it marks the operators the wanted outputs depend on, plans them in graph order, then packs
 * weights and assigns slots. Between operators a tensor is a Value, a description of how to read a
 * stored tensor, so resizes, pads, gates and reshapes often cost no pass. Activations and
 * additions are folded back into an earlier pass when no other reader could notice.
 */
#include "net/plan.h"

#include <algorithm>
#include <climits>
#include <map>
#include <utility>

namespace zv::net {
namespace {

// Four channels share one texel, so counts round up: 10 channels take 3 groups, the last one half
// empty.
int groupsOf(int channels) { return (channels + 3) / 4; }

Activation activationOf(FusedActivation a) {
  switch (a) {
    case FusedActivation::None: return Activation::None;
    case FusedActivation::Relu: return Activation::Relu;
    case FusedActivation::Relu6: return Activation::Relu6;
  }
  return Activation::None;
}

// What a graph tensor is, once computed: a stored tensor read in some way, at
// this logical size. A padded value reads as zero in the first padX columns
// and padY rows and past the end of what `read` gives; its size counts them.
struct Value {
  TensorRead read;
  int width = 0;
  int height = 0;
  int channels = 0;
  int padX = 0;
  int padY = 0;
  bool known = false;
  bool padded() const { return padX != 0 || padY != 0 || paddedAfter; }
  bool paddedAfter = false;  // zeros after the end as well (or only)
  bool plain() const { return read.gate < 0 && !read.upsample && !read.broadcast && !padded(); }
};

// Holds the state of one planning run. producer_, owner_ and error_ are not reset by build(),
// which also moves plan_ out, so each run needs a new Planner.
class Planner {
 public:
  Planner(const Graph& graph, const PlanLimits& limits, const std::vector<int>& outputs)
      : graph_(graph), limits_(limits), wanted_(outputs) {}

  bool build(Plan& out, std::string& error) {
    const std::vector<int> all = graph_.outputList();
    if (wanted_.empty())
      for (std::size_t i = 0; i < all.size(); ++i) wanted_.push_back(static_cast<int>(i));
    std::vector<int> outputTensors;
    for (int position : wanted_) {
      if (position < 0 || position >= static_cast<int>(all.size())) {
        error = "output " + std::to_string(position) + " is not one of the graph's " +
                std::to_string(all.size()) + " outputs";
        return false;
      }
      outputTensors.push_back(all[static_cast<std::size_t>(position)]);
    }
    // Only what the outputs asked for depend on is planned.
    std::vector<bool> needed(graph_.tensors.size(), false);
    for (int t : outputTensors) needed[static_cast<std::size_t>(t)] = true;
    std::vector<bool> opNeeded(graph_.ops.size(), false);
    // Walking backwards relies on operators being listed after the ones they read from: when an
    // operator is visited, its needed readers have already marked its output.
    for (std::size_t i = graph_.ops.size(); i-- > 0;) {
      const Op& op = graph_.ops[i];
      if (!needed[static_cast<std::size_t>(op.output)]) continue;
      opNeeded[i] = true;
      for (int t : op.inputs) needed[static_cast<std::size_t>(t)] = true;
    }

    values_.assign(graph_.tensors.size(), Value{});
    readers_.assign(graph_.tensors.size(), 0);
    for (std::size_t i = 0; i < graph_.ops.size(); ++i)
      if (opNeeded[i])
        for (int t : graph_.ops[i].inputs) readers_[static_cast<std::size_t>(t)] += 1;
    // Being asked for counts as one more reader. A convolution output that is both wanted and fed
    // to a Relu then has two, so openProducer() refuses to fold the Relu into it and the output
    // keeps its own values.
    for (int t : outputTensors) readers_[static_cast<std::size_t>(t)] += 1;

    prepareInput();
    for (std::size_t i = 0; i < graph_.ops.size() && error_.empty(); ++i)
      if (opNeeded[i]) plan(static_cast<int>(i));
    for (int t : outputTensors) {
      if (!error_.empty()) break;
      const Value result = valueOf(t);
      // An output must be readable as a bare texture, so a folded resize, gate or pad is drawn
      // here in a pass of its own.
      if (error_.empty()) plan_.outputs.push_back(materialise(result, -1).read.tensor);
    }
    if (error_.empty()) plan_.output = plan_.outputs.front();
    // Weights and slots come last because fusing keeps changing earlier passes until the operators
    // are all planned: a late residual adds a read that can lengthen a tensor's life.
    if (error_.empty()) packWeights();
    if (error_.empty()) assignSlots();
    if (!error_.empty()) {
      error = error_;
      return false;
    }
    out = std::move(plan_);
    return true;
  }

 private:
  const Tensor& tensor(int index) const { return graph_.tensors[static_cast<std::size_t>(index)]; }

  // On failure this still returns the empty Value and only sets error_, so callers must test
  // error_ before planning with the result. unpadded() passes such a Value through untouched.
  const Value& valueOf(int graphTensor) {
    const Value& v = values_[static_cast<std::size_t>(graphTensor)];
    if (!v.known) error_ = "tensor " + tensor(graphTensor).name + " is read before it is written";
    return v;
  }

  int newStored(int width, int height, int channels) {
    plan_.tensors.push_back(StoredTensor{width, height, channels, -1});
    producer_.push_back(-1);
    owner_.push_back(-1);
    return static_cast<int>(plan_.tensors.size()) - 1;
  }

  // Appends a pass writing a new stored tensor of this size; returns its index.
  int emit(Pass pass, int width, int height, int channels) {
    pass.output = newStored(width, height, channels);
    producer_[static_cast<std::size_t>(pass.output)] = static_cast<int>(plan_.passes.size());
    plan_.passes.push_back(std::move(pass));
    return static_cast<int>(plan_.passes.size()) - 1;
  }

  // Leaves the padding fields at their defaults, so a padded value must be materialised before it
  // reaches here.
  void define(int graphTensor, TensorRead read, int width, int height, int channels) {
    Value& v = values_[static_cast<std::size_t>(graphTensor)];
    v.read = read;
    v.width = width;
    v.height = height;
    v.channels = channels;
    v.known = true;
  }

  // The pass's output as the plain value of `graphTensor`, which it now owns.
  void defineOutput(int graphTensor, int passIndex, int width, int height, int channels) {
    const int stored = plan_.passes[static_cast<std::size_t>(passIndex)].output;
    owner_[static_cast<std::size_t>(stored)] = graphTensor;
    TensorRead read;
    read.tensor = stored;
    define(graphTensor, read, width, height, channels);
  }

  void prepareInput() {
    const Tensor& in = tensor(graph_.input);
    Pass pass;
    pass.kind = LayerKind::Prepare;
    const int p = emit(std::move(pass), in.width(), in.height(), in.channels());
    defineOutput(graph_.input, p, in.width(), in.height(), in.channels());
  }

  // The pass that wrote `graphTensor`, when that tensor is the pass's own plain
  // output and the op at hand is its only reader: such a pass may still take an
  // activation or a residual without anyone seeing the difference.
  Pass* openProducer(int graphTensor) {
    const Value& v = values_[static_cast<std::size_t>(graphTensor)];
    if (!v.known || !v.plain()) return nullptr;
    if (readers_[static_cast<std::size_t>(graphTensor)] != 1) return nullptr;
    // A reshaped tensor reads the same stored tensor without owning it, and a tensor drawn by
    // materialise() has no owner, so neither lets a later operator alter the pass.
    if (owner_[static_cast<std::size_t>(v.read.tensor)] != graphTensor) return nullptr;
    const int p = producer_[static_cast<std::size_t>(v.read.tensor)];
    if (p < 0) return nullptr;
    Pass& pass = plan_.passes[static_cast<std::size_t>(p)];
    if (pass.kind == LayerKind::Prepare) return nullptr;
    return &pass;
  }

  int passIndex(const Pass* pass) const { return static_cast<int>(pass - plan_.passes.data()); }

  // True when everything `read` touches is written before pass `index`.
  bool readyBefore(const TensorRead& read, int index) const {
    // The comparison is strict, so a pass is not made to read its own output or a later one.
    if (producer_[static_cast<std::size_t>(read.tensor)] >= index) return false;
    return read.gate < 0 || producer_[static_cast<std::size_t>(read.gate)] < index;
  }

  // A value every reader can take as it is: a copy pass when it has modifiers.
  Value materialise(const Value& v, int opIndex) {
    if (v.plain()) return v;
    Pass pass;
    // A modified value without padding becomes an elementwise copy. The pass applies gate and
    // upsampling through its read `a`, and it draws the logical size, with the zeros counted.
    pass.kind = v.padded() ? LayerKind::Pad : LayerKind::Elementwise;
    pass.a = v.read;
    pass.padX = v.padX;
    pass.padY = v.padY;
    if (opIndex >= 0) pass.ops.push_back(opIndex);
    const int p = emit(std::move(pass), v.width, v.height, v.channels);
    Value out = v;
    out.read = TensorRead{};
    out.read.tensor = plan_.passes[static_cast<std::size_t>(p)].output;
    out.padX = out.padY = 0;
    out.paddedAfter = false;
    return out;
  }

  // The value with its zero padding drawn, for the readers that cannot pad.
  Value unpadded(const Value& v, int opIndex) { return v.padded() ? materialise(v, opIndex) : v; }

  // The op's own fused activation, given to the pass that computed its output.
  void applyFused(const Op& op) {
    if (op.activation == FusedActivation::None || !error_.empty()) return;
    const Value& v = values_[static_cast<std::size_t>(op.output)];
    Pass& pass = plan_.passes[static_cast<std::size_t>(producer_[static_cast<std::size_t>(v.read.tensor)])];
    // Outside elementwise passes, `activation` acts before the residual b is added and `after`
    // acts on the sum. A convolution with Relu6 that took in an Add with Relu thus runs Relu6,
    // adds b, then runs Relu. An elementwise pass combines a and b first, so its `activation` is
    // already the last step.
    Activation& slot = pass.hasB && pass.kind != LayerKind::Elementwise ? pass.after : pass.activation;
    if (slot != Activation::None || !v.plain()) {
      error_ = std::string("operator ") + opKindName(op.kind) + ": its fused activation has no pass";
      return;
    }
    slot = activationOf(op.activation);
  }

  void plan(int opIndex) {
    const Op& op = graph_.ops[static_cast<std::size_t>(opIndex)];
    switch (op.kind) {
      case OpKind::Conv2D:
      case OpKind::DepthwiseConv2D:
      case OpKind::TransposeConv2x2Bias: return planConvolution(opIndex, op);
      case OpKind::Relu: return planActivation(opIndex, op, Activation::Relu);
      case OpKind::HardSwish: return planActivation(opIndex, op, Activation::HardSwish);
      case OpKind::Logistic: return planActivation(opIndex, op, Activation::Sigmoid);
      case OpKind::Add: return planAdd(opIndex, op);
      case OpKind::Mul: return planMul(opIndex, op);
      case OpKind::Mean: return planMean(opIndex, op);
      case OpKind::ResizeBilinear2x: return planResize(opIndex, op);
      case OpKind::Pad: return planPad(op);
      case OpKind::MaxPool2D: return planMaxPool(opIndex, op);
      case OpKind::Reshape: return planReshape(op);
    }
    error_ = std::string("operator ") + opKindName(op.kind) + " has no pass";
  }

  void planConvolution(int opIndex, const Op& op) {
    Value x = valueOf(op.inputs[0]);
    if (!error_.empty()) return;
    // Zero padding before a convolution is the convolution's own: it reads
    // zeros there either way. The transposed one reads no neighbours.
    if (op.kind == OpKind::TransposeConv2x2Bias) x = unpadded(x, opIndex);
    const Tensor& weights = tensor(op.inputs[1]);
    const Tensor& out = tensor(op.output);
    Pass pass;
    // The convolution must stay first in ops: packWeights() takes the weights and bias from
    // ops.front(), and fused operators are appended behind it.
    pass.ops.push_back(opIndex);
    pass.a = x.read;
    if (op.kind == OpKind::TransposeConv2x2Bias) {
      pass.kind = LayerKind::Transpose2x2;
      pass.kernel = 2;
      pass.stride = 2;
    } else {
      pass.kind = op.kind == OpKind::Conv2D ? LayerKind::Conv : LayerKind::Depthwise;
      pass.kernel = weights.shape[1];
      pass.stride = op.strideH;
      if (weights.shape[1] != weights.shape[2] || op.strideH != op.strideW) {
        error_ = std::string("operator ") + opKindName(op.kind) + ": only square kernels and strides";
        return;
      }
      // x.width already counts the zeros of a folded Pad, so the operator's own padding is worked
      // out on the padded size and the Pad's leading columns are added: with none of its own, a
      // Pad of 1 on the left gives padX = 1.
      pass.padX = padBefore(op.padding, x.width, pass.kernel, pass.stride) + x.padX;
      pass.padY = padBefore(op.padding, x.height, pass.kernel, pass.stride) + x.padY;
    }
    // A 1x1 convolution commutes with the x2 bilinear resize before it (the
    // resize's weights sum to one, so the bias passes through): convolve the
    // small tensor and let the readers resize, with a quarter of the work.
    // An activation after the convolution would not commute.
    if (pass.kind == LayerKind::Conv && pass.kernel == 1 && pass.stride == 1 && x.read.upsample &&
        !x.padded() && op.activation == FusedActivation::None) {
      pass.a.upsample = false;
      // For a 128x96 value read by upsampling a 64x48 tensor, the pass draws 64x48 while the graph
      // tensor keeps its logical 128x96.
      const StoredTensor& small = plan_.tensors[static_cast<std::size_t>(x.read.tensor)];
      const int w = small.width, h = small.height;
      const int p = emit(std::move(pass), w, h, out.channels());
      defineOutput(op.output, p, out.width(), out.height(), out.channels());
      // Marked last, since defineOutput() sets a plain read. The mark also makes openProducer()
      // refuse this pass: halfway between -1 and 3 the result is 1 when resized and then
      // rectified, but 1.5 the other way round, so a following Relu must see resized values.
      values_[static_cast<std::size_t>(op.output)].read.upsample = true;
      return;
    }
    const int p = emit(std::move(pass), out.width(), out.height(), out.channels());
    defineOutput(op.output, p, out.width(), out.height(), out.channels());
    applyFused(op);
  }

  void planActivation(int opIndex, const Op& op, Activation activation) {
    const Value x = unpadded(valueOf(op.inputs[0]), opIndex);
    if (!error_.empty()) return;
    // Looked up after unpadded(), which may append a pass and so move the pass list this pointer
    // goes into.
    Pass* producer = openProducer(op.inputs[0]);
    // Once a residual has been added, the `activation` slot would act before that addition, so the
    // activation gets its own pass.
    const bool residualDone = producer && producer->hasB && producer->kind != LayerKind::Elementwise;
    if (producer && producer->activation == Activation::None && !residualDone) {
      producer->activation = activation;
      producer->ops.push_back(opIndex);
      const int stored = producer->output;
      // The pass now computes the activated values, so ownership of the stored tensor moves to the
      // activation's output; a further operator can then fuse only through that tensor.
      owner_[static_cast<std::size_t>(stored)] = op.output;
      define(op.output, x.read, x.width, x.height, x.channels);
      plan_.summary.activationsFused += 1;
      return;
    }
    Pass pass;
    pass.kind = LayerKind::Elementwise;
    pass.a = x.read;
    pass.activation = activation;
    pass.ops.push_back(opIndex);
    const int p = emit(std::move(pass), x.width, x.height, x.channels);
    defineOutput(op.output, p, x.width, x.height, x.channels);
  }

  static bool sameShape(const Value& a, const Value& b) {
    return a.width == b.width && a.height == b.height && a.channels == b.channels;
  }
  static bool isVector(const Value& v) { return v.width == 1 && v.height == 1; }

  void planAdd(int opIndex, const Op& op) {
    planAddOnly(opIndex, op);
    applyFused(op);
  }

  void planAddOnly(int opIndex, const Op& op) {
    if (!error_.empty()) return;
    const Value a = unpadded(valueOf(op.inputs[0]), opIndex);
    const Value b = unpadded(valueOf(op.inputs[1]), opIndex);
    if (!error_.empty()) return;
    // The add done by the pass that computes one operand, reading the other last.
    for (int side = 0; side < 2 && sameShape(a, b); ++side) {
      const int computed = op.inputs[side];
      const Value& other = side == 0 ? b : a;
      Pass* producer = openProducer(computed);
      if (!producer || producer->hasB || producer->kind == LayerKind::Mean) continue;
      // An elementwise pass adds its b before its activation, not after.
      if (producer->kind == LayerKind::Elementwise && producer->activation != Activation::None)
        continue;
      // Say a comes from pass 5 and b from pass 7. Pass 5 cannot read a tensor written later, so
      // side 0 is skipped; side 1 then lets pass 7 add the output of pass 5.
      if (other.read.tensor == producer->output || !readyBefore(other.read, passIndex(producer)))
        continue;
      producer->b = other.read;
      producer->hasB = true;
      producer->ops.push_back(opIndex);
      owner_[static_cast<std::size_t>(producer->output)] = op.output;
      define(op.output, values_[static_cast<std::size_t>(computed)].read, a.width, a.height,
             a.channels);
      plan_.summary.residualsFused += 1;
      return;
    }
    planElementwise(opIndex, op, a, b, false);
  }

  void planMul(int opIndex, const Op& op) {
    const Value a = unpadded(valueOf(op.inputs[0]), opIndex);
    const Value b = unpadded(valueOf(op.inputs[1]), opIndex);
    if (!error_.empty()) return;
    // x * gate(1x1xC): the next reader multiplies as it reads.
    for (int side = 0; side < 2; ++side) {
      const Value& x = side == 0 ? a : b;
      const Value& gate = side == 0 ? b : a;
      if (isVector(x) || !isVector(gate) || gate.channels != x.channels) continue;
      // A read carries a single gate, and the gate is kept as a bare tensor index, so it cannot
      // have a gate or resize of its own.
      if (x.read.gate >= 0 || x.read.broadcast || !gate.plain()) continue;
      // x may be upsampled: one factor per channel gives the same result before or after the
      // resize.
      TensorRead read = x.read;
      read.gate = gate.read.tensor;
      define(op.output, read, x.width, x.height, x.channels);
      plan_.summary.gatesFused += 1;
      return;
    }
    planElementwise(opIndex, op, a, b, true);
  }

  void planElementwise(int opIndex, const Op& op, Value a, Value b, bool multiply) {
    // Only b can be broadcast, so a lone 1x1 operand is moved there; addition and multiplication
    // do not depend on the order.
    if (isVector(a) && !isVector(b)) std::swap(a, b);
    Pass pass;
    pass.kind = LayerKind::Elementwise;
    pass.multiply = multiply;
    pass.a = a.read;
    pass.b = b.read;
    pass.hasB = true;
    if (!sameShape(a, b)) {
      if (!isVector(b) || b.channels != a.channels) {
        error_ = std::string("operator ") + opKindName(graph_.ops[static_cast<std::size_t>(opIndex)].kind) +
                 ": operand shapes do not match";
        return;
      }
      if (!b.plain()) pass.b = materialise(b, -1).read;
      pass.b.broadcast = true;
    }
    pass.ops.push_back(opIndex);
    const int p = emit(std::move(pass), a.width, a.height, a.channels);
    defineOutput(op.output, p, a.width, a.height, a.channels);
  }

  void planMean(int opIndex, const Op& op) {
    const Value x = unpadded(valueOf(op.inputs[0]), opIndex);
    if (!error_.empty()) return;
    Pass pass;
    pass.kind = LayerKind::Mean;
    pass.a = x.read;
    pass.ops.push_back(opIndex);
    const int p = emit(std::move(pass), 1, 1, x.channels);
    defineOutput(op.output, p, 1, 1, x.channels);
  }

  void planResize(int opIndex, const Op& op) {
    Value x = valueOf(op.inputs[0]);
    if (!error_.empty()) return;
    // A read can double the size once, and padding lies outside the resize, so an already resized
    // or padded value is drawn before the new resize is folded in.
    if (x.read.upsample || x.read.broadcast || x.padded()) x = materialise(x, opIndex);
    TensorRead read = x.read;
    read.upsample = true;
    define(op.output, read, x.width * 2, x.height * 2, x.channels);
    plan_.summary.resizesFolded += 1;
  }

  // Zeros around the value: left for the next reader to add.
  void planPad(const Op& op) {
    Value x = valueOf(op.inputs[0]);
    if (!error_.empty()) return;
    // Successive pads add up. A 10x10 value padded by 1 on the right only becomes 11x10 with padX
    // still 0, and paddedAfter is what marks it as padded.
    x.padX += op.padLeft;
    x.padY += op.padTop;
    x.paddedAfter = x.paddedAfter || op.padRight > 0 || op.padBottom > 0;
    x.width += op.padLeft + op.padRight;
    x.height += op.padTop + op.padBottom;
    values_[static_cast<std::size_t>(op.output)] = x;
    plan_.summary.padsFolded += 1;
  }

  void planMaxPool(int opIndex, const Op& op) {
    // Zeros of a Pad are drawn into a texture here rather than added to padX as for a convolution:
    // among negative neighbours a zero would be the maximum, so it matters as a value.
    const Value x = unpadded(valueOf(op.inputs[0]), opIndex);
    if (!error_.empty()) return;
    if (op.filterH != op.filterW || op.strideH != op.strideW) {
      error_ = "operator MAX_POOL_2D: only square filters and strides";
      return;
    }
    const Tensor& out = tensor(op.output);
    Pass pass;
    pass.kind = LayerKind::MaxPool;
    pass.kernel = op.filterH;
    pass.stride = op.strideH;
    pass.padX = padBefore(op.padding, x.width, pass.kernel, pass.stride);
    pass.padY = padBefore(op.padding, x.height, pass.kernel, pass.stride);
    pass.a = x.read;
    pass.ops.push_back(opIndex);
    const int p = emit(std::move(pass), out.width(), out.height(), out.channels());
    defineOutput(op.output, p, out.width(), out.height(), out.channels());
  }

  // The same values in the same order: the same read.
  void planReshape(const Op& op) {
    const Value x = valueOf(op.inputs[0]);
    if (!error_.empty()) return;
    // Keeps the input's width, height and channels, not the reshaped tensor's, and leaves
    // ownership with the input.
    values_[static_cast<std::size_t>(op.output)] = x;
  }

  // Weights per output group, as the layer shader indexes them.
  std::size_t vec4sPerGroup(const Pass& pass) const {
    // packGroup() has to write exactly this many vec4s, since the draws are cut by it. A 3x3
    // convolution from 16 channels has 4 input groups: 9 * 4 * 4 = 144 vec4s per output group.
    const int k = pass.kernel;
    switch (pass.kind) {
      case LayerKind::Conv:
      case LayerKind::Transpose2x2: {
        const int inGroups = plan_.tensors[static_cast<std::size_t>(pass.a.tensor)].groups();
        return static_cast<std::size_t>(k * k * inGroups * 4);
      }
      case LayerKind::Depthwise: return static_cast<std::size_t>(k * k);
      default: return 0;
    }
  }

  void align() {
    // The step is in floats: with alignVec4s = 16 it is 64, and 100 floats are filled up to 128
    // with zeros.
    const std::size_t a = static_cast<std::size_t>(std::max(1, limits_.alignVec4s)) * 4;
    while (plan_.weights.size() % a != 0) plan_.weights.push_back(0.f);
  }

  void packWeights() {
    for (Pass& pass : plan_.passes) {
      const int outGroups = plan_.tensors[static_cast<std::size_t>(pass.output)].groups();
      const std::size_t perGroup = vec4sPerGroup(pass);
      if (perGroup == 0) {
        pass.draws.push_back(Draw{0, outGroups, 0, 0, 0, 0});
        continue;
      }
      // As many output groups as both limits allow. With 144 vec4s per group and room for 1024, 7
      // groups fit if the bias limit permits; 10 output groups then split into draws 0 to 7 and 7
      // to 10, endGroup being exclusive.
      const std::size_t fit = std::min<std::size_t>(
          static_cast<std::size_t>(limits_.biasVec4sPerDraw),
          static_cast<std::size_t>(limits_.weightVec4sPerDraw) / perGroup);
      if (fit == 0) {
        error_ = "a layer's weights for four output channels exceed one uniform block";
        return;
      }
      const Op& op = graph_.ops[static_cast<std::size_t>(pass.ops.front())];
      const Tensor& w = tensor(op.inputs[1]);
      const Tensor& bias = tensor(op.inputs[2]);
      for (int g0 = 0; g0 < outGroups; g0 += static_cast<int>(fit)) {
        Draw draw;
        draw.firstGroup = g0;
        draw.endGroup = std::min(outGroups, g0 + static_cast<int>(fit));
        align();
        // Offsets and counts are in vec4s. The count is taken before the next align(), so it
        // leaves out the filling zeros.
        draw.weightOffset = plan_.weights.size() / 4;
        for (int g = draw.firstGroup; g < draw.endGroup; ++g) packGroup(pass, w, g);
        draw.weightCount = plan_.weights.size() / 4 - draw.weightOffset;
        align();
        draw.biasOffset = plan_.weights.size() / 4;
        for (int g = draw.firstGroup; g < draw.endGroup; ++g)
          for (int o = 0; o < 4; ++o) plan_.weights.push_back(at(bias, 4 * g + o));
        draw.biasCount = plan_.weights.size() / 4 - draw.biasOffset;
        pass.draws.push_back(draw);
      }
    }
  }

  // Bias for channels past the end reads as 0: with 10 channels the third group packs two values
  // and two zeros.
  static float at(const Tensor& t, int index) {
    return index < static_cast<int>(t.data.size()) ? t.data[static_cast<std::size_t>(index)] : 0.f;
  }

  // One output group's weights: for each tap, for each input group, four
  // columns (one per input channel) of the four output channels, so the shader
  // multiplies a mat4 by the input texel. Depthwise: one vec4 per tap.
  void packGroup(const Pass& pass, const Tensor& w, int g) {
    auto& out = plan_.weights;
    const int k = pass.kernel;
    if (pass.kind == LayerKind::Depthwise) {
      const int c = w.shape[3];
      for (int tap = 0; tap < k * k; ++tap)
        for (int o = 0; o < 4; ++o) {
          const int ch = 4 * g + o;
          out.push_back(ch < c ? w.data[static_cast<std::size_t>(tap * c + ch)] : 0.f);
        }
      return;
    }
    const int outC = w.shape[0], in = w.shape[3];
    const int inGroups = groupsOf(in);
    for (int tap = 0; tap < k * k; ++tap)
      for (int gi = 0; gi < inGroups; ++gi)
        for (int j = 0; j < 4; ++j)
          for (int o = 0; o < 4; ++o) {
            const int oc = 4 * g + o, ic = 4 * gi + j;
            const bool inside = oc < outC && ic < in;
            // Stored order is output channel, row, column, input channel. For k = 3 and in = 8,
            // output channel 6, tap 4 and input channel 5 sit at (6 * 9 + 4) * 8 + 5 = 469.
            out.push_back(inside ? w.data[static_cast<std::size_t>((oc * k * k + tap) * in + ic)] : 0.f);
          }
  }

  // Textures shared by stored tensors whose lifetimes do not overlap.
  void assignSlots() {
    const int n = static_cast<int>(plan_.tensors.size());
    std::vector<int> lastUse(static_cast<std::size_t>(n), -1);
    auto use = [&](const TensorRead& r, int p) {
      if (r.tensor >= 0) lastUse[static_cast<std::size_t>(r.tensor)] = std::max(lastUse[static_cast<std::size_t>(r.tensor)], p);
      // A gate has its own texture, which must stay untouched until the last pass that applies it.
      if (r.gate >= 0) lastUse[static_cast<std::size_t>(r.gate)] = std::max(lastUse[static_cast<std::size_t>(r.gate)], p);
    };
    for (int p = 0; p < static_cast<int>(plan_.passes.size()); ++p) {
      const Pass& pass = plan_.passes[static_cast<std::size_t>(p)];
      if (pass.kind != LayerKind::Prepare) use(pass.a, p);
      if (pass.hasB) use(pass.b, p);
    }
    // Outputs are still needed after the last pass, so their textures are not given back for
    // reuse.
    for (int t : plan_.outputs) lastUse[static_cast<std::size_t>(t)] = INT_MAX;

    std::multimap<std::pair<int, int>, int> free;  // (width, height) -> slot
    std::vector<std::vector<int>> endingAfter(plan_.passes.size());
    for (int t = 0; t < n; ++t) {
      // A tensor nobody reads ends with the pass that wrote it, so its texture is still given
      // back.
      const int last = std::max(lastUse[static_cast<std::size_t>(t)], producer_[static_cast<std::size_t>(t)]);
      if (last != INT_MAX && last >= 0) endingAfter[static_cast<std::size_t>(last)].push_back(t);
    }
    for (std::size_t p = 0; p < plan_.passes.size(); ++p) {
      StoredTensor& t = plan_.tensors[static_cast<std::size_t>(plan_.passes[p].output)];
      const std::pair<int, int> size{t.textureWidth(), t.height};
      auto it = free.find(size);
      if (it != free.end()) {
        t.slot = it->second;
        free.erase(it);
      } else {
        t.slot = static_cast<int>(plan_.slots.size());
        plan_.slots.push_back(TextureSlot{size.first, size.second});
      }
      // Freed only after the pass has its own slot, so a pass does not write to a texture it
      // reads. With same-sized tensors in a simple chain, passes 0, 1 and 2 get slots 0, 1 and 0.
      for (int ended : endingAfter[p]) {
        const StoredTensor& e = plan_.tensors[static_cast<std::size_t>(ended)];
        free.emplace(std::make_pair(e.textureWidth(), e.height), e.slot);
      }
    }
  }

  const Graph& graph_;
  PlanLimits limits_;
  std::vector<int> wanted_;    // positions in the graph's outputList()
  Plan plan_;
  std::string error_;
  std::vector<Value> values_;  // per graph tensor
  std::vector<int> readers_;   // per graph tensor: how many op inputs read it
  std::vector<int> producer_;  // per stored tensor: the pass that writes it
  std::vector<int> owner_;     // per stored tensor: the graph tensor that is its plain value
};

}  // namespace

// On failure the caller gets an empty Plan with the reason in `error`; on success any old text in
// `error` is cleared.
Plan planGraph(const Graph& graph, const PlanLimits& limits, std::string* error,
               const std::vector<int>& outputs) {
  Plan plan;
  std::string message;
  Planner planner(graph, limits, outputs);
  if (!planner.build(plan, message)) {
    if (error) *error = message;
    return Plan{};
  }
  if (error) error->clear();
  return plan;
}

}  // namespace zv::net
