// loadGraph: a TensorFlow Lite file (FlatBuffers) to a checked Graph. Nothing is
// read before the FlatBuffers verifier has passed the whole buffer, and every
// index, shape and option is checked before the Graph leaves here, so a runner
// never meets a surprise.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "net/graph.h"
#include "net/model_schema_generated.h"

namespace zv::net {
namespace {

// The refusal text in read() spells out "3", so a change here has to change that message as well.
constexpr std::uint32_t kSchemaVersion = 3;
// Upper bound for a tensor dimension, a stride, a pool's filter side and one padding amount. It
// also keeps size arithmetic in range: four dimensions of 4096 multiply to 2^48, and four bytes
// per value makes 2^50, far inside 64 bits. examine() writes 4096 and the rank limit as literals
// in its messages.
constexpr int kMaxDim = 4096;
constexpr int kMaxRank = 4;

// The format's builtin operator codes that this reader knows by name.
enum BuiltinCode : int {
  kAdd = 0,
  kAveragePool2D = 1,
  kConv2D = 3,
  kDepthwiseConv2D = 4,
  kDequantize = 6,
  kLogistic = 14,
  kMaxPool2D = 17,
  kMul = 18,
  kRelu = 19,
  kReshape = 22,
  kResizeBilinear = 23,
  kCustom = 32,
  kPad = 34,
  kMean = 40,
  kHardSwish = 117,
};
// Compared with the file's text after printable() has run on it. At 26 characters it stays under
// that function's cut at 64, and it holds no '?', so a code with an unprintable byte cannot match
// it by substitution.
constexpr const char* kTransposeConvCustomCode = "Convolution2DTransposeBias";

// Names for messages: the operators above and common ones a model might bring.
const char* builtinName(int code) {
  // Names are for messages and do not decide what is supported; readOp has its own switch for
  // that. A code without a name gives nullptr, and the caller prints the number instead.
  switch (code) {
    case 0: return "ADD";
    case 1: return "AVERAGE_POOL_2D";
    case 2: return "CONCATENATION";
    case 3: return "CONV_2D";
    case 4: return "DEPTHWISE_CONV_2D";
    case 5: return "DEPTH_TO_SPACE";
    case 6: return "DEQUANTIZE";
    case 9: return "FULLY_CONNECTED";
    case 14: return "LOGISTIC";
    case 17: return "MAX_POOL_2D";
    case 18: return "MUL";
    case 19: return "RELU";
    case 21: return "RELU6";
    case 22: return "RESHAPE";
    case 23: return "RESIZE_BILINEAR";
    case 25: return "SOFTMAX";
    case 28: return "TANH";
    case 32: return "CUSTOM";
    case 34: return "PAD";
    case 40: return "MEAN";
    case 41: return "SUB";
    case 67: return "TRANSPOSE_CONV";
    case 97: return "RESIZE_NEAREST_NEIGHBOR";
    case 114: return "QUANTIZE";
    case 117: return "HARD_SWISH";
  }
  return nullptr;
}

// Text from the file, made safe for a one-line message.
std::string printable(const flatbuffers::String* s) {
  if (!s) return "";
  std::string out;
  for (flatbuffers::uoffset_t i = 0; i < s->size(); ++i) {
    // The cut is tested before a further character is added, so a text of exactly 64 characters
    // comes back whole, while one of 65 gives its first 64 and "...".
    if (out.size() >= 64) return out + "...";
    // The cast to unsigned comes first so that bytes from 0x80 up compare as large values and not
    // as negative ones, whatever the sign of char.
    const auto c = static_cast<unsigned char>(s->Get(i));
    out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
  }
  return out;
}

// Dimensions joined by "x" for messages: {1, 16, 16, 3} gives "1x16x16x3". An empty shape gets a
// word, so a message does not end in a blank.
std::string shapeText(const std::vector<int>& shape) {
  std::string s;
  for (size_t i = 0; i < shape.size(); ++i) s += (i ? "x" : "") + std::to_string(shape[i]);
  return s.empty() ? "(scalar)" : s;
}

// An enum value by its schema name, or its number when the schema has none.
std::string enumText(const char* name, int value) {
  return name && *name ? std::string(name) : std::to_string(value);
}

// Assembles the value byte by byte, so neither the alignment of p nor the byte order of the host
// matters: 01 02 00 00 gives 1 + 2 * 256 = 513. The caller makes sure that four bytes are there.
// Each byte is widened before its shift, so the top one cannot shift into a sign bit.
std::uint32_t readLE32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

// Widens an IEEE half: 1 sign bit, 5 exponent bits, 10 mantissa bits. Every half has an exact
// float32 value, so nothing is rounded. 0x3C00 has exponent 15 and mantissa 0, hence 1024 * 2^-10
// = 1. 0xC000 has the sign set and exponent 16, hence -(1024 * 2^-9) = -2.
float halfToFloat(std::uint16_t h) {
  const int sign = h >> 15;
  const int exponent = (h >> 10) & 0x1f;
  const int mantissa = h & 0x3ff;
  float magnitude;
  if (exponent == 0) {
    magnitude = std::ldexp(static_cast<float>(mantissa), -24);  // zero and subnormals
  } else if (exponent == 31) {
    // Infinities and NaNs are carried over as such; readDequantize refuses them afterwards with a
    // message that names the tensor.
    magnitude = mantissa ? NAN : INFINITY;
  } else {
    // Adding 1024 restores the implicit leading bit. The 25 is the exponent bias of 15 plus the 10
    // mantissa bits that are treated as an integer here. The largest finite half, 0x7BFF, gives
    // 2047 * 2^5 = 65504.
    magnitude = std::ldexp(static_cast<float>(mantissa + 1024), exponent - 25);
  }
  return sign ? -magnitude : magnitude;
}

// Walks the model's single subgraph once, in file order. read() checks the outer structure and
// marks the input as written, readOp() picks the handler for an operator, and the handlers check
// operands through examine() and its callers before they add to graph_. State per file tensor
// lives in slots_, so the order of operators matters: a tensor has to be written or dequantized
// before an operator uses it. The first failure ends the walk, and one Reader serves one read(),
// which moves graph_ out.
class Reader {
 public:
  // Keeps a reference, so the verified buffer behind the model has to outlive the Reader.
  explicit Reader(const tfl::Model& model) : model_(model) {}

