/*
 * Turns a plan into GL objects and draws it. startInit() plans the graph, starts one program for
 * each distinct set of defines, makes one texture per slot and fetches the weights, moving all but
 * the weights into the members only once every step has worked. init() or repeated continueInit()
 * calls then link the programs, and until the last one is through, ready() is false and run()
 * gives 0. run() draws the passes in plan order, since a pass reads slot textures that earlier
 * passes wrote and slots are reused. The vec4 limits given to the planner, the sizes compiled into
 * the shaders and the ranges bound per draw must agree.
 */
#include "net/runner.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "gl/scoped_bindings.h"
#include "platform/platform.h"
#include "zv_glsl.h"

namespace zv::net {
namespace {

// finishProgram() ties the shader blocks to these two binding points, drawPass() binds buffer
// ranges there, and run() saves and restores both.
constexpr GLuint kWeightsBinding = 0;
constexpr GLuint kBiasesBinding = 1;
// The weights one draw reads, as large as the driver allows up to 64 KiB: every
// draw has a fixed cost, and a wide layer drawn in one range of weights pays it
// once. GL 4.1 guarantees 16 KiB.
constexpr int kMinWeightVec4s = 1024;
constexpr int kMaxWeightVec4s = 4096;
// 256 vec4s are 4 KiB, within the guaranteed 16 KiB, so this limit needs no clamp to the driver's
// value, unlike the weights.
constexpr int kBiasVec4s = 256;

// The source with `defines` after its #version line.
std::string withDefines(const char* source, const std::string& defines) {
  // GLSL lets no define stand before #version, so the insertion point is just after the first
  // newline.
  std::string text(source);
  const std::size_t eol = text.find('\n');
  return text.substr(0, eol + 1) + defines + text.substr(eol + 1);
}

// The numbers reach the shader as ACT and ACT_AFTER, so a change here needs the same change in the
// layer shader.
int activationCode(Activation a) {
  switch (a) {
    case Activation::None: return 0;
    case Activation::Relu: return 1;
    case Activation::HardSwish: return 2;
    case Activation::Sigmoid: return 3;
    case Activation::Relu6: return 4;
  }
  return 0;
}

// Becomes LAYER in the layer shader. Prepare has its own shader and layerDefines() returns before
// asking for its code, so -1 is never written into a source.
int layerCode(LayerKind kind) {
  switch (kind) {
    case LayerKind::Conv: return 0;
    case LayerKind::Depthwise: return 1;
    case LayerKind::Transpose2x2: return 2;
    case LayerKind::Mean: return 3;
    case LayerKind::Elementwise: return 4;
    case LayerKind::MaxPool: return 5;
    case LayerKind::Pad: return 6;
    case LayerKind::Prepare: return -1;
  }
  return -1;
}

// An indexed uniform buffer binding (and the generic one, which binding a
// range also moves), put back as found.
class ScopedUniformRange {
 public:
  explicit ScopedUniformRange(GLuint index) : index_(index) {
    glGetIntegerv(GL_UNIFORM_BUFFER_BINDING, &generic_);
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, index, &buffer_);
    glGetInteger64i_v(GL_UNIFORM_BUFFER_START, index, &start_);
    glGetInteger64i_v(GL_UNIFORM_BUFFER_SIZE, index, &size_);
  }
  ~ScopedUniformRange() {
    // A binding made with glBindBufferBase reports size 0, which glBindBufferRange would reject,
    // so it is restored the way it was made. The same branch clears the point when no buffer was
    // bound.
    if (buffer_ != 0 && size_ > 0)
      glBindBufferRange(GL_UNIFORM_BUFFER, index_, static_cast<GLuint>(buffer_),
                        static_cast<GLintptr>(start_), static_cast<GLsizeiptr>(size_));
    else
      glBindBufferBase(GL_UNIFORM_BUFFER, index_, static_cast<GLuint>(buffer_));
    // Comes last, because both calls above also overwrite the generic binding.
    glBindBuffer(GL_UNIFORM_BUFFER, static_cast<GLuint>(generic_));
  }
  ScopedUniformRange(const ScopedUniformRange&) = delete;
  ScopedUniformRange& operator=(const ScopedUniformRange&) = delete;

