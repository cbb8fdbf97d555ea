#pragma once
// Runs a planned network in fragment passes on the current GL context: the
// picture (or a rectangle of it) in, the output tensors as textures out, no
// read-back. Programs, textures and frame buffers are made in init(), none in
// run(): call init() when a frame first needs the network, not before (its
// programs are loaded from the process's program cache when this process has
// built them before). The weights are shared with every other runner of the
// same model on the context.
//
//   NetworkRunner r;
//   RunnerOptions o;
//   o.outputs = {kPoseLandmarks, kPosePresence, kPoseMask};  // the rest is not drawn
//   r.init(graph, &error, o);
//   r.run(picture, CropRect{x, y, side, side});
//   r.output(2), r.outputWidth(2), r.outputHeight(2)  // the mask's texture
//
// Each output is a texture of RGBA16F tiles as plan.h lays them out: channels
// 4c..4c+3 in tile c, tiles of the tensor's width side by side, texel row 0 the
// tensor's row 0 (the top of the crop). A vector output (1x195, 1x1) is one row
// of (C + 3) / 4 texels, channel c in texel c / 4, component c % 4: the 195
// landmark values are 49 texels.
#include <string>
#include <vector>

#include "gl/frame_input.h"
#include "gl/quad.h"
#include "gl/render_target.h"
#include "gl/shader_program.h"
#include "net/plan.h"
#include "net/shared_weights.h"

namespace zv::net {

struct RunnerOptions {
  // Draw the read floor instead of the network: every pass reads what it
  // reads, with no weights (for measuring what the arithmetic costs).
  bool readFloor = false;
  // The outputs to compute, as positions in the graph's outputList() (see
  // Graph::outputPosition for a name's), in the order output(i) gives them.
  // Empty: all of them, in the graph's order. Passes that only the others
  // need are neither made nor drawn.
  std::vector<int> outputs;
};

// The part of the picture fed to the network, in the picture's pixels with
// the origin at its top-left corner and y going down (x, y: the rectangle's
// top-left corner). It is stretched over the input tensor, so the tensor's row
// 0 is the rectangle's top edge. It may reach past the picture's edges: what
// lies outside the picture reads as zero (black, transparent), as a crop
// padded with zeros does. Widths and heights below one pixel are taken as one.
struct CropRect {
  float x = 0.f;
  float y = 0.f;
  float width = 0.f;
  float height = 0.f;
};

class NetworkRunner {
 public:
  NetworkRunner() = default;
  ~NetworkRunner() { release(); }
  NetworkRunner(const NetworkRunner&) = delete;
  NetworkRunner& operator=(const NetworkRunner&) = delete;

  // Plans the graph and makes everything run() needs, waiting for its
  // programs. On failure keeps nothing and says why in `error`.
  bool init(const Graph& graph, std::string* error = nullptr, RunnerOptions options = {});

  // The same in steps, for a caller whose frames should not wait for the
  // programs: startInit() plans, makes the textures and buffers and hands
  // every program to the driver; each continueInit() then sees up to
  // `maxPrograms` of them through (all when negative), in order, asking
  // without waiting where the driver compiles in parallel and waiting for each
  // elsewhere (a program this process built before is loaded, not compiled).
  // run() gives 0 until continueInit() has said Done. On failure either keeps
  // nothing and says why in `error`.
  enum class InitProgress { Building, Done, Failed };
  bool startInit(const Graph& graph, std::string* error = nullptr, RunnerOptions options = {});
  InitProgress continueInit(std::string* error = nullptr, int maxPrograms = -1);

  void release();
  bool ready() const { return !programs_.empty() && programsFinished_ == programs_.size(); }

  // Runs every pass on the whole picture (stretched to the input tensor,
  // premultiplied colour taken as it is). Returns the texture holding the
  // first output, valid until the next run; 0 when not ready. Bindings,
  // viewport and program are handed back as they were found.
  GLuint run(const gl::FrameInput& picture);
  // The same on the rectangle `crop` of the picture.
  GLuint run(const gl::FrameInput& picture, const CropRect& crop);

  // Output i's texture (tiles as above), its size in texels; 0 when not ready
  // or i is not an output asked for. Without i: the first.
  int outputCount() const { return ready() ? static_cast<int>(plan_.outputs.size()) : 0; }
  GLuint output(int i = 0) const;
  int outputWidth(int i = 0) const;
  int outputHeight(int i = 0) const;
  const Plan& plan() const { return plan_; }
  int programCount() const { return static_cast<int>(programs_.size()); }
  // Draw calls of one run, and the multiply-adds its passes make.
  int drawCount() const;
  double multiplyAdds() const;

 private:
  struct Program {
    gl::ShaderProgram program;
    bool prepare = false;
    GLint aStored = -1, bStored = -1, outWidth = -1, pad = -1, firstGroup = -1;
    GLint picture = -1, pictureMax = -1, size = -1, taps = -1, crop = -1;
  };
  bool startProgram(bool prepare, const std::string& defines, Program& out, std::string* error);
  void finishProgram(Program& out);
  void drawPass(const Pass& pass, const gl::FrameInput& picture, const CropRect& crop);
  const StoredTensor* outputTensor(int i) const;

  Plan plan_;
  std::vector<Program> programs_;
  std::size_t programsFinished_ = 0;  // programs_[0 .. programsFinished_) are ready
  std::vector<int> programOfPass_;
  std::vector<gl::RenderTarget> slots_;
  gl::Quad quad_;
  gl::GlSampler linearSampler_;
  WeightHandle weights_ = nullptr;
  GLsizeiptr weightBlockBytes_ = 0;  // the ranges bound for the layer shader's blocks
  GLsizeiptr biasBlockBytes_ = 0;
};

// The defines that select the layer shader's variant for a pass.
std::string layerDefines(const Pass& pass);

}  // namespace zv::net
