// The model reader: the bundled model as the runners get it, and damaged or
// unsupported copies refused with a one-line reason instead of a crash.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <tuple>
#include <utility>
#include <string>
#include <vector>

#include "net/graph.h"
#include "net/plan.h"
#include "net/model_schema_generated.h"

namespace {

namespace tfl = zv::net::tfl;
using zv::net::Graph;
using zv::net::LoadResult;
using zv::net::Op;
using zv::net::OpKind;
using zv::net::Tensor;

using zv::net::BuiltInModel;

// Copies the built-in bytes into a vector of its own, so a test can cut, flip or repack them
// without touching the built-in model. Called without an argument it gives the landscape model,
// the one most tests below work on.
std::vector<std::uint8_t> modelBytes(BuiltInModel model = BuiltInModel::LandscapePerson) {
  const zv::net::ModelBytes m = zv::net::builtInModelBytes(model);
  return std::vector<std::uint8_t>(m.data, m.data + m.size);
}

// Leaves out loadGraph's optional label. The test of damaged copies of every model passes one,
// because it also checks how the error begins.
LoadResult load(const std::vector<std::uint8_t>& bytes) {
  return zv::net::loadGraph(bytes.data(), bytes.size());
}

// IEEE half to float by assembling the float's bits; subnormals by scaling.
float decodeHalf(std::uint16_t h) {
  // A half has 1 sign bit, 5 exponent bits and 10 mantissa bits. The sign goes straight to bit 31,
  // where a float keeps it, so it can be ORed in below. For 0x3460 the sign is 0, the exponent 13
  // and the mantissa 96.
  const std::uint32_t sign = std::uint32_t(h >> 15) << 31;
  const std::uint32_t exponent = (h >> 10) & 0x1f;
  const std::uint32_t mantissa = h & 0x3ff;
  // Exponent 0 means zero or a subnormal, which has no implied leading 1, so moving the bits over
  // would give a wrong value. The division is exact in a float, and negating the result keeps the
  // sign of a negative zero.
  if (exponent == 0) {
    const float v = static_cast<float>(mantissa) / 16777216.f;  // mantissa * 2^-24
    return sign ? -v : v;
  }
  // Half exponents are biased by 15 and float exponents by 127, and the mantissa grows from 10 to
  // 23 bits, hence the shift by 13. 0x3460 gets exponent 13 - 15 + 127 = 125, which is 2^-2 * (1 +
  // 96/1024) = 0.2734375.
  const std::uint32_t bits = sign | (exponent - 15 + 127) << 23 | mantissa << 13;
  float f;
  // Copying the bytes reads the bit pattern as a float without breaking the aliasing rules, which
  // a pointer cast would do.
  std::memcpy(&f, &bits, 4);
  return f;
}

// Returns the first match, or null when no tensor has the name, so callers assert on the result
// before using it. The pointer goes into g.tensors and is good only as long as that graph lives.
const Tensor* tensorNamed(const Graph& g, const std::string& name) {
  for (const Tensor& t : g.tensors)
    if (t.name == name) return &t;
  return nullptr;
}

// graph.h's promises, checked from the outside; the first one broken, or "".
std::string brokenPromise(const Graph& g) {
  // The checks run from the single tensors to the operators in order and then to the outputs. Each
  // group relies on the ones before it: shapes are compared only after the indices that lead to
  // them are known to be in range.
  const int n = static_cast<int>(g.tensors.size());
  auto inRange = [n](int i) { return i >= 0 && i < n; };
  // Takes an index already known to be in range. An activation is a non-constant tensor of four
  // dimensions with a batch of 1, laid out as 1 x height x width x channels.
  auto isActivation = [&](int i) {
    const Tensor& t = g.tensors[i];
    return !t.isConstant() && t.shape.size() == 4 && t.shape[0] == 1;
  };
  // A reshape's [1, C], which only the outputs may hold.
  auto isVector = [&](int i) {
    const Tensor& t = g.tensors[i];
    return !t.isConstant() && t.shape.size() == 2 && t.shape[0] == 1;
  };
  // Same padding gives the input divided by the stride, rounded up: 144 at stride 2 gives 72.
  // Valid counts only the positions where the whole kernel fits: 144 with a kernel of 3 at stride
  // 2 gives 141 / 2 + 1 = 71.
  auto outputSize = [](zv::net::Padding padding, int in, int k, int stride) {
    return padding == zv::net::Padding::Same ? (in + stride - 1) / stride : (in - k) / stride + 1;
  };
  for (const Tensor& t : g.tensors) {
    // The product of the dimensions is an element count. It is compared with data.size() for
    // constants only, and data holds floats, so no byte factor is needed.
    size_t count = 1;
    for (int d : t.shape) {
      if (d < 1 || d > 4096) return "dimension out of range in " + t.name;
      count *= d;
    }
    if (t.isConstant() && t.data.size() != count) return "data size of " + t.name;
  }
  // The range check has to come first, because isActivation indexes the tensor list without
  // checking.
  if (!inRange(g.input) || !isActivation(g.input)) return "input";
  // g.output is a shorthand for the first entry of g.outputs, and the two must agree. An empty
  // list is caught before front() is called on it.
  if (g.outputs.empty() || g.outputs.front() != g.output) return "output list";
  for (int o : g.outputs)
    if (!inRange(o) || (!isActivation(o) && !isVector(o))) return "output";
  // Marks the tensors that hold a value at the current point of the operator order. The graph's
  // input has one from the start, which also means that an operator writing to it counts as a
  // second write.
  std::vector<bool> written(n, false);
  written[g.input] = true;
  for (const Op& op : g.ops) {
    // Constants can be read at any time. Any other tensor must have been written by an earlier
    // operator and have four dimensions, so the [1, C] result of a reshape can't feed another
    // operator.
    for (int i : op.inputs)
      if (!inRange(i) || (!g.tensors[i].isConstant() && (!written[i] || !isActivation(i))))
        return "input order";
    // Each tensor is written at most once, and a constant is never a target because both shape
    // tests refuse constants. Only a reshape may write a [1, C] vector.
    if (!inRange(op.output) || written[op.output] ||
        !(isActivation(op.output) || (op.kind == OpKind::Reshape && isVector(op.output))))
      return "single write";
    written[op.output] = true;
    // From here x[1] is the height, x[2] the width and x[3] the channels of the first input. The
    // switch works out the output shape again from the inputs and the options, independently of
    // what the reader did.
    const std::vector<int>& x = g.tensors[op.inputs[0]].shape;
    std::vector<int> expected;
    switch (op.kind) {
      case OpKind::Conv2D:
      case OpKind::DepthwiseConv2D: {
        const Tensor& w = g.tensors[op.inputs[1]];
        const Tensor& b = g.tensors[op.inputs[2]];
        // Conv weights have four dimensions, with the kernel height at index 1 and the width at
        // index 2. This has to hold before the shape is indexed below.
        if (!w.isConstant() || !b.isConstant() || w.shape.size() != 4) return "weights";
        // A plain convolution takes its output channels from the first weight dimension, so
        // 16x3x3x3 weights give 16. A depthwise one filters each channel by itself and keeps the
        // input's count.
        const int oc = op.kind == OpKind::Conv2D ? w.shape[0] : x[3];
        // The bias is one-dimensional, with one value for each output channel.
        if (b.shape != std::vector<int>{oc}) return "bias";
        // For the landscape model's first convolution, 1x144x256x3 with a 3x3 kernel, stride 2 and
        // Same padding gives 1x72x128x16.
        expected = {1, outputSize(op.padding, x[1], w.shape[1], op.strideH),
                    outputSize(op.padding, x[2], w.shape[2], op.strideW), oc};
        break;
      }
      case OpKind::MaxPool2D:
        // Pooling follows the same size rule as a convolution, but its kernel size comes from the
        // operator's own fields since it has no weights, and the channels stay as they are.
        expected = {1, outputSize(op.padding, x[1], op.filterH, op.strideH),
                    outputSize(op.padding, x[2], op.filterW, op.strideW), x[3]};
        break;
      case OpKind::Pad:
        // Only height and width can grow; the batch and the channels pass through unchanged.
        expected = {1, x[1] + op.padTop + op.padBottom, x[2] + op.padLeft + op.padRight, x[3]};
        break;
      case OpKind::Reshape:
        // A reshape never moves values: either 1x1x1xC drops to [1, C], or the shape stays what it
        // was. Anything else leaves expected equal to x and fails the comparison below.
        expected = g.tensors[op.output].shape.size() == 2 && x[1] == 1 && x[2] == 1
                       ? std::vector<int>{1, x[3]}
                       : x;
        break;
      case OpKind::TransposeConv2x2Bias:
        // The transposed convolution doubles height and width, and its output channels come from
        // the first weight dimension, as for Conv2D.
        expected = {1, 2 * x[1], 2 * x[2], g.tensors[op.inputs[1]].shape[0]};
        break;
      // The mean runs over the whole map, so a single value is left for each channel.
      case OpKind::Mean: expected = {1, 1, 1, x[3]}; break;
      case OpKind::ResizeBilinear2x: expected = {1, 2 * x[1], 2 * x[2], x[3]}; break;
      case OpKind::Add:
      case OpKind::Mul: {
        const Tensor& b = g.tensors[op.inputs[1]];
        // The second operand must be an activation, either of the same shape as the first or
        // 1x1x1xC, one value per channel spread over the whole map. The first operand is never the
        // spread one, since the result takes its shape.
        if (b.isConstant() || (b.shape != x && b.shape != std::vector<int>{1, 1, 1, x[3]}))
          return "operand b";
        expected = x;
        break;
      }
      // The remaining kinds, such as Relu, HardSwish and Logistic, work value by value and keep
      // the shape.
      default: expected = x;
    }
    if (g.tensors[op.output].shape != expected)
      return "output shape of " + g.tensors[op.output].name;
  }
  // Checked after the loop, because an output may be written by any operator, down to the last
  // one.
  for (int o : g.outputs)
    if (!written[o]) return "output never written";
  return "";
}

TEST(NetModelReader, BundledModelLoadsAsTheRunnersExpectIt) {
  const LoadResult r = load(modelBytes());
  // Everything below reads the graph, which is left empty when loading fails, so the test has to
  // stop here in that case.
  ASSERT_TRUE(r.ok()) << r.error;
  const Graph& g = r.graph;
  EXPECT_EQ(brokenPromise(g), "");
  EXPECT_EQ(g.tensors[g.input].shape,
            (std::vector<int>{1, zv::net::kPersonInputHeight, zv::net::kPersonInputWidth, 3}));
  EXPECT_EQ(g.tensors[g.output].shape, (std::vector<int>{1, 144, 256, 1}));

  // 246 operators in the file, 110 of them DEQUANTIZE (resolved at load).
  ASSERT_EQ(g.ops.size(), 136u);
  std::map<OpKind, int> kinds;
  // operator[] starts a missing kind at 0. Comparing whole maps then also catches a kind that
  // isn't in the expected list, which single lookups would miss.
  for (const Op& op : g.ops) ++kinds[op.kind];
  const std::map<OpKind, int> expectedKinds{{OpKind::Conv2D, 43},
                                            {OpKind::DepthwiseConv2D, 11},
                                            {OpKind::Add, 14},
                                            {OpKind::Mul, 10},
                                            {OpKind::Relu, 22},
                                            {OpKind::HardSwish, 11},
                                            {OpKind::Logistic, 11},
                                            {OpKind::Mean, 10},
                                            {OpKind::ResizeBilinear2x, 3},
                                            {OpKind::TransposeConv2x2Bias, 1}};
  EXPECT_EQ(kinds, expectedKinds);
  // The order matters as well as the counts: the transposed convolution brings the map to its full
  // 144 x 256, and the sigmoid after it turns each value into one between 0 and 1.
  EXPECT_EQ(g.ops.back().kind, OpKind::Logistic);
  EXPECT_EQ(g.ops[g.ops.size() - 2].kind, OpKind::TransposeConv2x2Bias);

  // Every weight and bias (the int32 axes and sizes stay in the reader).
  size_t parameters = 0;
  // Counts values, not bytes, as data holds floats. The exact total fails when a constant is lost,
  // kept twice or read with the wrong length.
  for (const Tensor& t : g.tensors) parameters += t.data.size();
  EXPECT_EQ(parameters, 106401u);
}

TEST(NetModelReader, WeightsAreTheFileFloat16ValuesAsFloat32) {
  const std::vector<std::uint8_t> bytes = modelBytes();
  const LoadResult r = load(bytes);
  ASSERT_TRUE(r.ok()) << r.error;

  // Worked out by hand: 0x3460 = 2^(13-15) * (1 + 96/1024); 0x38e9 = 2^-1 * (1 + 233/1024);
  // 0xacec = -2^-4 * (1 + 236/1024).
  const Tensor* bias = tensorNamed(r.graph, "conv2d_transpose/Bias_dequantize");
  ASSERT_NE(bias, nullptr);
  // Compared without a tolerance: every finite half has an exact float32 value, so any difference
  // is a decoding error and not rounding.
  EXPECT_EQ(bias->data, std::vector<float>{0.2734375f});
  const Tensor* first = tensorNamed(r.graph, "conv2d/Kernel_dequantize");
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->shape, (std::vector<int>{16, 3, 3, 3}));
  EXPECT_EQ(first->data[0], 0.61376953125f);
  EXPECT_EQ(first->data[3], -0.076904296875f);

