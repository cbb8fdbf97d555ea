#pragma once
// Runs a planned network in fragment passes on the current GL context: the
// picture in, the output tensor as a texture out, no read-back. Programs,
// textures and frame buffers are made in init(), none in run(); the weights
// are shared with every other runner of the same model on the context.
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
};

class NetworkRunner {
 public:
  NetworkRunner() = default;
  ~NetworkRunner() { release(); }
  NetworkRunner(const NetworkRunner&) = delete;
  NetworkRunner& operator=(const NetworkRunner&) = delete;

  // Plans the graph and makes everything run() needs. On failure keeps
  // nothing and says why in `error`.
  bool init(const Graph& graph, std::string* error = nullptr, RunnerOptions options = {});
  void release();
  bool ready() const { return !programs_.empty(); }

  // Runs every pass on the picture (stretched to the input tensor, premultiplied
  // colour taken as it is). Returns the texture holding the output tensor, valid
  // until the next run; 0 when not ready. Bindings, viewport and program are
  // handed back as they were found.
  GLuint run(const gl::FrameInput& picture);

  // The output tensor's texture (tiles as in plan.h), its size in texels.
  GLuint output() const;
  int outputWidth() const;
  int outputHeight() const;
  const Plan& plan() const { return plan_; }
  int programCount() const { return static_cast<int>(programs_.size()); }
  // Draw calls of one run, and the multiply-adds its passes make.
  int drawCount() const;
  double multiplyAdds() const;

 private:
  struct Program {
    gl::ShaderProgram program;
    GLint aStored = -1, bStored = -1, outWidth = -1, pad = -1, firstGroup = -1;
    GLint picture = -1, pictureMax = -1, size = -1, taps = -1;
  };
  bool buildProgram(bool prepare, const std::string& defines, Program& out, std::string* error);
  void drawPass(const Pass& pass, const gl::FrameInput& picture);

  Plan plan_;
  std::vector<Program> programs_;
  std::vector<int> programOfPass_;
  std::vector<gl::RenderTarget> slots_;
  gl::Quad quad_;
  gl::GlSampler linearSampler_;
  WeightHandle weights_ = nullptr;
};

// The defines that select the layer shader's variant for a pass.
std::string layerDefines(const Pass& pass);

}  // namespace zv::net
