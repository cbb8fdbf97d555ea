#pragma once
// Turns the probability of person a finder gives into a matte: kept to the
// people found, made solid, and shaped in space and time at the
// probability's size, then applied to the picture at the picture's size.
// Everything is made in init(); a frame compiles nothing.
#include <optional>
#include <string>

#include "gl/frame_input.h"
#include "gl/quad.h"
#include "gl/render_target.h"
#include "gl/shader_program.h"
#include "net/graph.h"
#include "net/matte_cleanup.h"

namespace zv::net {

// The built-in model, read and checked once per process; null (with the
// reason in `error`) when it cannot be used.
const Graph* builtInPersonGraph(std::string* error = nullptr);

// How the network's probability p becomes the matte m.
struct MatteShape {
  // Threshold and Softness move and widen the edge, never the confident
  // parts: m is 0 up to `low`, 0.5 at p = threshold, 1 from `high` on, and a
  // straight line between those points, with
  //   low  = T - S (T - kSureNot),  high = T + S (kSure - T),
  // T the threshold kept within [kMinThreshold, kMaxThreshold] and S the
  // softness within [0, 1]. So p <= kSureNot always gives 0 and p >= kSure
  // always 1; Softness 0 is a hard cut at T (0 below T, 1 from T on); the
  // defaults give m = (p - kSureNot) / (kSure - kSureNot).
  float threshold = 0.5f;
  float softness = 1.f;
  // Pixels of the picture to widen (> 0) or narrow (< 0) the matte by.
  float grow = 0.f;
  // 0..1: how much of the previous frame's matte a still edge keeps.
  float smoothing = 0.f;

  static constexpr float kSureNot = 0.02f;
  static constexpr float kSure = 0.98f;
  static constexpr float kMinThreshold = 0.03f;
  static constexpr float kMaxThreshold = 0.97f;
  static constexpr float kMaxKeep = 0.9f;  // history share at smoothing 1

  struct Edge {
    float low, middle, high;  // the probabilities where m is 0, 0.5 and 1
  };
  Edge edge() const;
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
  bool ready() const {
    return seeds_.ready() && cleanup_.ready() && view_.ready() && refine_.ready();
  }

  // Keeps `probability` (r, row 0 at the picture's top, `width` x `height`
  // texels) to the people where it is sure of them, `seeds` (r > 0.5; 0 to
  // take the seeds from the probability alone), makes them solid
  // (MatteCleanup), and refines that for `shape` (grow, smoothing). False
  // when not ready or a target cannot be had.
  bool find(const gl::FrameInput& picture, const MatteShape& shape, GLuint probability,
            GLuint seeds, int width, int height);
  // Draws `view` of the last find() for `picture` into the bound frame buffer,
  // over the current viewport. The shape's threshold and softness apply here.
  void draw(const gl::FrameInput& picture, MatteView view, const MatteShape& shape) const;
  // The same for any probability texture (r, row 0 at the top).
  void drawProbability(GLuint probability, const gl::FrameInput& picture, MatteView view,
                       const MatteShape& shape) const;

  // The picture cut out by the unshaped matte of people found as find()
  // takes them, in the matte's own target of the picture's size (not a
  // pooled one: the frame's pooled targets of that size are drawn while this
  // one is read); lasts until the next call. Nothing when not ready or a
  // target cannot be had.
  std::optional<gl::FrameInput> cutOut(const gl::FrameInput& picture, GLuint probability,
                                       GLuint seeds, int width, int height);

  // The last run's probability after the clean-up.
  GLuint cleaned() const { return cleaned_; }
  // The probability draw() reads: the cleaned one, refined when the shape asked for it.
  GLuint matte() const { return matte_; }
  // Whether the next refining pass starts without a previous frame.
  bool hasHistory() const { return historyValid_; }

 private:
  bool refine(const MatteShape& shape, const gl::FrameInput& picture);

  PersonSeeds seeds_;
  MatteCleanup cleanup_;
  gl::ShaderProgram view_;
  gl::ShaderProgram refine_;
  gl::Quad quad_;
  gl::RenderTarget target_;
  // Refined probability of this frame and the last, swapped every refining frame.
  gl::RenderTarget refined_[2];
  int current_ = 0;
  bool historyValid_ = false;
  GLuint cleaned_ = 0;
  GLuint matte_ = 0;
};

}  // namespace zv::net