  // All of them, against each DEQUANTIZE's float16 source in the file.
  const tfl::Model* model = tfl::GetModel(bytes.data());
  // These pointers look straight into `bytes` without copying, so the vector must stay alive and
  // unchanged until the loop is done.
  const tfl::SubGraph* sg = model->subgraphs()->Get(0);
  int compared = 0;
  for (const tfl::Operator* op : *sg->operators()) {
    // An operator doesn't hold its own kind. It holds an index into the model's table of operator
    // codes, which operators of one kind can share.
    const tfl::OperatorCode* code = model->operator_codes()->Get(op->opcode_index());
    if (code->builtin_code() != 6) continue;  // DEQUANTIZE
    // The source is the float16 constant in the file and the destination is the tensor DEQUANTIZE
    // would write when run. The reader resolves the operator at load and keeps the values under
    // the destination's name, hence the lookup by that name.
    const tfl::Tensor* src = sg->tensors()->Get(op->inputs()->Get(0));
    const tfl::Tensor* dst = sg->tensors()->Get(op->outputs()->Get(0));
    const auto* data = model->buffers()->Get(src->buffer())->data();
    const Tensor* loaded = tensorNamed(r.graph, dst->name()->str());
    ASSERT_NE(loaded, nullptr) << dst->name()->str();
    // Each float was two bytes in the file. The sizes must match before the loop, which reads two
    // source bytes for every loaded value.
    ASSERT_EQ(loaded->data.size() * 2, data->size()) << dst->name()->str();
    for (size_t i = 0; i < loaded->data.size(); ++i) {
      // The file is little-endian, so the low byte comes first. Building the value from single
      // bytes works at any alignment and on any host; the shift binds tighter than the OR.
      const std::uint16_t h =
          static_cast<std::uint16_t>(data->Get(2 * i) | data->Get(2 * i + 1) << 8);
      ASSERT_EQ(loaded->data[i], decodeHalf(h)) << dst->name()->str() << " [" << i << "]";
    }
    ++compared;
  }
  // Guards the loop itself: if the operator test above matched nothing, the test would otherwise
  // pass without comparing a single weight.
  EXPECT_EQ(compared, 110);
}

