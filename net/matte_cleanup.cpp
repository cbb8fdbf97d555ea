/*
 * Draws full-target passes that find person seeds in a probability texture and then clean that
 * probability around them. PersonSeeds does its work in one pass; MatteCleanup first spreads the
 * seeds through linked texels, swapping two targets, then a last pass combines the spread mask
 * with the probability. In both classes init builds the programs and sets the uniforms that never
 * change, while resize makes the targets and sets the distances that depend on size. Until both
 * have succeeded, find and run return 0.
 */
#include "net/matte_cleanup.h"

#include <initializer_list>

#include "gl/scoped_bindings.h"
#include "zv_glsl.h"

namespace zv::net {
namespace {

constexpr GLuint kFirstUnit = 0;
constexpr GLuint kSecondUnit = 1;

bool createTargets(int width, int height, std::initializer_list<gl::RenderTarget*> targets,
                   GLenum format) {
  for (gl::RenderTarget* t : targets)
    if (!t->create(width, height, format)) return false;
  return true;
}

// The clean-up's distances are set for the landscape network's output (256
// texels wide); a larger matte covers the same picture with more texels.
int texelScale(int width, int height) {
  // Rounds up: 256 gives 1, 257 and 512 give 2, 640 gives 3.
  const int longer = width > height ? width : height;
  return longer > 256 ? (longer + 255) / 256 : 1;
}

}  // namespace

bool PersonSeeds::init(int width, int height, std::string* error) {
  release();
  std::string log;
  // Stops at the first failure, so the log stays empty when it is the quad that could not be made.
  if (!quad_.init() || !square_.build(glsl::gl_pass_vert, glsl::net_matte_seeds_frag, &log)) {
    if (error) *error = "person seeds shader: " + log;
    release();
    return false;
  }
  {
    // Setters act on the program in use, so it has to be bound here. The values stay with the
    // program, which is why find() sets none.
    gl::ScopedProgramBinding bind(square_.id());
    square_.setInt("uProbability", static_cast<int>(kFirstUnit));
    square_.setFloat("uLevel", kCoreLevel);
  }
  // Comes after the build, because resize() refuses to work without a linked program and writes
  // uRadius into it.
  if (!resize(width, height)) {
    if (error) *error = "person seeds: no target";
    release();
    return false;
  }
  return true;
}

bool PersonSeeds::resize(int width, int height) {
  if (!square_.ready()) return false;
  if (seeds_.exists() && seeds_.width() == width && seeds_.height() == height) return true;
  seeds_.release();
  if (!seeds_.create(width, height, GL_R8)) return false;
  gl::ScopedProgramBinding bind(square_.id());
  // At 256 x 144 the radius is 3, a square of 7 texels; at 512 across it is 6, a square of 13.
  square_.setInt("uRadius", kCoreRadius * texelScale(width, height));
  return true;
}

void PersonSeeds::release() {
  square_.release();
  quad_.release();
  seeds_.release();
}

GLuint PersonSeeds::find(GLuint probability) {
  if (!ready()) return 0;
  gl::ScopedDrawTarget draw(seeds_);
  gl::ScopedProgramBinding program(square_.id());
  gl::ScopedTextureBinding source(kFirstUnit, probability);
  quad_.draw();
  return seeds_.texture();
}

bool MatteCleanup::init(int width, int height, std::string* error) {
  release();
  std::string log;
  const bool built = quad_.init() &&
                     reach_.build(glsl::gl_pass_vert, glsl::net_matte_reach_frag, &log) &&
                     finish_.build(glsl::gl_pass_vert, glsl::net_matte_cleanup_frag, &log);
  if (!built) {
    if (error) *error = "matte clean-up shader: " + log;
    release();
    return false;
  }
  {
    gl::ScopedProgramBinding bind(reach_.id());
    reach_.setInt("uProbability", static_cast<int>(kFirstUnit));
    reach_.setInt("uReached", static_cast<int>(kSecondUnit));
    reach_.setFloat("uLinkLevel", kLinkLevel);
  }
  {
    gl::ScopedProgramBinding bind(finish_.id());
    finish_.setInt("uProbability", static_cast<int>(kFirstUnit));
    finish_.setInt("uReached", static_cast<int>(kSecondUnit));
    finish_.setFloat("uOutlineLevel", kOutlineLevel);
  }
  if (!resize(width, height)) {
    if (error) *error = "matte clean-up: no target";
    release();
    return false;
  }
  return true;
}

bool MatteCleanup::resize(int width, int height) {
  if (!reach_.ready() || !finish_.ready()) return false;
  if (cleaned_.exists() && cleaned_.width() == width && cleaned_.height() == height) return true;
  // cleaned_ is released here and made last, and ready() looks at it, so a failure on a reached_
  // target leaves the object not ready and a later call with the same size tries again.
  for (gl::RenderTarget& t : reached_) t.release();
  cleaned_.release();
  // The spread mask only has to tell reached from not reached, so eight bits do; the cleaned
  // probability keeps finer steps in half floats.
  if (!createTargets(width, height, {&reached_[0], &reached_[1]}, GL_R8) ||
      !cleaned_.create(width, height, GL_RGBA16F))
    return false;
  // At 512 across the scale is 2: a span of 128, an enclosed reach of 12 and a pinhole reach of 2.
  const int scale = texelScale(width, height);
  {
    gl::ScopedProgramBinding bind(reach_.id());
    reach_.setInt("uSpan", kReachSpan * scale);
  }
  gl::ScopedProgramBinding bind(finish_.id());
  finish_.setInt("uEnclosedReach", kEnclosedReach * scale);
  finish_.setInt("uPinholeReach", kPinholeReach * scale);
  return true;
}

void MatteCleanup::release() {
  reach_.release();
  finish_.release();
  quad_.release();
  for (gl::RenderTarget& t : reached_) t.release();
  cleaned_.release();
}

// Both textures must have this object's size. The result belongs to cleaned_, so a resize() to
// another size or a release() ends it as well as the next run().
GLuint MatteCleanup::run(GLuint probability, GLuint seeds) {
  if (!ready()) return 0;
  GLuint reached = seeds;
  {
    gl::ScopedProgramBinding program(reach_.id());
    gl::ScopedTextureBinding probabilityBinding(kFirstUnit, probability);
    const GLint step = reach_.location("uStep");
    // Pass 0 reads the seeds and writes reached_[0], pass 1 reads that and writes reached_[1], and
    // so on, so no pass samples the target it draws into, which GL leaves undefined. Even passes
    // step along rows and odd ones along columns; a path that leaves its seed along a column gains
    // nothing from pass 0 and so has one turn fewer to spend.
    for (int i = 0; i < kReachPasses; ++i) {
      const gl::RenderTarget& out = reached_[i % 2];
      gl::ScopedDrawTarget draw(out);
      gl::ScopedTextureBinding reachedBinding(kSecondUnit, reached);
      if (i % 2 == 0)
        reach_.set(step, 1, 0);
      else
        reach_.set(step, 0, 1);
      quad_.draw();
      reached = out.texture();
    }
  }
  // Reads the original probability again, since the passes above carry only the mask; `reached` is
  // now the last pass's output.
  gl::ScopedDrawTarget draw(cleaned_);
  gl::ScopedProgramBinding program(finish_.id());
  gl::ScopedTextureBinding probabilityBinding(kFirstUnit, probability);
  gl::ScopedTextureBinding reachedBinding(kSecondUnit, reached);
  quad_.draw();
  return cleaned_.texture();
}

}  // namespace zv::net