  bool read(Graph& graph);
  const std::string& error() const { return error_; }

 private:
  // What is known of one tensor of the file.
  struct Slot {
    // Set by examine() as its last step. Until then shape may be empty or partly filled and
    // hasData means nothing.
    bool examined = false;
    std::vector<int> shape;
    bool hasData = false;       // its buffer holds data: a constant of the file
    bool written = false;       // an activation an op has written (or the input)
    bool dequantized = false;   // a DEQUANTIZE op's output, now a constant
    // Filled by floatConstant() or readDequantize(). Dimensions are at least 1, so a decoded
    // constant has at least one value, and an empty vector means "not decoded yet" or "not a float
    // constant".
    std::vector<float> values;  // float constants, as float32
    // Position in graph_.tensors, or -1 while no operator or model output has needed this tensor
    // in the graph.
    int graphIndex = -1;
  };

  // Keeps the first message, which is the one closest to the cause. The constant false result lets
  // callers write "return fail(...)" or "condition || fail(...)".
  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }
  std::string tensorLabel(int index) const;
  // Does no range check of its own: the index must have passed examine(), and read() must have set
  // tensors_.
  const tfl::Tensor* fileTensor(int index) const { return tensors_->Get(index); }

  bool examine(int index, const std::string& where);
  bool floatConstant(int index, const std::string& where, const std::vector<int>* shape);
  bool intConstant(int index, const std::string& where, std::vector<std::int32_t>& values,
                   const std::vector<int>* shape = nullptr);
  bool activation(int index, const std::string& where);
  bool writeOutput(int index, const std::string& where, const std::vector<int>& expected);
  int graphTensor(int index);

  bool readOp(int opIndex);
  bool readDequantize(const tfl::Operator& op, const std::string& where);
  bool readCompute(int code, const tfl::Operator& op, const std::string& where);