TEST(NetModelReader, ReadsFromAnyAddress) {
  // The caller's bytes need no alignment (the sanitizer build checks every read).
  const std::vector<std::uint8_t> bytes = modelBytes();
  // The vector's own storage is aligned, so one spare byte at the front puts the model at an odd
  // address.
  std::vector<std::uint8_t> shifted(bytes.size() + 1);
  std::memcpy(shifted.data() + 1, bytes.data(), bytes.size());
  const LoadResult r = zv::net::loadGraph(shifted.data() + 1, bytes.size());
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.graph.ops.size(), 136u);
}

// ---- damaged and unsupported copies ----

// Structural damage at byte level, where no valid file can result.
struct ByteCase {
  const char* label;
  // Takes its own copy of the intact bytes and returns the damaged ones, so the cases can't affect
  // each other.
  std::function<std::vector<std::uint8_t>(std::vector<std::uint8_t>)> damage;
  // Has to occur somewhere in the error; the rest of the message is free to change.
  const char* keyWords;
};

// The model as objects, changed, and written back.
struct EditCase {
  const char* label;
  // Changes the unpacked model in place. Unlike byte damage, the result is written back as a
  // well-formed file, so these cases get past the structural check and reach the reader's own
  // rules.
  std::function<void(tfl::ModelT&)> edit;
  const char* keyWords;  // "" for a copy that must still load
};

std::vector<std::uint8_t> truncated(std::vector<std::uint8_t> b, size_t size) {
  // The vector came in by value, so the caller's bytes keep their length. All callers pass a size
  // below the original one.
  b.resize(size);
  return b;
}

// Sets the highest bit of the 32-bit field at `p` (a length or an offset), so
// it points past the end of any model file.
std::vector<std::uint8_t> poisonField(std::vector<std::uint8_t> b, const void* p,
                                      const std::uint8_t* base) {
  // `p` points into the intact bytes that start at `base`, so the difference is an offset that
  // also holds in the copy `b`. Fields are little-endian, so the top bit is in the fourth byte: a
  // count of 1 becomes 0x80000001.
  b[static_cast<const std::uint8_t*>(p) - base + 3] ^= 0x80;
  return b;
}

void expectRefused(const LoadResult& r, const std::string& keyWords) {
  // A failed ASSERT leaves only this helper and not the test that called it, so a loop over cases
  // goes on to the next one. It also keeps the error text from being searched when there is none.
  ASSERT_FALSE(r.ok()) << "loaded; expected an error with: " << keyWords;
  EXPECT_NE(r.error.find(keyWords), std::string::npos) << r.error;
  EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
  // A refused load must not hand back a half-built graph that a caller could run by mistake.
  EXPECT_TRUE(r.graph.tensors.empty() && r.graph.ops.empty()) << r.error;
}

TEST(NetModelReader, RefusesDamagedBytes) {
  const std::vector<std::uint8_t> good = modelBytes();
  // base, m and sg all point into `good`, and the lambdas turn those pointers into offsets. `good`
  // must therefore stay unchanged for the whole test; each damage works on a copy.
  const std::uint8_t* base = good.data();
  const tfl::Model* m = tfl::GetModel(base);
  const tfl::SubGraph* sg = m->subgraphs()->Get(0);
  const size_t n = good.size();
  // Files of 0 and 4 bytes are refused with their size in the message. From 8 bytes on, the length
  // is enough to look at the header, and it is the check of the structure that fails.
  const ByteCase cases[] = {
      {"empty", [](auto) { return std::vector<std::uint8_t>{}; }, "truncated model file: 0 bytes"},
      {"4 bytes", [](auto b) { return truncated(b, 4); }, "truncated model file: 4 bytes"},
      {"header only", [](auto b) { return truncated(b, 8); }, "truncated or damaged"},
      {"64 bytes", [](auto b) { return truncated(b, 64); }, "truncated or damaged"},
      {"4096 bytes", [](auto b) { return truncated(b, 4096); }, "truncated or damaged"},
      {"half", [n](auto b) { return truncated(b, n / 2); }, "truncated or damaged"},
      {"size - 1", [n](auto b) { return truncated(b, n - 1); }, "truncated or damaged"},
      {"size - 16", [n](auto b) { return truncated(b, n - 16); }, "truncated or damaged"},
      {"wrong identifier",
       [](auto b) {
         // A FlatBuffer keeps its file identifier in bytes 4 to 7, so this turns TFL3 into TFL2
         // and leaves the structure intact.
         b[7] = '2';
         return b;
       },
       "file identifier is not TFL3"},
      {"root offset", [&](auto b) { return poisonField(b, base, base); }, "truncated or damaged"},
      {"model vtable", [&](auto b) { return poisonField(b, m, base); }, "truncated or damaged"},
      {"subgraph count", [&](auto b) { return poisonField(b, m->subgraphs(), base); },
       "truncated or damaged"},
      {"buffer count", [&](auto b) { return poisonField(b, m->buffers(), base); },
       "truncated or damaged"},
      {"tensor count", [&](auto b) { return poisonField(b, sg->tensors(), base); },
       "truncated or damaged"},
      {"operator count", [&](auto b) { return poisonField(b, sg->operators(), base); },
       "truncated or damaged"},
      {"weight bytes", [&](auto b) { return poisonField(b, m->buffers()->Get(1)->data(), base); },
       "truncated or damaged"},
      {"tensor name", [&](auto b) { return poisonField(b, sg->tensors()->Get(5)->name(), base); },
       "truncated or damaged"},
      {"shape", [&](auto b) { return poisonField(b, sg->tensors()->Get(5)->shape(), base); },
       "truncated or damaged"},
      {"custom options",
       [&](auto b) { return poisonField(b, sg->operators()->Get(244)->custom_options(), base); },
       "truncated or damaged"},
  };
  for (const ByteCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<std::uint8_t> bad = c.damage(good);
    // From a heap block of exactly its size, so a read past the end is caught.
    expectRefused(zv::net::loadGraph(bad.empty() ? nullptr : bad.data(), bad.size()), c.keyWords);
  }
}

