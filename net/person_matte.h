#pragma once
// Finds the person in a picture with the built-in segmentation network and
// turns the probability into a matte: shaped in space and time at the
// network's size, then applied to the picture at the picture's size.
// Everything is made in init(); a frame compiles nothing.
#include <optional>
#include <string>

#include "gl/frame_input.h"
#include "gl/quad.h"
#include "gl/render_target.h"
#include "gl/shader_program.h"
#include "net/runner.h"

namespace zv::net {

// The built-in model, read and checked once per process; null (with the
// reason in `error`) when it cannot be used.
const Graph* builtInPersonGraph(std::string* error = nullptr);

// How the network's probability p becomes the matte. The defaults leave it as
// the network gives it.
struct MatteShape {
  // The matte is 0.5 at p = threshold and climbs from 0 to 1 over `softness`
  // of probability: with 0.5 and 1 it is p itself; near 0 it is a hard cut.
  float threshold = 0.5f;
  float softness = 1.f;
  // Pixels of the picture to widen (> 0) or narrow (< 0) the matte by.
  float grow = 0.f;
  // 0..1: how much of the previous frame's matte a still edge keeps.
  float smoothing = 0.f;

  static constexpr float kMinSoftness = 1.f / 255.f;
  static constexpr float kMaxKeep = 0.9f;  // history share at smoothing 1
  // (a, b) of m = clamp(p * a + b, 0, 1); exactly (1, 0) for the defaults.
  void linear(float* a, float* b) const;
  // Whether the network's output needs the refining pass (grow or smoothing).
  bool refines() const { return grow != 0.f || smoothing > 0.f; }
};

enum class MatteView { CutOut = 0, Matte = 1, KeepPicture = 2 };

class PersonMatte {
 public:
  PersonMatte() = default;
  ~PersonMatte() { release(); }
  PersonMatte(const PersonMatte&) = delete;
  PersonMatte& operator=(const PersonMatte&) = delete;

  bool init(std::string* error = nullptr);
  void release();
  bool ready() const { return runner_.ready() && view_.ready() && refine_.ready(); }

  // Runs the network on the picture and refines its probability for `shape`
  // (grow, smoothing). False when not ready or a target cannot be had.
  bool find(const gl::FrameInput& picture, const MatteShape& shape);
  // The same for a probability found elsewhere (r, row 0 at the picture's
  // top, `width` x `height` texels), instead of this matte's own network.
  bool shapeFound(const gl::FrameInput& picture, const MatteShape& shape, GLuint probability,
                  int width, int height);
  // Draws `view` of the last find() for `picture` into the bound frame buffer,
  // over the current viewport. The shape's threshold and softness apply here.
  void draw(const gl::FrameInput& picture, MatteView view, const MatteShape& shape) const;

  // The picture cut out by the unshaped matte, in the matte's own target of
  // the picture's size (not a pooled one: the frame's pooled targets of that
  // size are drawn while this one is read); lasts until the next call.
  // Nothing when not ready or a target cannot be had.
  std::optional<gl::FrameInput> cutOut(const gl::FrameInput& picture);

  // The last run's network output (probability in r; row 0 at the top).
  GLuint probability() const { return runner_.output(); }
  // The probability draw() reads: the refined one when the shape asked for it.
  GLuint matte() const { return matte_; }
  // Whether the next refining pass starts without a previous frame.
  bool hasHistory() const { return historyValid_; }
  const NetworkRunner& runner() const { return runner_; }

 private:
  bool refine(const MatteShape& shape, const gl::FrameInput& picture, GLuint probability);

  NetworkRunner runner_;
  gl::ShaderProgram view_;
  gl::ShaderProgram refine_;
  gl::Quad quad_;
  gl::RenderTarget target_;
  // Refined probability of this frame and the last, swapped every refining frame.
  gl::RenderTarget refined_[2];
  int current_ = 0;
  bool historyValid_ = false;
  GLuint matte_ = 0;
};

}  // namespace zv::net
