/*
 * Cleans up a probability texture, optionally reshapes it over space and time, and draws a picture
 * through the resulting matte. A frame goes through find(), which leaves its result in matte_, and
 * then draw(), which reads it; cutOut() runs both with the default shape and renders into its own
 * target. The two refined_ targets take turns as output and history, and historyValid_ says
 * whether the older one may be blended in. init() must succeed first, with the GL context current.
 */
#include "net/person_matte.h"

#include <cmath>

#include "gl/scoped_bindings.h"
#include "zv_glsl.h"

namespace zv::net {
namespace {

// init() stores these numbers in the programs' samplers and the draws bind textures to the same
// units, so both sides must change together.
constexpr GLuint kPictureUnit = 0;
constexpr GLuint kPersonUnit = 1;
constexpr GLuint kHistoryUnit = 2;

}  // namespace

const Graph* builtInPersonGraph(std::string* error) {
  return builtInGraph(BuiltInModel::LandscapePerson, error);
}

MatteShape::Edge MatteShape::edge() const {
  const float t = std::fmin(std::fmax(threshold, kMinThreshold), kMaxThreshold);
  const float s = std::fmin(std::fmax(softness, 0.f), 1.f);
  // Kept within [kSureNot, kSure] so that rounding cannot move the ends.
  return Edge{std::fmax(t - s * (t - kSureNot), kSureNot), t,
              std::fmin(t + s * (kSure - t), kSure)};
}

bool PersonMatte::init(std::string* error) {
  release();
  // Sized for the landscape network's output; find() resizes for others.
  const int w = kPersonInputWidth, h = kPersonInputHeight;
  if (!seeds_.init(w, h, error) || !cleanup_.init(w, h, error)) {
    release();
    return false;
  }
  std::string log;
  const bool built = quad_.init() &&
                     view_.build(glsl::gl_pass_vert, glsl::net_matte_view_frag, &log) &&
                     refine_.build(glsl::gl_pass_vert, glsl::net_matte_refine_frag, &log);
  if (!built) {
    if (error) *error = "person matte shader: " + log;
    release();
    return false;
  }
  if (!refined_[0].create(w, h, GL_RGBA32F) || !refined_[1].create(w, h, GL_RGBA32F)) {
    if (error) *error = "person matte: no target for the refined matte";
    release();
    return false;
  }
  {
    // Sampler units are stored in the program object, so setting them once here holds for later
    // draws.
    gl::ScopedProgramBinding bind(view_.id());
    view_.setInt("uPicture", kPictureUnit);
    view_.setInt("uPerson", kPersonUnit);
  }
  {
    gl::ScopedProgramBinding bind(refine_.id());
    refine_.setInt("uPerson", kPersonUnit);
    refine_.setInt("uHistory", kHistoryUnit);
  }
  return true;
}

void PersonMatte::release() {
  seeds_.release();
  cleanup_.release();
  view_.release();
  refine_.release();
  quad_.release();
  target_.release();
  for (gl::RenderTarget& t : refined_) t.release();
  historyValid_ = false;
  cleaned_ = 0;
  matte_ = 0;
}

bool PersonMatte::find(const gl::FrameInput& picture, const MatteShape& shape,
                       GLuint probability, GLuint seeds, int width, int height) {
  // Cleared before anything can fail, so that draw() after a failed find() draws nothing instead
  // of the previous matte.
  cleaned_ = matte_ = 0;
  if (!ready() || probability == 0) return false;
  if (refined_[0].width() != width || refined_[0].height() != height) {
    for (gl::RenderTarget& t : refined_) {
      t.release();
      if (!t.create(width, height, GL_RGBA32F)) return false;
    }
    historyValid_ = false;
  }
  if (!cleanup_.resize(width, height)) return false;
  // A finder that gives no seeds of its own (the whole frame's) has them
  // found here, at its probability's size.
  if (seeds == 0) seeds = seeds_.resize(width, height) ? seeds_.find(probability) : 0;
  if (seeds == 0) return false;
  cleaned_ = cleanup_.run(probability, seeds);
  if (cleaned_ == 0) return false;
  if (!shape.refines()) {
    historyValid_ = false;  // a later refining frame must not blend in an old matte
    matte_ = cleaned_;
    return true;
  }
  return refine(shape, picture);
}

bool PersonMatte::refine(const MatteShape& shape, const gl::FrameInput& picture) {
  const gl::RenderTarget& history = refined_[current_];
  const gl::RenderTarget& out = refined_[1 - current_];
  // Without a valid history the share is 0 whatever the smoothing; with one, smoothing 0.5 keeps
  // 0.9 * 0.5 = 0.45 of it.
  const float keep =
      historyValid_ ? MatteShape::kMaxKeep * std::fmin(std::fmax(shape.smoothing, 0.f), 1.f) : 0.f;
  {
    gl::ScopedDrawTarget draw(out);
    gl::ScopedProgramBinding program(refine_.id());
    gl::ScopedTextureBinding personBinding(kPersonUnit, cleaned_);
    gl::ScopedTextureBinding historyBinding(kHistoryUnit, history.texture());
    // grow is in picture pixels, but the shader gets a fraction of each axis: 8 pixels on a
    // 1920x1080 picture become 8/1920 across and 8/1080 down, whatever the matte's size.
    const float distance = std::fabs(shape.grow);
    refine_.setVec2("uGrow", distance / static_cast<float>(picture.width),
                    distance / static_cast<float>(picture.height));
    refine_.setFloat("uGrowSign", shape.grow > 0.f ? 1.f : (shape.grow < 0.f ? -1.f : 0.f));
    refine_.setFloat("uKeep", keep);
    quad_.draw();
  }
  current_ = 1 - current_;
  // A frame refined only for grow does not count as history, so smoothing switched on later starts
  // afresh.
  historyValid_ = shape.smoothing > 0.f;
  matte_ = out.texture();
  return true;
}

void PersonMatte::draw(const gl::FrameInput& picture, MatteView view,
                       const MatteShape& shape) const {
  drawProbability(matte_, picture, view, shape);
}

void PersonMatte::drawProbability(GLuint probability, const gl::FrameInput& picture,
                                  MatteView view, const MatteShape& shape) const {
  if (probability == 0 || !view_.ready()) return;
  // The viewport's origin and size relate fragments to the picture: 1920 pixels over a 960 wide
  // viewport give a scale of 2.
  GLint viewport[4] = {0, 0, 1, 1};
  glGetIntegerv(GL_VIEWPORT, viewport);
  const MatteShape::Edge edge = shape.edge();
  gl::ScopedProgramBinding program(view_.id());
  gl::ScopedTextureBinding pictureBinding(kPictureUnit, picture.texture);
  gl::ScopedTextureBinding personBinding(kPersonUnit, probability);
  view_.setVec2("uOrigin", static_cast<float>(viewport[0]), static_cast<float>(viewport[1]));
  view_.setVec2("uPictureScale", static_cast<float>(picture.width) / static_cast<float>(viewport[2]),
                static_cast<float>(picture.height) / static_cast<float>(viewport[3]));
  view_.setVec3("uEdge", edge.low, edge.middle, edge.high);
  view_.setInt("uView", static_cast<int>(view));
  quad_.draw();
}

std::optional<gl::FrameInput> PersonMatte::cutOut(const gl::FrameInput& picture,
                                                  GLuint probability, GLuint seeds, int width,
                                                  int height) {
  if (!ready()) return std::nullopt;
  const int w = static_cast<int>(picture.width), h = static_cast<int>(picture.height);
  if (target_.width() != w || target_.height() != h) {
    target_.release();
    if (!target_.create(w, h, GL_RGBA8)) return std::nullopt;
  }
  // The default shape needs no refining, so find() drops the history: a smoothing find() on this
  // object after a cutOut() starts without a previous frame.
  const MatteShape unshaped;
  if (!find(picture, unshaped, probability, seeds, width, height)) return std::nullopt;
  {
    // draw() takes its scale from the current viewport, so it has to run inside this scope.
    gl::ScopedDrawTarget drawInto(target_);
    draw(picture, MatteView::CutOut, unshaped);
  }
  gl::FrameInput out;
  out.texture = target_.texture();
  out.width = out.hardwareWidth = static_cast<unsigned>(w);
  out.height = out.hardwareHeight = static_cast<unsigned>(h);
  return out;
}

}  // namespace zv::net