TEST(NetModelReader, EveryFlippedByteFailsCleanlyOrKeepsThePromises) {
  // A flipped byte may leave a valid model (another weight, another name);
  // otherwise the load fails in one line. Either way nothing is read out of
  // bounds (the sanitizer build checks) and a loaded graph keeps graph.h's
  // promises. The structure is sampled densely, the weight bytes sparsely.
  const std::vector<std::uint8_t> good = modelBytes();
  // Marks each byte that lies in some buffer's data. The sweep below looks it up to choose its
  // step; the unmarked bytes are the tables, offsets, names and shapes.
  std::vector<bool> weightByte(good.size(), false);
  for (const tfl::Buffer* b : *tfl::GetModel(good.data())->buffers())
    if (b->data())
      for (size_t i = b->data()->data() - good.data(), end = i + b->data()->size(); i < end; ++i)
        weightByte[i] = true;
  int refused = 0, loaded = 0;
  // The step depends on the kind of byte at the current offset. Both steps are odd, so the samples
  // wander through all four positions of a 32-bit field: steps of 31 from offset 0 land on
  // positions 0, 3, 2 and 1. An even step would keep missing some of them.
  for (size_t offset = 0; offset < good.size(); offset += weightByte[offset] ? 1009 : 31) {
    std::vector<std::uint8_t> bad = good;
    // Inverts all eight bits, so the byte is certain to change whatever it held.
    bad[offset] ^= 0xff;
    const LoadResult r = load(bad);
    if (r.ok()) {
      ++loaded;
      // A load that succeeds is no proof by itself: the flip may have changed a shape, an index or
      // an option, so the graph is checked in full. The offset in the message is enough to repeat
      // the failure.
      ASSERT_EQ(brokenPromise(r.graph), "") << "byte " << offset;
    } else {
      ++refused;
      ASSERT_FALSE(r.error.empty());
      ASSERT_EQ(r.error.find('\n'), std::string::npos) << r.error;
      ASSERT_TRUE(r.graph.tensors.empty()) << "byte " << offset;
    }
  }
  // Both outcomes must occur, or one branch of the loop has checked nothing.
  EXPECT_GT(refused, 0);
  EXPECT_GT(loaded, 0);
  // Goes into the test report as a property, so the split between the two outcomes can be seen
  // without a failure.
  RecordProperty("flips",
                 std::to_string(refused) + " refused, " + std::to_string(loaded) + " loaded");
}

// Index of the first operator with builtin `code`, in file order.
int firstOp(const tfl::ModelT& m, int code) {
  const auto& ops = m.subgraphs[0]->operators;
  for (size_t i = 0; i < ops.size(); ++i) {
    const auto& oc = m.operator_codes[ops[i]->opcode_index];
    // The schema has two code fields: an older one of 8 bits and a newer, wider one. The larger of
    // the two is the real code, whichever field the writer of the file used.
    if (std::max<int>(oc->deprecated_builtin_code, oc->builtin_code) == code)
      return static_cast<int>(i);
  }
  // opAt uses the result as an index without checking it, so it may be called only with a code
  // that occurs in the model.
  return -1;
}
// Returns the operator inside the model, so what a case assigns to it ends up in the packed file.
tfl::OperatorT& opAt(tfl::ModelT& m, int code) {
  return *m.subgraphs[0]->operators[firstOp(m, code)];
}

void setCode(tfl::ModelT& m, int code, int newCode) {
  // The edit goes to the shared table entry and not to the one operator, so every operator with
  // that entry changes kind. The reader meets the first of them first, which is why the errors
  // name op 3 for HARD_SWISH.
  const std::uint32_t index = opAt(m, code).opcode_index;
  m.operator_codes[index]->builtin_code = newCode;
  // The older field holds at most 127. A code of 150 is stored there as 127 and in full in the
  // newer field, and the larger value still gives 150.
  m.operator_codes[index]->deprecated_builtin_code =
      static_cast<std::int8_t>(std::min(newCode, 127));
}

void setInt32Constant(tfl::ModelT& m, int tensor, std::vector<std::int32_t> values) {
  // Only the tensor's buffer and shape change. Any other tensor that uses the same buffer index
  // sees the new bytes too.
  const auto& t = m.subgraphs[0]->tensors[tensor];
  auto& data = m.buffers[t->buffer]->data;
  data.resize(values.size() * 4);
  std::memcpy(data.data(), values.data(), data.size());  // little-endian hosts
  // The shape always becomes one-dimensional. A case that needs another one, such as the 4x2 of
  // PAD, has to set it after this call.
  t->shape = {static_cast<int>(values.size())};
}

std::vector<std::uint8_t> pack(const tfl::ModelT& m) {
  flatbuffers::FlatBufferBuilder fbb;
  // The identifier has to be passed in. Without it the loader would refuse every repacked copy for
  // its identifier, before coming to the edit under test.
  fbb.Finish(tfl::Model::Pack(fbb, &m), tfl::ModelIdentifier());
  // The builder owns its buffer and frees it on return, so the bytes are copied out.
  return std::vector<std::uint8_t>(fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize());
}

// Builtin operator codes as the model file stores them, for use with firstOp, opAt and setCode.
// kCustom stands for all custom operators, which are told apart by name.
constexpr int kConv = 3, kDepthwise = 4, kDequantize = 6, kHardSwish = 117, kMean = 40,
              kResize = 23, kCustom = 32, kAdd = 0;