  const tfl::Model& model_;
  const flatbuffers::Vector<flatbuffers::Offset<tfl::Tensor>>* tensors_ = nullptr;
  // One slot per file tensor, under the same index. read() sizes it once before any operator is
  // read and nothing resizes it later, so the references into slots that the handlers hold stay
  // valid while other slots are examined.
  std::vector<Slot> slots_;
  Graph graph_;
  std::string error_;
};

std::string Reader::tensorLabel(int index) const {
  const std::string name = printable(fileTensor(index)->name());
  return "tensor " + std::to_string(index) + (name.empty() ? "" : " \"" + name + "\"");
}

// Checks a tensor's index, shape, type and buffer once; `where` prefixes messages.
bool Reader::examine(int index, const std::string& where) {
  // The sign is tested before the cast, since a negative index would turn into a huge unsigned
  // one. An omitted optional input, which the format stores as -1, ends here too, so a convolution
  // without a bias is refused.
  if (index < 0 || static_cast<flatbuffers::uoffset_t>(index) >= tensors_->size())
    return fail(where + ": tensor index " + std::to_string(index) + " is out of range");
  Slot& slot = slots_[index];
  // Tensors are shared between operators. Leaving here on later visits saves work and, above all,
  // keeps the dimensions below from being appended to the shape a second time.
  if (slot.examined) return true;
  const tfl::Tensor& t = *fileTensor(index);
  const std::string label = where + ": " + tensorLabel(index);
  const auto* shape = t.shape();
  if (!shape || shape->size() == 0 || shape->size() > kMaxRank)
    return fail(label + " has " + std::to_string(shape ? shape->size() : 0) +
                " dimensions; 1 to 4 are supported");
  for (flatbuffers::uoffset_t i = 0; i < shape->size(); ++i) {
    const int d = shape->Get(i);
    if (d < 1 || d > kMaxDim)
      return fail(label + ": dimension " + std::to_string(d) + " is out of range 1..4096");
    slot.shape.push_back(d);
  }
  if (t.is_variable()) return fail(label + " is a variable tensor, which is not supported");
  if (t.sparsity()) return fail(label + " is sparse, which is not supported");
  const auto* buffers = model_.buffers();
  const std::uint32_t b = t.buffer();
  if (!buffers || b >= buffers->size())
    return fail(label + ": buffer index " + std::to_string(b) + " is out of range");
  const auto* data = buffers->Get(b)->data();
  // An activation refers to a buffer without bytes, and that alone tells it from a constant here.
  // Whether the byte count fits the shape is left to the functions that decode the data, because
  // it depends on the element type.
  slot.hasData = data && data->size() > 0;
  slot.examined = true;
  return true;
}

// A constant of float values: float32 as stored, or a dequantized float16 one.
bool Reader::floatConstant(int index, const std::string& where, const std::vector<int>* shape) {
  if (!examine(index, where)) return false;
  Slot& slot = slots_[index];
  const std::string label = where + ": " + tensorLabel(index);
  // A dequantized tensor has no buffer data of its own in the file; its values already lie in the
  // slot, checked by readDequantize(). The steps inside this branch would refuse it.
  if (!slot.dequantized) {
    if (!slot.hasData) return fail(label + " should be a constant but has no data");
    const tfl::Tensor& t = *fileTensor(index);
    if (t.type() != tfl::TensorType_FLOAT32)
      return fail(label + " is a " + enumText(tfl::EnumNameTensorType(t.type()), t.type()) +
                  " constant read without DEQUANTIZE; float32 is expected");
    // Weights used by several operators are decoded and checked on the first use only.
    if (slot.values.empty()) {
      const auto* data = model_.buffers()->Get(t.buffer())->data();
      std::uint64_t count = 1;
      for (int d : slot.shape) count *= static_cast<std::uint64_t>(d);
      // Comparing the sizes before the resize limits the allocation to what the file really holds,
      // whatever the shape claims. A 2x3 tensor has 6 values and must hold exactly 24 bytes;
      // surplus bytes are refused as well.
      if (data->size() != count * 4)
        return fail(label + " holds " + std::to_string(data->size()) + " bytes; its shape " +
                    shapeText(slot.shape) + " needs " + std::to_string(count * 4));
      slot.values.resize(count);
      for (std::uint64_t i = 0; i < count; ++i) {
        // The bits go through an integer and memcpy, which reads the little-endian file correctly
        // on any host and avoids viewing the bytes through a float pointer.
        const std::uint32_t bits = readLE32(data->data() + 4 * i);
        std::memcpy(&slot.values[i], &bits, 4);
        if (!std::isfinite(slot.values[i]))
          return fail(label + " holds a value that is not finite");
      }
    }
  }
  // Tested on every call and not just at the first decoding, since another operator may use the
  // same constant and expect another shape. A null shape accepts whatever the tensor has, and the
  // caller then looks at slots_ itself.
  if (shape && *shape != slot.shape)
    return fail(label + " has shape " + shapeText(slot.shape) + ", expected " + shapeText(*shape));
  return true;
}

// An int32 constant: one-dimensional, or of `shape` when given.
bool Reader::intConstant(int index, const std::string& where, std::vector<std::int32_t>& values,
                         const std::vector<int>* shape) {
  if (!examine(index, where)) return false;
  const Slot& slot = slots_[index];
  const tfl::Tensor& t = *fileTensor(index);
  const std::string label = where + ": " + tensorLabel(index);
  // A DEQUANTIZE output has no data of its own, so it fails here as well. The values go to the
  // caller and not into the slot: axes, sizes and pads become fields or conditions of an Op and do
  // not enter the graph as tensors.
  if (!slot.hasData || t.type() != tfl::TensorType_INT32)
    return fail(label + " should be an int32 constant");
  if (shape ? slot.shape != *shape : slot.shape.size() != 1)
    return fail(label + " has shape " + shapeText(slot.shape) + ", expected " +
                (shape ? shapeText(*shape) : std::string("one dimension")));
  std::uint64_t count = 1;
  for (int d : slot.shape) count *= static_cast<std::uint64_t>(d);
  const auto* data = model_.buffers()->Get(t.buffer())->data();
  if (data->size() != count * 4)
    return fail(label + " holds " + std::to_string(data->size()) + " bytes; its shape " +
                shapeText(slot.shape) + " needs " + std::to_string(count * 4));
  // Clears what the caller's vector held, so the result is this constant alone, in stored
  // row-major order.
  values.clear();
  for (std::uint64_t i = 0; i < count; ++i)
    values.push_back(static_cast<std::int32_t>(readLE32(data->data() + 4 * i)));
  return true;
}

// An operator's input that an earlier op (or the model's input) has written.
bool Reader::activation(int index, const std::string& where) {
  if (!examine(index, where)) return false;
  const Slot& slot = slots_[index];
  const std::string label = where + ": " + tensorLabel(index);
  // Tested before "written", because a constant is not written either and would otherwise get the
  // misleading message about operator order.
  if (slot.hasData || slot.dequantized)
    return fail(label + " is a constant where an activation is expected");
  // This is what enforces the order of operators: an input has to come from the model's input or
  // from an operator read earlier. An operator that names its own output as an input fails here
  // too.
  if (!slot.written) return fail(label + " is read before any operator writes it");
  if (fileTensor(index)->type() != tfl::TensorType_FLOAT32) return fail(label + " is not float32");
  // The handlers index x[1], x[2] and x[3] without further tests and rely on this check. A 1xC
  // tensor, as a reshape may produce, therefore cannot feed another operator and can serve only as
  // a model output.
  if (slot.shape.size() != 4 || slot.shape[0] != 1)
    return fail(label + " has shape " + shapeText(slot.shape) + "; activations are 1xHxWxC");
  return true;
}

// The counterpart of activation() for results. `expected` is the shape the handler worked out from
// the inputs; the file's own claim has to agree with it, so wrong shapes stop at the operator that
// declares them.
bool Reader::writeOutput(int index, const std::string& where, const std::vector<int>& expected) {
  if (!examine(index, where)) return false;
  Slot& slot = slots_[index];
  const std::string label = where + ": output " + tensorLabel(index);
  if (slot.hasData || slot.dequantized) return fail(label + " is a constant");
  // Single assignment: with one writer per tensor, a reader's value does not depend on which of
  // two operators ran last. The model's input counts as written from the start, so no operator can
  // overwrite it.
  if (slot.written) return fail(label + " is written a second time");
  if (fileTensor(index)->type() != tfl::TensorType_FLOAT32) return fail(label + " is not float32");
  if (slot.shape != expected)
    return fail(label + " has shape " + shapeText(slot.shape) + " where its inputs give " +
                shapeText(expected));
  slot.written = true;
  return true;
}

// Gives a file tensor its place in the graph on first use and the same index after that. Tensors
// that nothing asks for, such as float16 sources and int32 parameters, stay out. Call it after the
// checks: it takes slot.values as they are now, and a float constant that is not decoded yet would
// enter without data.
int Reader::graphTensor(int index) {
  Slot& slot = slots_[index];
  if (slot.graphIndex < 0) {
    Tensor t;
    t.name = fileTensor(index)->name() ? fileTensor(index)->name()->str() : std::string();
    t.shape = slot.shape;
    t.data = slot.values;  // empty for activations
    slot.graphIndex = static_cast<int>(graph_.tensors.size());
    graph_.tensors.push_back(std::move(t));
  }
  return slot.graphIndex;
}

bool Reader::read(Graph& graph) {
  if (model_.version() != kSchemaVersion)
    return fail("model schema version " + std::to_string(model_.version()) +
                " is not supported (3 is)");
  const auto* subgraphs = model_.subgraphs();
  if (!subgraphs || subgraphs->size() != 1)
    return fail("the model has " + std::to_string(subgraphs ? subgraphs->size() : 0) +
                " subgraphs; exactly one is supported");
  const tfl::SubGraph& sg = *subgraphs->Get(0);
  tensors_ = sg.tensors();
  if (!tensors_ || tensors_->size() == 0) return fail("the model has no tensors");
  // Has to come before the first examine(), which indexes slots_ after testing the index against
  // tensors_.
  slots_.resize(tensors_->size());
  if (!sg.inputs() || sg.inputs()->size() != 1 || !sg.outputs() || sg.outputs()->size() == 0)
    return fail("the model should have exactly one input and at least one output");
  if (sg.outputs()->size() > 16)
    return fail("the model has " + std::to_string(sg.outputs()->size()) +
                " outputs; at most 16 are supported");
  if (!sg.operators() || sg.operators()->size() == 0) return fail("the model has no operators");

  const int input = sg.inputs()->Get(0);
  if (!examine(input, "model input")) return false;
  if (slots_[input].hasData) return fail("model input: " + tensorLabel(input) + " is a constant");
  // Marked by hand because no operator writes the input. It must happen before activation(), which
  // refuses an unwritten tensor.
  slots_[input].written = true;
  if (!activation(input, "model input")) return false;
  graph_.input = graphTensor(input);

  // Operators are taken in file order without sorting, so a file that lists a consumer before its
  // producer is refused, not rearranged.
  for (flatbuffers::uoffset_t i = 0; i < sg.operators()->size(); ++i)
    if (!readOp(static_cast<int>(i))) return false;

  for (flatbuffers::uoffset_t i = 0; i < sg.outputs()->size(); ++i) {
    const int output = sg.outputs()->Get(i);
    const std::string where = "model output " + std::to_string(i);
    if (!examine(output, where)) return false;
    // The input is marked as written and would pass the next test, so an output that merely
    // returns it needs a test of its own.
    if (output == input) return fail(where + ": it is the model's input");
    if (!slots_[output].written || slots_[output].hasData || slots_[output].dequantized)
      return fail(where + ": " + tensorLabel(output) + " is not written by any operator");
    const int g = graphTensor(output);
    // graphTensor() gives one index per file tensor, so an equal index means the same tensor was
    // listed before.
    if (std::find(graph_.outputs.begin(), graph_.outputs.end(), g) != graph_.outputs.end())
      return fail(where + ": " + tensorLabel(output) + " is listed twice");
    graph_.outputs.push_back(g);
  }
  // The first output in file order; read() has refused an empty output list, so front() exists.
  graph_.output = graph_.outputs.front();
  // The caller's graph is touched only here, after the last check. A failed read leaves it as it
  // was.
  graph = std::move(graph_);
  return true;
}

bool Reader::readOp(int opIndex) {
  const tfl::Operator& op = *model_.subgraphs()->Get(0)->operators()->Get(opIndex);
  const std::string opText = "(op " + std::to_string(opIndex) + ")";
  const auto* codes = model_.operator_codes();
  if (!codes || op.opcode_index() >= codes->size())
    return fail("op " + std::to_string(opIndex) + ": operator code index " +
                std::to_string(op.opcode_index()) + " is out of range");
  const tfl::OperatorCode& oc = *codes->Get(op.opcode_index());
  // The format first had a one-byte code and later gained a wider field. Older files fill just the
  // first and leave the other 0; newer ones put 127 in the first when the code is larger. The
  // maximum suits both: 117 and 0 give 117, 127 and 130 give 130.
  const int code = std::max<int>(oc.deprecated_builtin_code(), oc.builtin_code());
  std::string where;
  if (code == kCustom) {
    const std::string custom = printable(oc.custom_code());
    if (custom != kTransposeConvCustomCode)
      return fail("custom operator \"" + custom + "\" " + opText + " is not supported");
    where = "operator " + custom + " " + opText;
  } else {
    const char* name = builtinName(code);
    where = name ? std::string("operator ") + name + " " + opText
                 : "builtin operator " + std::to_string(code) + " " + opText;
    // The list of accepted codes. A new operator needs a value in BuiltinCode, a case here and a
    // case in readCompute(); with the last one missing it still ends in a refusal there.
    switch (code) {
      case kAdd:
      case kAveragePool2D:
      case kConv2D:
      case kDepthwiseConv2D:
      case kDequantize:
      case kLogistic:
      case kMaxPool2D:
      case kMul:
      case kRelu:
      case kReshape:
      case kResizeBilinear:
      case kPad:
      case kMean:
      case kHardSwish: break;
      default: return fail(where + " is not supported");
    }
  }
  if (!op.inputs() || !op.outputs() || op.outputs()->size() != 1)
    return fail(where + " should have inputs and exactly one output");
  // DEQUANTIZE branches off because its input is a constant and it adds no Op, while the other
  // operators start from an activation.
  if (code == kDequantize) return readDequantize(op, where);
  return readCompute(code, op, where);
}

// Float16 constants become float32 ones; the op itself leaves the graph.
bool Reader::readDequantize(const tfl::Operator& op, const std::string& where) {
  if (op.inputs()->size() != 1) return fail(where + " should have one input");
  const int in = op.inputs()->Get(0);
  const int out = op.outputs()->Get(0);
  if (!examine(in, where) || !examine(out, where)) return false;
  const Slot& src = slots_[in];
  const tfl::Tensor& t = *fileTensor(in);
  if (!src.hasData || t.type() != tfl::TensorType_FLOAT16)
    return fail(where + ": only constant float16 inputs are supported (" + tensorLabel(in) + ")");
  std::uint64_t count = 1;
  for (int d : src.shape) count *= static_cast<std::uint64_t>(d);
  const auto* data = model_.buffers()->Get(t.buffer())->data();
  // Two bytes per value, compared before anything is allocated: a 3x4 tensor needs exactly 24
  // bytes.
  if (data->size() != count * 2)
    return fail(where + ": " + tensorLabel(in) + " holds " + std::to_string(data->size()) +
                " bytes; its shape " + shapeText(src.shape) + " needs " +
                std::to_string(count * 2));
  Slot& dst = slots_[out];
  const std::string label = where + ": output " + tensorLabel(out);
  if (dst.hasData) return fail(label + " is a constant");
  // Either flag means that an earlier operator produced this tensor. Without the test a second
  // DEQUANTIZE would replace values which an operator may already have taken into the graph.
  if (dst.dequantized || dst.written) return fail(label + " is written a second time");
  if (fileTensor(out)->type() != tfl::TensorType_FLOAT32) return fail(label + " is not float32");
  if (dst.shape != src.shape)
    return fail(label + " has shape " + shapeText(dst.shape) + ", its input " +
                shapeText(src.shape));
  dst.values.resize(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint8_t* p = data->data() + 2 * i;
    // Low byte first: 00 3C becomes 0x3C00, which is 1.0. The shift works on an int, so the high
    // byte is not lost.
    dst.values[i] = halfToFloat(static_cast<std::uint16_t>(p[0] | p[1] << 8));
    if (!std::isfinite(dst.values[i]))
      return fail(where + ": " + tensorLabel(in) + " holds a value that is not finite");
  }
  // Sets dequantized and leaves written false. From here floatConstant() accepts the tensor and
  // activation() refuses it.
  dst.dequantized = true;
  return true;
}

// Checks one operator and translates it to an Op. Each case tests the inputs, then options and
// shapes, and leaves result and outShape filled; the common end checks the output and appends the
// Op. Cases call activation() or a constant check before touching a slot, since those validate the
// index.
bool Reader::readCompute(int code, const tfl::Operator& op, const std::string& where) {
  const auto& ins = *op.inputs();
  const int out = op.outputs()->Get(0);
  auto inputCount = [&](flatbuffers::uoffset_t n) {
    return ins.size() == n || fail(where + " has " + std::to_string(ins.size()) + " inputs; " +
                                   std::to_string(n) + " are expected");
  };
  // Says which options table the operator carries, with NONE for no table. Missing options and
  // options of the wrong kind get separate messages.
  const tfl::BuiltinOptions optionsType = op.builtin_options_type();
  auto optionsAre = [&](tfl::BuiltinOptions expected) {
    if (optionsType == expected) return true;
    if (optionsType == tfl::BuiltinOptions_NONE) return fail(where + ": options are missing");
    return fail(where + ": options of type " +
                enumText(tfl::EnumNameBuiltinOptions(optionsType), optionsType) + " are not " +
                (expected == tfl::BuiltinOptions_NONE ? "expected"
                                                      : tfl::EnumNameBuiltinOptions(expected)));
  };
  auto activationNone = [&](tfl::ActivationFunctionType a) {
    return a == tfl::ActivationFunctionType_NONE ||
           fail(where + ": fused activation " +
                enumText(tfl::EnumNameActivationFunctionType(a), a) + " is not supported");
  };
  Op result;
  auto fusedActivation = [&](tfl::ActivationFunctionType a) {
    switch (a) {
      case tfl::ActivationFunctionType_NONE: result.activation = FusedActivation::None; return true;
      case tfl::ActivationFunctionType_RELU: result.activation = FusedActivation::Relu; return true;
      case tfl::ActivationFunctionType_RELU6: result.activation = FusedActivation::Relu6; return true;
      // Reached for activations other than the three above, so activationNone() fails here and
      // supplies the message.
      default: return activationNone(a);
    }
  };
  // Padding, strides and dilations of a convolution or a pool with a kernel of
  // kh x kw over `x`, into `result`; the output's height and width into `out`.
  auto spatialOptions = [&](tfl::Padding padding, int strideW, int strideH, int dilationW,
                            int dilationH, int kh, int kw, const std::vector<int>& x,
                            std::vector<int>& out) {
    // Strides and kernel sides are bounded before paddedOutputSize() runs, so it receives positive
    // values of at most 4096. A pool's filter comes straight from the options and has had no
    // earlier check.
    if (padding != tfl::Padding_SAME && padding != tfl::Padding_VALID)
      return fail(where + ": padding " + enumText(tfl::EnumNamePadding(padding), padding) +
                  " is not supported");
    if (dilationW != 1 || dilationH != 1)
      return fail(where + ": dilation " + std::to_string(dilationW) + "x" +
                  std::to_string(dilationH) + " is not supported");
    if (strideW < 1 || strideH < 1 || strideW > kMaxDim || strideH > kMaxDim)
      return fail(where + ": stride " + std::to_string(strideW) + "x" + std::to_string(strideH) +
                  " is not valid");
    if (kh < 1 || kw < 1 || kh > kMaxDim || kw > kMaxDim)
      return fail(where + ": kernel " + std::to_string(kh) + "x" + std::to_string(kw) +
                  " is not valid");
    result.padding = padding == tfl::Padding_SAME ? Padding::Same : Padding::Valid;
    result.strideH = strideH;
    result.strideW = strideW;
    const int h = paddedOutputSize(result.padding, x[1], kh, strideH);
    const int w = paddedOutputSize(result.padding, x[2], kw, strideW);
    if (h < 1 || w < 1)
      return fail(where + ": a " + std::to_string(kh) + "x" + std::to_string(kw) +
                  " kernel does not fit in its VALID input " + shapeText(x));
    // Three dimensions only; the caller appends the channels, which depend on the operator. `out`
    // is the parameter here and hides the output's tensor index of the same name.
    out = {1, h, w};
    return true;
  };

  std::vector<int> outShape;

  switch (code) {
    case kConv2D:
    case kDepthwiseConv2D:
    case kCustom: {
      if (!inputCount(3) || !activation(ins[0], where)) return false;
      const std::vector<int>& x = slots_[ins[0]].shape;
      if (!floatConstant(ins[1], where, nullptr)) return false;
      const std::vector<int>& w = slots_[ins[1]].shape;
      if (w.size() != 4) return fail(where + ": weights " + tensorLabel(ins[1]) + " are not 4-D");
      // Convolution weights are stored as [out, height, width, in], depthwise ones as [1, height,
      // width, channels]. For input 1x128x128x3, weights of 24x5x5x3 give 24 output channels and
      // need a bias of shape 24; depthwise weights would have to be 1xHxWx3.
      const int outChannels = code == kDepthwiseConv2D ? x[3] : w[0];
      if (code == kDepthwiseConv2D ? (w[0] != 1 || w[3] != x[3]) : w[3] != x[3])
        return fail(where + ": weights " + shapeText(w) + " do not fit input " + shapeText(x));
      const std::vector<int> biasShape{outChannels};
      if (!floatConstant(ins[2], where, &biasShape)) return false;
      if (code == kCustom) {
        if (!optionsAre(tfl::BuiltinOptions_NONE)) return false;
        // A plain little-endian struct, not a FlexBuffer: padding, stride_w, stride_h.
        const auto* raw = op.custom_options();
        if (!raw || raw->size() != 12)
          return fail(where + ": custom options of " + std::to_string(raw ? raw->size() : 0) +
                      " bytes; 12 are expected");
        const auto padding = static_cast<std::int32_t>(readLE32(raw->data()));
        const auto strideW = static_cast<std::int32_t>(readLE32(raw->data() + 4));
        const auto strideH = static_cast<std::int32_t>(readLE32(raw->data() + 8));
        if (padding != 1)
          return fail(where + ": padding " + std::to_string(padding) +
                      " is not supported (1, SAME, is)");
        if (strideW != 2 || strideH != 2)
          return fail(where + ": stride " + std::to_string(strideW) + "x" +
                      std::to_string(strideH) + " is not supported (2x2 is)");
        // With a 2x2 kernel and stride 2 the blocks written for neighbouring input pixels touch
        // but do not overlap, so height and width exactly double. Input 1x16x16x64 with weights
        // 32x2x2x64 gives 1x32x32x32.
        if (w[1] != 2 || w[2] != 2) return fail(where + ": kernel " + shapeText(w) + " is not 2x2");
        result.kind = OpKind::TransposeConv2x2Bias;
        result.strideW = result.strideH = 2;
        outShape = {1, x[1] * 2, x[2] * 2, outChannels};
      } else if (code == kConv2D) {
        if (!optionsAre(tfl::BuiltinOptions_Conv2DOptions)) return false;
        const tfl::Conv2DOptions& o = *op.builtin_options_as_Conv2DOptions();
        if (!fusedActivation(o.fused_activation_function()) ||
            !spatialOptions(o.padding(), o.stride_w(), o.stride_h(), o.dilation_w_factor(),
                            o.dilation_h_factor(), w[1], w[2], x, outShape))
          return false;
        result.kind = OpKind::Conv2D;
      } else {
        if (!optionsAre(tfl::BuiltinOptions_DepthwiseConv2DOptions)) return false;
        const tfl::DepthwiseConv2DOptions& o = *op.builtin_options_as_DepthwiseConv2DOptions();
        if (!fusedActivation(o.fused_activation_function()) ||
            !spatialOptions(o.padding(), o.stride_w(), o.stride_h(), o.dilation_w_factor(),
                            o.dilation_h_factor(), w[1], w[2], x, outShape))
          return false;
        // Together with the test of w[3] against x[3] this pins the case of one filter per input
        // channel, where the output has as many channels as the input.
        if (o.depth_multiplier() != 1)
          return fail(where + ": depth multiplier " + std::to_string(o.depth_multiplier()) +
                      " is not supported");
        result.kind = OpKind::DepthwiseConv2D;
      }
      // The transposed convolution has set all four dimensions already; the other two still have
      // the three from spatialOptions().
      if (code != kCustom) outShape.push_back(outChannels);
      // Comes after both floatConstant() calls, so the weights and the bias enter the graph with
      // their values.
      result.inputs = {graphTensor(ins[0]), graphTensor(ins[1]), graphTensor(ins[2])};
      break;
    }
    case kAdd:
    case kMul: {
      if (!inputCount(2) || !activation(ins[0], where) || !activation(ins[1], where)) return false;
      const std::vector<int>& a = slots_[ins[0]].shape;
      const std::vector<int>& b = slots_[ins[1]].shape;
      // Broadcasting goes one way: the second operand may be one value per channel, the first may
      // not. For a = 1x32x32x16, b is 1x32x32x16 or 1x1x1x16. That is why the output takes the
      // shape of a.
      if (b != a && b != std::vector<int>{1, 1, 1, a[3]})
        return fail(where + ": operand shapes " + shapeText(a) + " and " + shapeText(b) +
                    " are not supported (the second must match the first or be 1x1x1xC)");
      if (code == kAdd) {
        if (!optionsAre(tfl::BuiltinOptions_AddOptions) ||
            !fusedActivation(op.builtin_options_as_AddOptions()->fused_activation_function()))
          return false;
        result.kind = OpKind::Add;
      } else {
        if (!optionsAre(tfl::BuiltinOptions_MulOptions) ||
            !activationNone(op.builtin_options_as_MulOptions()->fused_activation_function()))
          return false;
        result.kind = OpKind::Mul;
      }
      outShape = a;
      result.inputs = {graphTensor(ins[0]), graphTensor(ins[1])};
      break;
    }
    case kRelu:
    case kHardSwish:
    case kLogistic:
      // These operators have no parameters to carry over, so an operator with an options table is
      // refused, not read with the table ignored.
      if (!inputCount(1) || !activation(ins[0], where) || !optionsAre(tfl::BuiltinOptions_NONE))
        return false;
      result.kind = code == kRelu        ? OpKind::Relu
                    : code == kHardSwish ? OpKind::HardSwish
                                         : OpKind::Logistic;
      outShape = slots_[ins[0]].shape;
      result.inputs = {graphTensor(ins[0])};
      break;
    case kMean: {
      if (!inputCount(2) || !activation(ins[0], where)) return false;
      std::vector<std::int32_t> axes;
      if (!intConstant(ins[1], where, axes)) return false;
      // Compared literally, order included: {2, 1} or negative axes for the same dimensions are
      // refused.
      if (axes != std::vector<std::int32_t>{1, 2})
        return fail(where + ": axes other than {1, 2} (height and width) are not supported");
      if (!optionsAre(tfl::BuiltinOptions_ReducerOptions)) return false;
      // Keeping the reduced dimensions makes the output 1x1x1xC, for instance 1x1x1x576 from
      // 1x7x7x576, which is still the 4-D form that activation() demands of the next operator's
      // input.
      if (!op.builtin_options_as_ReducerOptions()->keep_dims())
        return fail(where + ": keep_dims false is not supported");
      result.kind = OpKind::Mean;
      outShape = {1, 1, 1, slots_[ins[0]].shape[3]};
      result.inputs = {graphTensor(ins[0])};
      break;
    }
    case kResizeBilinear: {
      if (!inputCount(2) || !activation(ins[0], where)) return false;
      const std::vector<int>& x = slots_[ins[0]].shape;
      std::vector<std::int32_t> size;
      if (!intConstant(ins[1], where, size)) return false;
      // Height first, then width: an input of 1x16x24x8 needs {32, 48}. The factor is fixed by the
      // operator kind, so the size tensor is left out of the inputs.
      if (size != std::vector<std::int32_t>{2 * x[1], 2 * x[2]})
        return fail(where + ": size other than twice the input (" + std::to_string(2 * x[1]) + "x" +
                    std::to_string(2 * x[2]) + ") is not supported");
      if (!optionsAre(tfl::BuiltinOptions_ResizeBilinearOptions)) return false;
      const tfl::ResizeBilinearOptions& o = *op.builtin_options_as_ResizeBilinearOptions();
      if (o.align_corners()) return fail(where + ": align_corners true is not supported");
      if (!o.half_pixel_centers())
        return fail(where + ": half_pixel_centers false is not supported");
      result.kind = OpKind::ResizeBilinear2x;
      outShape = {1, 2 * x[1], 2 * x[2], x[3]};
      result.inputs = {graphTensor(ins[0])};
      break;
    }
    case kMaxPool2D:
    case kAveragePool2D: {
      if (!inputCount(1) || !activation(ins[0], where) ||
          !optionsAre(tfl::BuiltinOptions_Pool2DOptions))
        return false;
      const std::vector<int>& x = slots_[ins[0]].shape;
      const tfl::Pool2DOptions& o = *op.builtin_options_as_Pool2DOptions();
      if (!activationNone(o.fused_activation_function()) ||
          !spatialOptions(o.padding(), o.stride_w(), o.stride_h(), 1, 1, o.filter_height(),
                          o.filter_width(), x, outShape))
        return false;
      outShape.push_back(x[3]);
      result.inputs = {graphTensor(ins[0])};
      if (code == kMaxPool2D) {
        result.kind = OpKind::MaxPool2D;
        result.filterH = o.filter_height();
        result.filterW = o.filter_width();
        break;
      }
      // An average over the whole map is the mean over height and width.
      if (o.filter_height() != x[1] || o.filter_width() != x[2] ||
          outShape != std::vector<int>{1, 1, 1, x[3]})
        return fail(where + ": a " + std::to_string(o.filter_height()) + "x" +
                    std::to_string(o.filter_width()) + " filter over " + shapeText(x) +
                    " is not supported (only one over the whole map is)");
      // spatialOptions() has put padding and strides into result, which mean nothing for Mean.
      // Starting again from a default Op gives the same fields as the kMean case leaves.
      result = Op{};
      result.kind = OpKind::Mean;
      result.inputs = {graphTensor(ins[0])};
      break;
    }
    case kPad: {
      if (!inputCount(2) || !activation(ins[0], where)) return false;
      if (optionsType != tfl::BuiltinOptions_NONE && !optionsAre(tfl::BuiltinOptions_PadOptions))
        return false;
      const std::vector<int>& x = slots_[ins[0]].shape;
      std::vector<std::int32_t> pads;
      const std::vector<int> padsShape{4, 2};
      if (!intConstant(ins[1], where, pads, &padsShape)) return false;
      // The 4x2 table is flat here, a before/after pair per dimension: 0 and 1 for the batch, 2
      // and 3 for the height, 4 and 5 for the width, 6 and 7 for the channels.
      if (pads[0] != 0 || pads[1] != 0 || pads[6] != 0 || pads[7] != 0)
        return fail(where + ": padding of the batch or the channels is not supported");
      // Bounding the amounts first keeps the sums below small, at most 3 * 4096. With pads {0,0,
      // 0,1, 0,1, 0,0} an input of 1x64x64x16 becomes 1x65x65x16.
      for (int i = 2; i < 6; ++i)
        if (pads[i] < 0 || pads[i] > kMaxDim)
          return fail(where + ": padding " + std::to_string(pads[i]) + " is out of range 0..4096");
      result.kind = OpKind::Pad;
      result.padTop = pads[2];
      result.padBottom = pads[3];
      result.padLeft = pads[4];
      result.padRight = pads[5];
      outShape = {1, x[1] + pads[2] + pads[3], x[2] + pads[4] + pads[5], x[3]};
      result.inputs = {graphTensor(ins[0])};
      break;
    }
    case kReshape: {
      // The new shape may come as a second input or in the options, so one input is enough; with
      // any other count inputCount(2) words the refusal.
      if (ins.size() != 1 && !inputCount(2)) return false;
      // The output is examined early because its declared shape is needed to judge the reshape,
      // long before writeOutput() would do so.
      if (!activation(ins[0], where) || !examine(out, where)) return false;
      if (optionsType != tfl::BuiltinOptions_NONE && !optionsAre(tfl::BuiltinOptions_ReshapeOptions))
        return false;
      const std::vector<int>& x = slots_[ins[0]].shape;
      const std::vector<int>& y = slots_[out].shape;
      // Only reshapes that keep every value where the stored layout has it:
      // [1, H, W, C] to itself, [1, 1, 1, C] to [1, C].
      const bool same = y == x;
      const bool flat = x[1] == 1 && x[2] == 1 && y == std::vector<int>{1, x[3]};
      if (!same && !flat)
        return fail(where + ": reshape of " + shapeText(x) + " to " + shapeText(y) +
                    " is not supported (only 1x1x1xC to 1xC is)");
      // The new shape, from the second input or the options, must give the output's.
      auto gives = [&](const std::vector<std::int32_t>& wanted) {
        // A single -1 stands for the dimension to be inferred. x and y hold equally many values
        // here, so when the other entries match, the inferred one must be y's. For y = 1x576, {-1,
        // 576} passes, {-1, -1} and {576} fail.
        if (wanted.size() != y.size()) return false;
        for (std::size_t i = 0; i < y.size(); ++i)
          if (wanted[i] != y[i] && !(wanted[i] == -1 && std::count(wanted.begin(), wanted.end(), -1) == 1))
            return false;
        return true;
      };
      const std::string mismatch = where + ": the new shape does not give " + shapeText(y);
      std::vector<std::int32_t> wanted;
      if (ins.size() == 2) {
        if (!intConstant(ins[1], where, wanted)) return false;
        if (!gives(wanted)) return fail(mismatch);
      }
      // Checked in addition to the second input, not instead of it: when both give a shape, both
      // have to agree with y. When neither does, the output's declared shape decides.
      if (optionsType == tfl::BuiltinOptions_ReshapeOptions) {
        const auto* n = op.builtin_options_as_ReshapeOptions()->new_shape();
        if (n && n->size() > 0) {
          wanted.assign(n->begin(), n->end());
          if (!gives(wanted)) return fail(mismatch);
        }
      }
      result.kind = OpKind::Reshape;
      outShape = y;
      result.inputs = {graphTensor(ins[0])};
      break;
    }
    default: return fail(where + " is not supported");  // readOp lets only the cases above through
  }
  // Runs after the inputs have been checked, so marking the output as written cannot make this
  // same operator's inputs look ready. The Op is appended once nothing can fail any more, which
  // keeps graph_.ops in execution order.
  if (!writeOutput(out, where, outShape)) return false;
  result.output = graphTensor(out);
  graph_.ops.push_back(std::move(result));
  return true;
}

LoadResult load(const std::uint8_t* data, std::size_t size) {
  LoadResult result;
  // The identifier occupies bytes 4 to 7, after the root offset, so eight bytes are needed before
  // it can be compared.
  if (!data || size < 8) {
    result.error = "truncated model file: " + std::to_string(data ? size : 0) + " bytes";
    return result;
  }
  // The verifier asserts that the size is below this limit; testing it here turns that into an
  // ordinary error message.
  if (size >= FLATBUFFERS_MAX_BUFFER_SIZE) {
    result.error = "model file too large: " + std::to_string(size) + " bytes";
    return result;
  }
  if (!flatbuffers::BufferHasIdentifier(data, tfl::ModelIdentifier())) {
    result.error = "not a TensorFlow Lite model: the file identifier is not TFL3";
    return result;
  }
  // FlatBuffers reads scalars in place: give it an aligned copy when needed.
  std::vector<std::uint64_t> aligned;
  if (reinterpret_cast<std::uintptr_t>(data) % alignof(std::uint64_t) != 0) {
    // Whole 8-byte words give the alignment, rounded up so the last bytes fit: 10 bytes need (10 +
    // 7) / 8 = 2 words. The size passed on stays the true one, so the filler is not taken for file
    // content.
    aligned.resize((size + 7) / 8);
    std::memcpy(aligned.data(), data, size);
    data = reinterpret_cast<const std::uint8_t*>(aligned.data());
  }
  // Has to precede GetModel(): the generated accessors follow offsets without bounds checks and
  // depend on this pass. It covers structure alone; indices, shapes and options are the Reader's
  // part.
  flatbuffers::Verifier verifier(data, size);
  if (!tfl::VerifyModelBuffer(verifier)) {
    result.error = "truncated or damaged model file: its structure does not verify (" +
                   std::to_string(size) + " bytes)";
    return result;
  }
  Reader reader(*tfl::GetModel(data));
  if (!reader.read(result.graph)) {
    result.graph = Graph{};
    result.error = reader.error();
  }
  return result;
}

}  // namespace

// Adds the caller's label to failures so a message tells which model it concerns, for example
// "detector: truncated model file: 3 bytes". An empty label leaves the message unchanged.
LoadResult loadGraph(const std::uint8_t* data, std::size_t size, const std::string& label) {
  LoadResult result = load(data, size);
  if (!result.ok() && !label.empty()) result.error = label + ": " + result.error;
  return result;
}

}  // namespace zv::net
