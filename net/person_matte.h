#pragma once
// Finds the person in a picture with the built-in segmentation network and
// cuts them out: the picture times the person probability, premultiplied,
// at the picture's size. Everything is made in init(); a frame compiles nothing.
#include <optional>
#include <string>

#include "gl/frame_input.h"
#include "gl/quad.h"
#include "gl/shader_program.h"
#include "gl/render_target.h"
#include "net/runner.h"

namespace zv::net {

// The built-in model, read and checked once per process; null (with the
// reason in `error`) when it cannot be used.
const Graph* builtInPersonGraph(std::string* error = nullptr);

class PersonMatte {
 public:
  PersonMatte() = default;
  ~PersonMatte() { release(); }
  PersonMatte(const PersonMatte&) = delete;
  PersonMatte& operator=(const PersonMatte&) = delete;

  bool init(std::string* error = nullptr);
  void release();
  bool ready() const { return runner_.ready() && cutout_.ready(); }

  // Runs the network on the picture and draws the cut-out into the matte's
  // own target of the picture's size (not a pooled one: the frame's pooled
  // targets of that size are drawn while this one is read); the result is a frame input that lasts until
  // the next call. Nothing when not ready or a target cannot be had. Bindings,
  // viewport and program are handed back as found.
  std::optional<gl::FrameInput> cutOut(const gl::FrameInput& picture);

  // The last run's probability texture (r; row 0 at the top) and its size.
  GLuint probability() const { return runner_.output(); }
  const NetworkRunner& runner() const { return runner_; }

 private:
  NetworkRunner runner_;
  gl::ShaderProgram cutout_;
  gl::Quad quad_;
  gl::RenderTarget target_;
};

}  // namespace zv::net