TEST(NetModelReader, RefusesWhatTheRunnersCannotRun) {
  const std::vector<std::uint8_t> good = modelBytes();
  // In file order: op 0 and 1 DEQUANTIZE the first conv's weights, op 2 is
  // that conv, op 3 its HARD_SWISH; tensor 3 is the conv's output.
  const EditCase cases[] = {
      {"unchanged, written again", [](tfl::ModelT&) {}, ""},
      {"weight buffer index out of range",
       [](tfl::ModelT& m) {
         // Computed from the current number of buffers, so the index stays past the end if the
         // model gains some.
         m.subgraphs[0]->tensors[1]->buffer = static_cast<std::uint32_t>(m.buffers.size() + 5);
       },
       "conv2d/Kernel\": buffer index"},
      {"weight data shorter than its shape",
       [](tfl::ModelT& m) { m.buffers[1]->data.resize(m.buffers[1]->data.size() - 2); },
       "needs 864"},
      {"output shape disagrees with its op",
       [](tfl::ModelT& m) {
         // The convolution gives a width of 128. Recording 127 shows that the reader works the
         // shape out itself and doesn't take the file's word for it.
         m.subgraphs[0]->tensors[3]->shape = {1, 72, 127, 16};
       },
       "operator CONV_2D (op 2): output tensor 3 \"conv2d\" has shape 1x72x127x16 where its inputs "
       "give 1x72x128x16"},
      {"weights disagree with the input",
       [](tfl::ModelT& m) {
         // The weights are cut from 3 input channels to 2 in three places: the float16 source, the
         // dequantized tensor and the buffer, 16*3*3*2 values of 2 bytes. With the sizes agreeing,
         // the only thing left to refuse is the mismatch with the 3-channel input.
         m.subgraphs[0]->tensors[1]->shape = {16, 3, 3, 2};
         m.subgraphs[0]->tensors[304]->shape = {16, 3, 3, 2};
         m.buffers[1]->data.resize(16 * 3 * 3 * 2 * 2);
       },
       "do not fit input"},
      {"dimension above 4096",
       [](tfl::ModelT& m) {
         m.subgraphs[0]->tensors[3]->shape = {1, 72, 5000, 16};
       },
       "out of range 1..4096"},
      {"unsupported builtin by name", [](tfl::ModelT& m) { setCode(m, kHardSwish, 25); },
       "operator SOFTMAX (op 3) is not supported"},
      {"unsupported builtin by number", [](tfl::ModelT& m) { setCode(m, kHardSwish, 150); },
       "builtin operator 150 (op 3) is not supported"},
      {"other custom operator",
       [](tfl::ModelT& m) {
         // The newline in the name comes from the file. It has to appear as '?' in the error, or
         // the message would break the one-line rule that expectRefused checks.
         m.operator_codes[opAt(m, kCustom).opcode_index]->custom_code = "Flip\nFlop";
       },
       "custom operator \"Flip?Flop\" (op 244) is not supported"},
      {"fused activation",
       [](tfl::ModelT& m) {
         opAt(m, kConv).builtin_options.AsConv2DOptions()->fused_activation_function =
             tfl::ActivationFunctionType_TANH;
       },
       "operator CONV_2D (op 2): fused activation TANH is not supported"},
      {"fused activation on ADD",
       [](tfl::ModelT& m) {
         opAt(m, kAdd).builtin_options.AsAddOptions()->fused_activation_function =
             tfl::ActivationFunctionType_RELU_N1_TO_1;
       },
       "fused activation RELU_N1_TO_1 is not supported"},
      {"VALID padding, which the output does not show",
       [](tfl::ModelT& m) {
         // Only the option changes, so the tensor keeps its Same shape. For a 3x3 kernel at stride
         // 2 over 144x256, Valid gives (144-3)/2+1 = 71 and (256-3)/2+1 = 127.
         opAt(m, kConv).builtin_options.AsConv2DOptions()->padding = tfl::Padding_VALID;
       },
       "operator CONV_2D (op 2): output tensor 3 \"conv2d\" has shape 1x72x128x16 where its inputs "
       "give 1x71x127x16"},
      {"padding of no kind",
       [](tfl::ModelT& m) {
         // The enum has no name for 2, so the cast makes a value that only a damaged or unknown
         // file could hold, and the error has to give it as a number.
         opAt(m, kConv).builtin_options.AsConv2DOptions()->padding = static_cast<tfl::Padding>(2);
       },
       "operator CONV_2D (op 2): padding 2 is not supported"},
      {"dilation",
       [](tfl::ModelT& m) {
         // Only the vertical factor is changed and the message reads 1x2, so it gives the width
         // first.
         opAt(m, kDepthwise).builtin_options.AsDepthwiseConv2DOptions()->dilation_h_factor = 2;
       },
       "operator DEPTHWISE_CONV_2D (op 10): dilation 1x2 is not supported"},
      {"depth multiplier",
       [](tfl::ModelT& m) {
         opAt(m, kDepthwise).builtin_options.AsDepthwiseConv2DOptions()->depth_multiplier = 2;
       },
       "depth multiplier 2 is not supported"},
      {"stride that the output does not show",
       [](tfl::ModelT& m) { opAt(m, kConv).builtin_options.AsConv2DOptions()->stride_w = 1; },
       "where its inputs give 1x72x256x16"},
      {"options missing", [](tfl::ModelT& m) { opAt(m, kConv).builtin_options.Reset(); },
       "operator CONV_2D (op 2): options are missing"},
      {"options of another operator",
       [](tfl::ModelT& m) {
         // The options are a tagged union. This gives the convolution valid options of the wrong
         // type, which differs from the case before it, where there are none at all.
         tfl::BuiltinOptionsUnion u;
         u.Set(tfl::ReducerOptionsT{});
         opAt(m, kConv).builtin_options = std::move(u);
       },
       "options of type ReducerOptions are not Conv2DOptions"},
      {"RESIZE align_corners",
       [](tfl::ModelT& m) {
         opAt(m, kResize).builtin_options.AsResizeBilinearOptions()->align_corners = true;
       },
       "operator RESIZE_BILINEAR (op 167): align_corners true is not supported"},
      {"RESIZE without half-pixel centres",
       [](tfl::ModelT& m) {
         opAt(m, kResize).builtin_options.AsResizeBilinearOptions()->half_pixel_centers = false;
       },
       "half_pixel_centers false is not supported"},
      {"RESIZE to another size",
       [](tfl::ModelT& m) {
         // The operator may only double its input. The input here is 9x16, so 18x32 is the one
         // accepted size and a width of 31 is refused.
         setInt32Constant(m, opAt(m, kResize).inputs[1], {18, 31});
       },
       "size other than twice the input (18x32)"},
      {"MEAN over other axes",
       [](tfl::ModelT& m) {
         // Height and width are axes 1 and 2. Replacing 2 with 3 would average over the channels
         // and leave the width standing.
         setInt32Constant(m, opAt(m, kMean).inputs[1], {1, 3});
       },
       "operator MEAN (op 12): axes other than {1, 2}"},
      {"MEAN without keep_dims",
       [](tfl::ModelT& m) { opAt(m, kMean).builtin_options.AsReducerOptions()->keep_dims = false; },
       "keep_dims false is not supported"},
      {"custom options too short",
       [](tfl::ModelT& m) { opAt(m, kCustom).custom_options.resize(11); },
       "operator Convolution2DTransposeBias (op 244): custom options of 11 bytes; 12 are expected"},
      {"custom options too long",
       [](tfl::ModelT& m) { opAt(m, kCustom).custom_options.resize(16); },
       "custom options of 16 bytes"},
      {"custom VALID padding", [](tfl::ModelT& m) { opAt(m, kCustom).custom_options[0] = 2; },
       "padding 2 is not supported"},
      {"custom stride", [](tfl::ModelT& m) { opAt(m, kCustom).custom_options[8] = 1; },
       "stride 2x1 is not supported"},
      {"DEQUANTIZE of an activation", [](tfl::ModelT& m) { opAt(m, kDequantize).inputs[0] = 0; },
       "operator DEQUANTIZE (op 0): only constant float16 inputs"},
      {"read before written",
       [](tfl::ModelT& m) {
         // After the swap HARD_SWISH stands at index 2 and asks for tensor 3, which the
         // convolution now at index 3 hasn't written yet. Operators run in file order, so the
         // reader must refuse and not sort them.
         std::swap(m.subgraphs[0]->operators[2], m.subgraphs[0]->operators[3]);
       },
       "operator HARD_SWISH (op 2): tensor 3 \"conv2d\" is read before any operator writes it"},
      {"written twice", [](tfl::ModelT& m) { m.subgraphs[0]->operators[3]->outputs[0] = 3; },
       "output tensor 3 \"conv2d\" is written a second time"},
      {"weights given as an activation", [](tfl::ModelT& m) { opAt(m, kConv).inputs[1] = 0; },
       "should be a constant"},
      {"activation given as a constant", [](tfl::ModelT& m) { opAt(m, kConv).inputs[0] = 1; },
       "tensor 1 \"conv2d/Kernel\" is a constant where an activation is expected"},
      {"constant operand of ADD", [](tfl::ModelT& m) { opAt(m, kAdd).inputs[1] = 1; },
       "operator ADD (op 47): tensor 1 \"conv2d/Kernel\" is a constant where an activation is "
       "expected"},
      {"tensor index out of range", [](tfl::ModelT& m) { opAt(m, kConv).inputs[0] = 100000; },
       "tensor index 100000 is out of range"},
      {"operator code index out of range",
       [](tfl::ModelT& m) { m.subgraphs[0]->operators[5]->opcode_index = 99; },
       "op 5: operator code index 99 is out of range"},
      {"float16 activation",
       [](tfl::ModelT& m) { m.subgraphs[0]->tensors[0]->type = tfl::TensorType_FLOAT16; },
       "is not float32"},
      {"output never written", [](tfl::ModelT& m) { m.subgraphs[0]->outputs = {5}; },
       "not written by any operator"},
      {"two subgraphs",
       [](tfl::ModelT& m) { m.subgraphs.push_back(std::make_unique<tfl::SubGraphT>()); },
       "the model has 2 subgraphs"},
      {"schema version", [](tfl::ModelT& m) { m.version = 2; }, "schema version 2"},
      {"sparse weights",
       [](tfl::ModelT& m) {
         // An empty sparsity record is enough: its presence alone marks the tensor as sparse,
         // whatever it contains.
         m.subgraphs[0]->tensors[1]->sparsity = std::make_unique<tfl::SparsityParametersT>();
       },
       "is sparse"},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.label);
    tfl::ModelT model;
    // Unpacks a fresh model for each case, so one edit never carries over into the next.
    tfl::GetModel(good.data())->UnPackTo(&model);
    c.edit(model);
    const LoadResult r = load(pack(model));
    // The row with no key words proves that unpacking and packing alone leave a model that loads.
    // Without it, a refusal in the other rows could come from the rewriting and not from the edit.
    if (*c.keyWords == '\0') {
      ASSERT_TRUE(r.ok()) << r.error;
      EXPECT_EQ(r.graph.ops.size(), 136u);
    } else {
      expectRefused(r, c.keyWords);
    }
  }
}