 private:
  GLuint index_;
  GLint generic_ = 0;
  GLint buffer_ = 0;
  GLint64 start_ = 0;
  GLint64 size_ = 0;
};

// Whether the current context truncates floats written to half-float targets
// (instead of rounding to nearest): one small draw and read-back per context,
// at initialisation.
bool halfWritesTruncate(const gl::Quad& quad) {
  static std::vector<std::pair<void*, bool>> known;  // per context, kept for good
  void* context = zv::platform::currentGlContext();
  for (const auto& [c, truncates] : known)
    if (c == context) return truncates;
  // 1 + 3/4 of a half-float step: the nearest half float is 1 + 1 step.
  static const char* kProbe =
      "#version 410 core\nout vec4 r;\nvoid main() { r = vec4(1.0 + 0.75 / 1024.0); }\n";
  // Also the answer when the probe target or program cannot be made; it is then remembered like a
  // measured one.
  bool truncates = false;
  gl::RenderTarget probe;
  gl::ShaderProgram program;
  if (probe.create(1, 1, GL_RGBA16F) && program.build(glsl::gl_pass_vert, kProbe)) {
    gl::ScopedDrawTarget draw(probe);
    {
      gl::ScopedProgramBinding use(program.id());
      quad.draw();
    }
    // With a pack buffer bound, glReadPixels would take `texel` as an offset into that buffer, so
    // it is unbound for the read and put back after.
    GLint packBuffer = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    float texel[4] = {0.f, 0.f, 0.f, 0.f};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, texel);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(packBuffer));
    // The shader writes about 1.00073. Truncation stores 1.0 and rounding stores about 1.00098, so
    // the limit of about 1.00049 lies midway between the two.
    truncates = texel[0] < 1.f + 0.5f / 1024.f;
  }
  known.emplace_back(context, truncates);
  return truncates;
}

void bindTexture(GLuint unit, GLuint texture) {
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, texture);
}

}  // namespace

// The text is also the key by which startInit() shares programs: passes with equal text use one
// program. Whatever differs between such passes, such as sizes, padding and the first group, must
// therefore be a uniform set in drawPass().
std::string layerDefines(const Pass& pass) {
  if (pass.kind == LayerKind::Prepare) return "#define PREPARE 1\n";
  std::string d;
  auto define = [&d](const char* name, int value) {
    d += "#define " + std::string(name) + " " + std::to_string(value) + "\n";
  };
  define("LAYER", layerCode(pass.kind));
  define("KSIZE", pass.kernel);
  define("STRIDE", pass.stride);
  define("ACT", activationCode(pass.activation));
  if (pass.after != Activation::None) define("ACT_AFTER", activationCode(pass.after));
  define("A_GATE", pass.a.gate >= 0);
  define("A_UP", pass.a.upsample);
  define("HAS_B", pass.hasB);
  // Without a second operand these three are 0 whatever `b` holds, so its unused fields cannot
  // split off another variant.
  define("B_GATE", pass.hasB && pass.b.gate >= 0);
  define("B_UP", pass.hasB && pass.b.upsample);
  define("B_BROADCAST", pass.hasB && pass.b.broadcast);
  define("B_MUL", pass.multiply);
  return d;
}

bool NetworkRunner::startProgram(bool prepare, const std::string& defines, Program& out,
                                 std::string* error) {
  const std::string fragment =
      withDefines(prepare ? glsl::net_prepare_frag : glsl::net_layer_frag, defines);
  // Tells finishProgram() which of the two shaders' uniforms to look up.
  out.prepare = prepare;
  std::string log;
  if (!out.program.startBuild(glsl::gl_pass_vert, fragment.c_str(), &log)) {
    if (error) *error = "network layer shader: " + log;
    return false;
  }
  return true;
}