// Each built-in graph, as the product asks for its outputs, planned for a
// driver's uniform block size. The selfie graphs fit the 16 KiB GL 4.1
// guarantees; the pose graph's landmark head (2 x 2 over 288 channels) needs
// 18 KiB for four output channels, and below that the plan must fail with
// its reason (the finder then searches the whole frame only and says so).
// Desktop drivers give 64 KiB.
TEST(NetModelReader, BuiltInGraphsPlanWithinTheUniformBlockTheyNeed) {
  // Positions in the model's output list, in the order the product asks for them, which differs
  // from the order in the file. The selfie rows pass an empty list.
  const std::vector<int> poseOutputs{zv::net::kPoseMask, zv::net::kPosePresence,
                                     zv::net::kPoseLandmarks};
  struct Case {
    BuiltInModel model;
    std::vector<int> outputs;
    int blockBytes;
    // The complete message this time, compared as a whole; "" means the plan must succeed.
    const char* error;
  } cases[] = {
      {BuiltInModel::LandscapePerson, {}, 16 * 1024, ""},
      {BuiltInModel::SquarePerson, {}, 16 * 1024, ""},
      {BuiltInModel::PoseLandmarks, poseOutputs, 18 * 1024, ""},
      {BuiltInModel::PoseLandmarks, poseOutputs, 18 * 1024 - 16,
       "a layer's weights for four output channels exceed one uniform block"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(zv::net::builtInModelLabel(c.model)) + " in " +
                 std::to_string(c.blockBytes) + " bytes");
    const LoadResult r = load(modelBytes(c.model));
    ASSERT_TRUE(r.ok()) << r.error;
    zv::net::PlanLimits limits;
    // A vec4 takes 16 bytes, so 16 KiB holds 1024 and 18 KiB holds 1152. The landmark head needs 2
    // * 2 positions * 288 channels * 4 outputs = 4608 floats, which is exactly 1152 vec4s; the
    // last case has room for 1151.
    limits.weightVec4sPerDraw = c.blockBytes / 16;
    std::string error;
    const zv::net::Plan plan = zv::net::planGraph(r.graph, limits, &error, c.outputs);
    EXPECT_EQ(error, c.error);
    // A failed plan must have no passes and a good one at least one, so a caller can't mistake a
    // partial plan for a usable one.
    EXPECT_EQ(plan.passes.empty(), *c.error != '\0');
  }
}

// ---- the models for square crops ----

TEST(NetModelReader, CropModelsLoadAsTheRunnersExpectThem) {
  const LoadResult pose = load(modelBytes(BuiltInModel::PoseLandmarks));
  ASSERT_TRUE(pose.ok()) << pose.error;
  const Graph& g = pose.graph;
  EXPECT_EQ(brokenPromise(g), "");
  EXPECT_EQ(g.tensors[g.input].shape, (std::vector<int>{1, 256, 256, 3}));
  // The outputs in the file's order, where the named positions say.
  const std::vector<std::pair<std::string, std::vector<int>>> outputs{
      {"Identity", {1, 195}},
      {"Identity_1", {1, 1}},
      {"Identity_2", {1, 256, 256, 1}},
      {"Identity_3", {1, 64, 64, 39}},
      {"Identity_4", {1, 117}}};
  // Must hold before the loop, which uses one index for both lists.
  ASSERT_EQ(g.outputs.size(), outputs.size());
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    EXPECT_EQ(g.tensors[g.outputs[i]].name, outputs[i].first);
    EXPECT_EQ(g.tensors[g.outputs[i]].shape, outputs[i].second) << outputs[i].first;
    // Looks the same output up by name, so names and positions are checked in both directions.
    EXPECT_EQ(g.outputPosition(outputs[i].first), static_cast<int>(i));
  }
  // The fixed positions used by the rest of the code must fit this file. If a new model reordered
  // its outputs, the mask and the presence would be swapped without any error at load.
  EXPECT_EQ(g.outputPosition("Identity_2"), zv::net::kPoseMask);
  EXPECT_EQ(g.outputPosition("Identity_1"), zv::net::kPosePresence);
  // A name that isn't among the outputs gives -1, so callers must check before indexing.
  EXPECT_EQ(g.outputPosition("segment_back"), -1);

  // 332 operators in the file, 192 of them DEQUANTIZE.
  std::map<OpKind, int> kinds;
  for (const Op& op : g.ops) ++kinds[op.kind];
  const std::map<OpKind, int> poseKinds{{OpKind::Conv2D, 58},       {OpKind::DepthwiseConv2D, 38},
                                        {OpKind::Add, 28},          {OpKind::Pad, 5},
                                        {OpKind::ResizeBilinear2x, 5}, {OpKind::Reshape, 3},
                                        {OpKind::MaxPool2D, 2},     {OpKind::Logistic, 1}};
  // The counts add up to 140, which is the 332 operators of the file less the 192 resolved at
  // load.
  EXPECT_EQ(kinds, poseKinds);
  // The first op: the zero row and column before and after of the 3x3 VALID stride-2 convolution.
  EXPECT_EQ(g.ops[0].kind, OpKind::Pad);
  // One row or column on each side takes 256 to 258, and the 3x3 Valid convolution at stride 2
  // then gives (258 - 3) / 2 + 1 = 128.
  EXPECT_EQ(std::vector<int>({g.ops[0].padTop, g.ops[0].padBottom, g.ops[0].padLeft, g.ops[0].padRight}),
            (std::vector<int>{1, 1, 1, 1}));
  EXPECT_EQ(g.ops[1].padding, zv::net::Padding::Valid);
  // The activation is fused into the convolution in the file, so it stays a field of the operator
  // and adds none of its own to the counts above.
  EXPECT_EQ(g.ops[1].activation, zv::net::FusedActivation::Relu6);

  const LoadResult square = load(modelBytes(BuiltInModel::SquarePerson));
  ASSERT_TRUE(square.ok()) << square.error;
  EXPECT_EQ(brokenPromise(square.graph), "");
  EXPECT_EQ(square.graph.tensors[square.graph.output].shape, (std::vector<int>{1, 256, 256, 1}));
  // Its whole-map average pools are the landscape model's means.
  std::map<OpKind, int> squareKinds;
  for (const Op& op : square.graph.ops) ++squareKinds[op.kind];
  // The file has AVERAGE_POOL_2D here. A pool that covers the whole map equals a mean over height
  // and width, so the reader turns it into Mean and the runners need no further kind.
  EXPECT_EQ(squareKinds[OpKind::Mean], 10);
  EXPECT_EQ(square.graph.ops.size(), 136u);
}

// Damage every model can take, refused in one line that names the model.
TEST(NetModelReader, RefusesDamagedCopiesOfEveryModel) {
  for (BuiltInModel model :
       {BuiltInModel::LandscapePerson, BuiltInModel::SquarePerson, BuiltInModel::PoseLandmarks}) {
    const std::string label = zv::net::builtInModelLabel(model);
    SCOPED_TRACE(label);
    const std::vector<std::uint8_t> good = modelBytes(model);
    const std::uint8_t* base = good.data();
    const tfl::Model* m = tfl::GetModel(base);
    const tfl::SubGraph* sg = m->subgraphs()->Get(0);
    // The largest weight buffer, and the first compute op's inputs.
    const flatbuffers::Vector<std::uint8_t>* weights = nullptr;
    // Found by size and not by a fixed index, since the buffer numbers differ from model to model.
    // Buffers without data are skipped, as there is no length field to damage.
    for (const tfl::Buffer* b : *m->buffers())
      if (b->data() && (!weights || b->data()->size() > weights->size())) weights = b->data();
    ASSERT_NE(weights, nullptr);
    const size_t n = good.size();
    const ByteCase cases[] = {
        {"empty", [](auto) { return std::vector<std::uint8_t>{}; }, "truncated model file: 0 bytes"},
        {"header only", [](auto b) { return truncated(b, 8); }, "truncated or damaged"},
        {"4096 bytes", [](auto b) { return truncated(b, 4096); }, "truncated or damaged"},
        {"half", [n](auto b) { return truncated(b, n / 2); }, "truncated or damaged"},
        {"size - 1", [n](auto b) { return truncated(b, n - 1); }, "truncated or damaged"},
        {"wrong identifier",
         [](auto b) {
           // Changes the first byte of the identifier, where the landscape test changes the last,
           // so a comparison of only part of it would show up in one of the two.
           b[4] = 'X';
           return b;
         },
         "file identifier is not TFL3"},
        {"root offset", [&](auto b) { return poisonField(b, base, base); }, "truncated or damaged"},
        {"operator codes", [&](auto b) { return poisonField(b, m->operator_codes(), base); },
         "truncated or damaged"},
        {"output list", [&](auto b) { return poisonField(b, sg->outputs(), base); },
         "truncated or damaged"},
        {"tensor count", [&](auto b) { return poisonField(b, sg->tensors(), base); },
         "truncated or damaged"},
        {"operator inputs",
         [&](auto b) { return poisonField(b, sg->operators()->Get(sg->operators()->size() - 1)->inputs(), base); },
         "truncated or damaged"},
        {"largest weights", [&](auto b) { return poisonField(b, weights, base); },
         "truncated or damaged"},
        {"last tensor's shape",
         [&](auto b) { return poisonField(b, sg->tensors()->Get(sg->tensors()->size() - 1)->shape(), base); },
         "truncated or damaged"},
    };
    for (const ByteCase& c : cases) {
      SCOPED_TRACE(c.label);
      const std::vector<std::uint8_t> bad = c.damage(good);
      // The label goes in as the third argument, and the loader puts it in front of its error.
      const LoadResult r = zv::net::loadGraph(bad.empty() ? nullptr : bad.data(), bad.size(), label);
      expectRefused(r, c.keyWords);
      // rfind with position 0 can match only at the very start, so this tests for the prefix
      // "label: ".
      EXPECT_EQ(r.error.rfind(label + ": ", 0), 0u) << r.error;
    }
  }
}

// The flipped-byte sweep on the two crop models, sampled more sparsely: the
// pose model is twenty-six times the landscape one.
TEST(NetModelReader, FlippedBytesOfTheCropModelsFailCleanlyOrKeepThePromises) {
  // Every sample copies and loads a whole model, so the steps grow with the file to bound the
  // running time. They are odd, as in the landscape sweep, to reach each byte of a 32-bit field.
  for (auto [model, structureStep, weightStep] :
       {std::tuple{BuiltInModel::SquarePerson, 61, 2003}, std::tuple{BuiltInModel::PoseLandmarks, 257, 91009}}) {
    SCOPED_TRACE(zv::net::builtInModelLabel(model));
    const std::vector<std::uint8_t> good = modelBytes(model);
    std::vector<bool> weightByte(good.size(), false);
    // Marks the bytes of all buffers again, so that the larger step applies to weights and the
    // smaller one to tables and offsets.
    for (const tfl::Buffer* b : *tfl::GetModel(good.data())->buffers())
      if (b->data())
        for (size_t i = b->data()->data() - good.data(), end = i + b->data()->size(); i < end; ++i)
          weightByte[i] = true;
    int refused = 0, loaded = 0;
    for (size_t offset = 0; offset < good.size();
         offset += weightByte[offset] ? weightStep : structureStep) {
      std::vector<std::uint8_t> bad = good;
      bad[offset] ^= 0xff;
      const LoadResult r = load(bad);
      if (r.ok()) {
        ++loaded;
        // Stops at the first broken promise and names the byte; the trace above adds the model.
        ASSERT_EQ(brokenPromise(r.graph), "") << "byte " << offset;
      } else {
        ++refused;
        ASSERT_EQ(r.error.find('\n'), std::string::npos) << r.error;
        ASSERT_TRUE(r.graph.tensors.empty()) << "byte " << offset;
      }
    }
    // As in the landscape sweep, a run with only one kind of outcome would leave the other branch
    // untested.
    EXPECT_GT(refused, 0);
    EXPECT_GT(loaded, 0);
  }
}

// The operator that writes the tensor named `name`.
tfl::OperatorT& opWritingTensor(tfl::ModelT& m, const std::string& name) {
  // Needed where the first operator of a kind isn't the one wanted, which is all opAt can find.
  // Only the first output of each operator is compared.
  auto& sg = *m.subgraphs[0];
  for (auto& op : sg.operators)
    if (!op->outputs.empty() && sg.tensors[op->outputs[0]]->name == name) return *op;
  // Records the failure without stopping, because the function has to return a reference. Operator
  // 0 only stands in so that the test can run on to its end.
  ADD_FAILURE() << "no op writes " << name;
  return *sg.operators[0];
}