// Once linked: the locations the passes set, and what never changes.
void NetworkRunner::finishProgram(Program& out) {
  const GLuint id = out.program.id();
  gl::ScopedProgramBinding use(id);
  if (out.prepare) {
    out.picture = out.program.location("uPicture");
    out.pictureMax = out.program.location("uPictureMax");
    out.size = out.program.location("uSize");
    out.taps = out.program.location("uTaps");
    out.crop = out.program.location("uCrop");
    out.program.set(out.picture, 0);
  } else {
    out.aStored = out.program.location("uAStored");
    out.bStored = out.program.location("uBStored");
    out.outWidth = out.program.location("uOutWidth");
    out.pad = out.program.location("uPad");
    out.firstGroup = out.program.location("uFirstGroup");
    // The units are those drawPass() binds: 0 for a, 1 for its gate, 2 for b, 3 for its gate. A
    // program keeps its sampler values, so once is enough.
    out.program.set(out.program.location("uA"), 0);
    out.program.set(out.program.location("uAGate"), 1);
    out.program.set(out.program.location("uB"), 2);
    out.program.set(out.program.location("uBGate"), 3);
    const GLuint weights = glGetUniformBlockIndex(id, "Weights");
    const GLuint biases = glGetUniformBlockIndex(id, "Biases");
    // A block that the linked variant does not use has no index, and passing GL_INVALID_INDEX on
    // would raise a GL error.
    if (weights != GL_INVALID_INDEX) glUniformBlockBinding(id, weights, kWeightsBinding);
    if (biases != GL_INVALID_INDEX) glUniformBlockBinding(id, biases, kBiasesBinding);
  }
}

// Every program is started before the first is waited for, which lets a driver compile them side
// by side. The final continueInit() has no limit on programs and does the uniform setup.
bool NetworkRunner::init(const Graph& graph, std::string* error, RunnerOptions options) {
  if (!startInit(graph, error, options)) return false;
  for (Program& p : programs_) {
    std::string log;
    if (!p.program.finishBuild(&log)) {
      if (error) *error = "network layer shader: " + log;
      release();
      return false;
    }
  }
  return continueInit(error) == InitProgress::Done;
}

NetworkRunner::InitProgress NetworkRunner::continueInit(std::string* error, int maxPrograms) {
  // Empty before startInit(), after release() or a failed start, and for a plan without passes;
  // each case gives Failed.
  if (programs_.empty()) {
    if (error) *error = "the network runner was not started";
    return InitProgress::Failed;
  }
  // `finished` counts this call's programs, while programsFinished_ carries over between calls.
  // With 10 programs and maxPrograms 4, the calls finish 4, 4 and 2, and the third returns Done. A
  // call after that returns Done again.
  for (int finished = 0; programsFinished_ < programs_.size(); ++finished) {
    if (maxPrograms >= 0 && finished >= maxPrograms) return InitProgress::Building;
    Program& p = programs_[programsFinished_];
    std::string log;
    // False means not yet, not failure: a failed build comes through as finished but not ready.
    // Programs are taken strictly in order, so one still compiling holds back those after it.
    if (!p.program.buildFinished(&log)) return InitProgress::Building;
    if (!p.program.ready()) {
      if (error) *error = "network layer shader: " + log;
      release();
      return InitProgress::Failed;
    }
    finishProgram(p);
    ++programsFinished_;
  }
  return InitProgress::Done;
}