// More builtin codes, for the kinds that the crop models add.
constexpr int kMaxPool = 17, kPad = 34, kReshape = 22, kAveragePool = 1;

TEST(NetModelReader, RefusesWhatTheRunnersCannotRunInTheCropModels) {
  struct ModelEdit {
    // The same kind of edit as before, with the model it applies to, since the operator and tensor
    // numbers in the errors belong to one file.
    BuiltInModel model;
    EditCase edit;
  };
  const ModelEdit cases[] = {
      {BuiltInModel::PoseLandmarks, {"unchanged, written again", [](tfl::ModelT&) {}, ""}},
      {BuiltInModel::SquarePerson, {"unchanged, written again", [](tfl::ModelT&) {}, ""}},
      {BuiltInModel::PoseLandmarks,
       {"MAX_POOL_2D with a fused activation",
        [](tfl::ModelT& m) {
          // Supported as a fused activation on a convolution, but not on a pool: the reader must
          // refuse it and not drop it silently, which would change the results.
          opAt(m, kMaxPool).builtin_options.AsPool2DOptions()->fused_activation_function =
              tfl::ActivationFunctionType_RELU;
        },
        "operator MAX_POOL_2D (op 246): fused activation RELU is not supported"}},
      {BuiltInModel::PoseLandmarks,
       {"MAX_POOL_2D with a filter of none",
        [](tfl::ModelT& m) { opAt(m, kMaxPool).builtin_options.AsPool2DOptions()->filter_width = 0; },
        "operator MAX_POOL_2D (op 246): kernel 2x0 is not valid"}},
      {BuiltInModel::PoseLandmarks,
       {"MAX_POOL_2D without options",
        [](tfl::ModelT& m) { opAt(m, kMaxPool).builtin_options.Reset(); },
        "operator MAX_POOL_2D (op 246): options are missing"}},
      {BuiltInModel::PoseLandmarks,
       {"PAD of the channels",
        [](tfl::ModelT& m) {
          // PAD amounts are pairs of before and after for batch, height, width and channels. Here
          // the last pair is 0, 1, which adds a channel.
          setInt32Constant(m, opAt(m, kPad).inputs[1], {0, 0, 1, 1, 1, 1, 0, 1});
          // setInt32Constant has just made the shape 8. Without the 4x2 put back, the case would
          // fail on the shape and never reach the rule about channels.
          m.subgraphs[0]->tensors[opAt(m, kPad).inputs[1]]->shape = {4, 2};
        },
        "operator PAD (op 0): padding of the batch or the channels is not supported"}},
      {BuiltInModel::PoseLandmarks,
       {"PAD amounts of another shape",
        [](tfl::ModelT& m) { setInt32Constant(m, opAt(m, kPad).inputs[1], {0, 0, 1, 1, 1, 1}); },
        "has shape 6, expected 4x2"}},
      {BuiltInModel::PoseLandmarks,
       {"PAD by a negative amount",
        [](tfl::ModelT& m) {
          // The -1 is the amount before the width. A negative amount would crop instead of pad.
          setInt32Constant(m, opAt(m, kPad).inputs[1], {0, 0, 1, 1, -1, 1, 0, 0});
          m.subgraphs[0]->tensors[opAt(m, kPad).inputs[1]]->shape = {4, 2};
        },
        "padding -1 is out of range"}},
      {BuiltInModel::PoseLandmarks,
       {"RESHAPE that moves values",
        [](tfl::ModelT& m) {
          // 3 * 65 is 195, so no value is lost, and both the output's shape and the new-shape
          // constant are changed to agree. What is left to refuse is the layout itself, as only
          // 1x1x1xC to 1xC or an unchanged shape is supported.
          m.subgraphs[0]->tensors[opAt(m, kReshape).outputs[0]]->shape = {3, 65};
          setInt32Constant(m, opAt(m, kReshape).inputs[1], {3, 65});
        },
        "operator RESHAPE (op 322): reshape of 1x1x1x195 to 3x65 is not supported"}},
      {BuiltInModel::PoseLandmarks,
       {"RESHAPE to a shape its new shape does not give",
        [](tfl::ModelT& m) { setInt32Constant(m, opAt(m, kReshape).inputs[1], {-1, 194}); },
        "operator RESHAPE (op 322): the new shape does not give 1x195"}},
      {BuiltInModel::PoseLandmarks,
       {"a reshaped vector read by another op",
        [](tfl::ModelT& m) {
          tfl::OperatorT& logistic = opWritingTensor(m, "model_1/model/activation_poseflag/Sigmoid");
          // Points the sigmoid at the first reshape's 1x195 result. That tensor was written
          // earlier, so the read order is fine, and the load must fail because operators accept
          // only four-dimensional activations.
          logistic.inputs[0] = opAt(m, kReshape).outputs[0];
        },
        "tensor 337 \"Identity\" has shape 1x195; activations are 1xHxWxC"}},
      {BuiltInModel::PoseLandmarks,
       {"an output listed twice",
        [](tfl::ModelT& m) { m.subgraphs[0]->outputs.push_back(m.subgraphs[0]->outputs[0]); },
        "model output 5: tensor 337 \"Identity\" is listed twice"}},
      {BuiltInModel::PoseLandmarks,
       {"an output no op writes",
        [](tfl::ModelT& m) { m.subgraphs[0]->outputs[3] = 2; },
        "model output 3: tensor 2"}},
      {BuiltInModel::PoseLandmarks,
       {"VALID filter larger than its input",
        [](tfl::ModelT& m) {
          // One more than the 8x8 map on each side, so the kernel has no valid position and the
          // Valid size formula would have no meaning.
          auto* o = opAt(m, kMaxPool).builtin_options.AsPool2DOptions();
          o->filter_width = o->filter_height = 9;
        },
        "operator MAX_POOL_2D (op 246): a 9x9 kernel does not fit in its VALID input 1x8x8x288"}},
      {BuiltInModel::SquarePerson,
       {"AVERAGE_POOL_2D over part of the map",
        [](tfl::ModelT& m) {
          // A 2x2 filter at stride 2 is an ordinary pool over the 64x64 map. It can't be turned
          // into a mean over the whole map, which is the only form the reader accepts.
          auto* o = opAt(m, kAveragePool).builtin_options.AsPool2DOptions();
          o->filter_width = o->filter_height = 2;
          o->stride_w = o->stride_h = 2;
        },
        "a 2x2 filter over 1x64x64x16 is not supported (only one over the whole map is)"}},
  };
  for (const ModelEdit& c : cases) {
    SCOPED_TRACE(c.edit.label);
    // Loaded anew for each case, as the rows switch between models.
    const std::vector<std::uint8_t> good = modelBytes(c.model);
    tfl::ModelT model;
    tfl::GetModel(good.data())->UnPackTo(&model);
    c.edit.edit(model);
    const LoadResult r = load(pack(model));
    if (*c.edit.keyWords == '\0') {
      ASSERT_TRUE(r.ok()) << r.error;
      // Goes further than a successful load: the repacked crop models must also keep all of the
      // graph's promises.
      EXPECT_EQ(brokenPromise(r.graph), "");
    } else {
      expectRefused(r, c.edit.keyWords);
    }
  }
}

}  // namespace