bool NetworkRunner::startInit(const Graph& graph, std::string* error, RunnerOptions options) {
  // The old network goes first, so it is lost even if the new one cannot be made.
  release();
  GLint alignment = 16;
  glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
  GLint blockBytes = 0;
  glGetIntegerv(GL_MAX_UNIFORM_BLOCK_SIZE, &blockBytes);
  PlanLimits limits;
  // Bytes to vec4s, rounded up: an alignment of 256 gives 16, and one of 4 gives 1. The planner
  // needs it because draw offsets are bound directly as uniform buffer offsets.
  limits.alignVec4s = std::max(1, (alignment + 15) / 16);
  // A 16 KiB block gives 1024 vec4s and 64 KiB or more gives 4096. A query that leaves 0 falls
  // back to 1024.
  limits.weightVec4sPerDraw = std::clamp(blockBytes / 16, kMinWeightVec4s, kMaxWeightVec4s);
  limits.biasVec4sPerDraw = kBiasVec4s;
  std::string why;
  Plan plan = planGraph(graph, limits, &why, options.outputs);
  // Success is judged by the empty message, not by the contents of the plan.
  if (!why.empty()) {
    if (error) *error = why;
    return false;
  }

  // Made before the programs because halfWritesTruncate() draws with it, and its answer goes into
  // their defines.
  gl::Quad quad;
  if (!quad.init()) {
    if (error) *error = "cannot make the network's quad";
    return false;
  }
  // What every variant shares: how half floats are written, the weight blocks' sizes.
  const std::string shared =
      (halfWritesTruncate(quad) ? "#define HALF_WRITES_TRUNCATE 1\n" : "") +
      ("#define WEIGHT_VEC4S " + std::to_string(limits.weightVec4sPerDraw) + "\n#define BIAS_VEC4S " +
       std::to_string(limits.biasVec4sPerDraw) + "\n");

  std::map<std::string, int> variants;
  std::vector<Program> programs;
  std::vector<int> programOfPass;
  for (const Pass& pass : plan.passes) {
    std::string defines = layerDefines(pass);
    if (options.readFloor && pass.kind != LayerKind::Prepare) defines += "#define READ_FLOOR 1\n";
    defines += shared;
    // Stores positions rather than pointers, because `programs` may move its elements as it grows.
    auto found = variants.find(defines);
    if (found == variants.end()) {
      programs.emplace_back();
      if (!startProgram(pass.kind == LayerKind::Prepare, defines, programs.back(), error))
        return false;
      found = variants.emplace(defines, static_cast<int>(programs.size()) - 1).first;
    }
    // Runs parallel to plan.passes: entry i is the program of pass i.
    programOfPass.push_back(found->second);
  }

  // One texture per slot, not per tensor: tensors whose lifetimes do not overlap share one.
  std::vector<gl::RenderTarget> slots(plan.slots.size());
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i].create(plan.slots[i].width, plan.slots[i].height, GL_RGBA16F)) {
      if (error) *error = "cannot make a network texture";
      return false;
    }
  }
  // Used only by the Prepare pass, which filters the picture; layer passes read with the textures'
  // own sampling state.
  gl::GlSampler sampler(gl::genSampler());
  if (!sampler) {
    if (error) *error = "cannot make the network's sampler";
    return false;
  }
  glSamplerParameteri(sampler.get(), GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glSamplerParameteri(sampler.get(), GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glSamplerParameteri(sampler.get(), GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(sampler.get(), GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

  // drawPass() binds whole blocks even for a draw with fewer weights, so a range starting near the
  // end of the data reaches past it. One weight block of padding covers that, and covers the bias
  // block too: 256 vec4s against at least 1024.
  const std::size_t padding = static_cast<std::size_t>(limits.weightVec4sPerDraw);
  if (!acquireWeights(weights_, plan.weights, padding)) {
    if (error) *error = "cannot make the network's weight buffer";
    return false;
  }
  // Nothing below can fail. programsFinished_ is still 0 from release(), so ready() stays false
  // until continueInit() has gone through the programs.
  plan_ = std::move(plan);
  weightBlockBytes_ = static_cast<GLsizeiptr>(limits.weightVec4sPerDraw) * 16;
  biasBlockBytes_ = static_cast<GLsizeiptr>(limits.biasVec4sPerDraw) * 16;
  programs_ = std::move(programs);
  programOfPass_ = std::move(programOfPass);
  slots_ = std::move(slots);
  quad_ = std::move(quad);
  linearSampler_ = std::move(sampler);
  return true;
}

// Runs from the destructor, from startInit() and after a failed build, so it has to cope with a
// runner in any state. The context that owns the objects must be current.
void NetworkRunner::release() {
  programs_.clear();
  programsFinished_ = 0;
  programOfPass_.clear();
  slots_.clear();
  quad_.release();
  linearSampler_.reset();
  releaseWeights(weights_);
  plan_ = Plan{};
}

int NetworkRunner::drawCount() const {
  int draws = 0;
  // A pass with no draw entries counts as one, since Prepare draws once without looking at them.
  for (const Pass& pass : plan_.passes) draws += std::max<int>(1, static_cast<int>(pass.draws.size()));
  return draws;
}

// Counts tensor pixels, not texels of the tiled texture. A 3 x 3 Conv from 16 to 32 channels at 64
// x 64 makes 4096 * 32 * 16 * 9 = 18,874,368. Kinds without weights add nothing.
double NetworkRunner::multiplyAdds() const {
  double total = 0.0;
  for (const Pass& pass : plan_.passes) {
    const StoredTensor& out = plan_.tensors[static_cast<std::size_t>(pass.output)];
    const double pixels = double(out.width) * double(out.height);
    const double k2 = double(pass.kernel) * double(pass.kernel);
    const double in = pass.a.tensor >= 0 ? plan_.tensors[static_cast<std::size_t>(pass.a.tensor)].channels : 0;
    if (pass.kind == LayerKind::Conv) total += pixels * out.channels * in * k2;
    if (pass.kind == LayerKind::Depthwise) total += pixels * out.channels * k2;
    // No k2 here: the 2 x 2 kernels do not overlap at stride 2, so each output pixel takes one
    // weight per input channel.
    if (pass.kind == LayerKind::Transpose2x2) total += pixels * out.channels * in;
  }
  return total;
}

// `i` counts the outputs asked for, not the graph's own; plan_.outputs maps it to a stored tensor.
// The pointer leads into plan_ and dies with release() or the next startInit().
const StoredTensor* NetworkRunner::outputTensor(int i) const {
  if (!ready() || i < 0 || i >= static_cast<int>(plan_.outputs.size())) return nullptr;
  return &plan_.tensors[static_cast<std::size_t>(plan_.outputs[static_cast<std::size_t>(i)])];
}

GLuint NetworkRunner::output(int i) const {
  const StoredTensor* t = outputTensor(i);
  return t ? slots_[static_cast<std::size_t>(t->slot)].texture() : 0;
}

int NetworkRunner::outputWidth(int i) const {
  const StoredTensor* t = outputTensor(i);
  // The width of all tiles together: 6 channels at width 64 make 2 tiles, so 128 texels.
  return t ? t->textureWidth() : 0;
}

int NetworkRunner::outputHeight(int i) const {
  const StoredTensor* t = outputTensor(i);
  return t ? t->height : 0;
}

void NetworkRunner::drawPass(const Pass& pass, const gl::FrameInput& picture, const CropRect& crop) {
  // The pass's index comes from its address, so `pass` must be an element of plan_.passes itself;
  // a copy would give a meaningless index.
  const Program& p = programs_[static_cast<std::size_t>(programOfPass_[static_cast<std::size_t>(&pass - plan_.passes.data())])];
  const StoredTensor& out = plan_.tensors[static_cast<std::size_t>(pass.output)];
  const gl::RenderTarget& target = slots_[static_cast<std::size_t>(out.slot)];
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
  glUseProgram(p.program.id());

  if (pass.kind == LayerKind::Prepare) {
    const float cropWidth = std::max(crop.width, 1.f), cropHeight = std::max(crop.height, 1.f);
    // The stronger shrink of the two axes sets the taps. A 1920 x 1080 crop into 256 x 256 has
    // scales 7.5 and about 4.2, and ceil(7.5 / 2) gives 4. Enlarging gives 1, and beyond a scale
    // of 16 the count stays at 8.
    const float scale = std::max(cropWidth / float(out.width), cropHeight / float(out.height));
    const int taps = std::clamp(static_cast<int>(std::ceil(scale / 2.f)), 1, 8);
    // As fractions of the picture: the whole picture is exactly (0, 0, 1, 1).
    const float w = float(picture.width), h = float(picture.height);
    p.program.set(p.crop, crop.x / w, crop.y / h, cropWidth / w, cropHeight / h);
    p.program.set(p.pictureMax, picture.maxU(), picture.maxV());
    p.program.set(p.size, out.width, out.height);
    p.program.set(p.taps, taps);
    bindTexture(0, picture.texture);
    // A bound sampler overrides the texture's own filtering and wrapping, so the picture's
    // settings are neither used nor changed. It ends with this pass, before layer passes read unit
    // 0.
    gl::ScopedSamplerBinding linear(0, linearSampler_.get());
    glViewport(0, 0, out.width, out.height);
    quad_.draw();
    return;
  }

  auto storedOf = [this](int t) -> const StoredTensor& { return plan_.tensors[static_cast<std::size_t>(t)]; };
  auto textureOf = [this, &storedOf](int t) {
    // An absent gate (-1) gives texture 0, which clears the unit instead of leaving an earlier
    // pass's texture there.
    return t < 0 ? 0u : slots_[static_cast<std::size_t>(storedOf(t).slot)].texture();
  };
  const StoredTensor& a = storedOf(pass.a.tensor);
  p.program.set(p.aStored, a.width, a.height, a.groups());
  bindTexture(0, textureOf(pass.a.tensor));
  bindTexture(1, textureOf(pass.a.gate));
  if (pass.hasB) {
    const StoredTensor& b = storedOf(pass.b.tensor);
    p.program.set(p.bStored, b.width, b.height, b.groups());
    bindTexture(2, textureOf(pass.b.tensor));
    bindTexture(3, textureOf(pass.b.gate));
  }
  p.program.set(p.outWidth, out.width);
  p.program.set(p.pad, pass.padX, pass.padY);
  const GLuint buffer = weightBuffer(weights_);
  for (const Draw& draw : pass.draws) {
    p.program.set(p.firstGroup, draw.firstGroup);
    // Draws without weights leave both block bindings alone. Otherwise offsets in vec4s become
    // bytes (times 16), and the size is the full block the shader was compiled for, not
    // weightCount.
    if (draw.weightCount > 0) {
      glBindBufferRange(GL_UNIFORM_BUFFER, kWeightsBinding, buffer,
                        static_cast<GLintptr>(draw.weightOffset * 16), weightBlockBytes_);
      glBindBufferRange(GL_UNIFORM_BUFFER, kBiasesBinding, buffer,
                        static_cast<GLintptr>(draw.biasOffset * 16), biasBlockBytes_);
    }
    // Limits drawing to the tiles of this range: groups 8 to 12 at width 64 cover x from 512 to
    // 768. The pass's other draws fill the remaining tiles of the same target.
    glViewport(draw.firstGroup * out.width, 0, (draw.endGroup - draw.firstGroup) * out.width,
               out.height);
    quad_.draw();
  }
}

GLuint NetworkRunner::run(const gl::FrameInput& picture) {
  // Gives exactly (0, 0, 1, 1) once drawPass() divides by the picture's size.
  return run(picture, CropRect{0.f, 0.f, float(picture.width), float(picture.height)});
}

GLuint NetworkRunner::run(const gl::FrameInput& picture, const CropRect& crop) {
  // Returns before any GL state is touched; the size check also keeps drawPass() from dividing by
  // zero.
  if (!ready() || picture.texture == 0 || picture.width == 0 || picture.height == 0) return 0;
  {
    // The values given to these two scopes are placeholders: drawPass() sets the frame buffer and
    // viewport itself. What matters is that they and the uniform ranges are restored at the
    // closing brace.
    gl::ScopedFramebufferBinding fbo(0);
    gl::ScopedViewport viewport(0, 0, 1, 1);
    ScopedUniformRange weightsBinding(kWeightsBinding);
    ScopedUniformRange biasesBinding(kBiasesBinding);
    for (const Pass& pass : plan_.passes) drawPass(pass, picture, crop);
    for (GLuint unit = 0; unit < 4; ++unit) bindTexture(unit, 0);
    glActiveTexture(GL_TEXTURE0);
    glUseProgram(0);
  }
  return output();
}

}  // namespace zv::net
