/*
 * Builds a pyramid of the picture's alpha coverage for the main pass to sample. Each update draws
 * the picture into the cell target, the cells into level 0, then every further level from the one
 * below it. Targets are kept while the cell grid keeps its size and rebuilt when it changes. The
 * level limits are state of the texture itself, so they are narrowed during the reduction and
 * opened again before the map is marked valid.
 */
#include "fields/figure_reach.h"

#include "gl/scoped_bindings.h"

namespace zv {
namespace {

// Limits which levels of the texture bound on the reduction unit a read can
// reach.
void limitLevels(int base, int top) {
  // glTexParameteri acts on the active unit, so the unit is selected first and unit 0 made active
  // again afterwards.
  glActiveTexture(GL_TEXTURE0 + kReductionUnit);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, base);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, top);
  glActiveTexture(GL_TEXTURE0);
}

}  // namespace

void FigureReach::releaseTargets() {
  for (gl::GlFramebuffer& fbo : levelFramebuffer_) fbo.reset();
  reach_.reset();
  cells_.release();
  mapped_ = false;
}

bool FigureReach::ensureTargets(int cellsWidth, int cellsHeight) {
  // Matching cells imply complete levels too, because a failure after the cells are made releases
  // everything.
  if (cells_.exists() && cells_.width() == cellsWidth && cells_.height() == cellsHeight)
    return true;
  releaseTargets();
  const int w = levelZeroSize(cellsWidth), h = levelZeroSize(cellsHeight);
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  if (w > maxSize || h > maxSize || !cells_.create(cellsWidth, cellsHeight, GL_R8)) return false;

  // Held locally until each level's framebuffer is complete; only then does the member take it.
  gl::GlTexture reach(gl::genTexture());
  if (!reach) {
    releaseTargets();
    return false;
  }
  {
    gl::ScopedTextureBinding bind(kReductionUnit, reach.get());
    glActiveTexture(GL_TEXTURE0 + kReductionUnit);
    for (int level = 0; level < kLevels; ++level)
      glTexImage2D(GL_TEXTURE_2D, level, GL_R8, w >> level, h >> level, 0, GL_RED,
                   GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glActiveTexture(GL_TEXTURE0);
    limitLevels(0, kLevels - 1);
  }
  for (int level = 0; level < kLevels; ++level) {
    gl::GlFramebuffer fbo(gl::genFramebuffer());
    bool complete = false;
    if (fbo) {
      gl::ScopedFramebufferBinding bind(fbo.get());
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, reach.get(),
                             level);
      complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
      if (complete) {
        // New targets never show stale GPU memory.
        gl::ScopedViewport viewport(0, 0, w >> level, h >> level);
        gl::clearToZero();
      }
    }
    if (!complete) {
      releaseTargets();
      return false;
    }
    levelFramebuffer_[level] = std::move(fbo);
  }
  reach_ = std::move(reach);
  return true;
}

bool FigureReach::update(GLuint picture, int width, int height, const gl::Quad& quad) {
  // Cleared first, so a failure at any later step leaves no map marked as usable.
  mapped_ = false;
  if (failed_ || picture == 0 || width <= 0 || height <= 0) return false;
  if (!cellsProgram_.ready()) {
    if (!cellsProgram_.build(nullptr) || !reachProgram_.build(nullptr)) {
      cellsProgram_.release();
      reachProgram_.release();
      // While this is set, update returns at the top, so a failing build is not repeated every
      // frame.
      failed_ = true;
      return false;
    }
  }
  // Rounds up so a partial cell at the edge is covered: with cells of 8, a width of 1081 gives
  // 136, not 135.
  if (!ensureTargets((width + kCellSize - 1) / kCellSize, (height + kCellSize - 1) / kCellSize))
    return false;

  {
    gl::ScopedDrawTarget draw(cells_);
    gl::ScopedProgramBinding use(cellsProgram_.id());
    gl::ScopedTextureBinding src(kPictureUnit, picture);
    cellsProgram_.set();
    quad.draw();
  }
  {
    gl::ScopedProgramBinding use(reachProgram_.id());
    for (int level = 0; level < kLevels; ++level) {
      gl::ScopedFramebufferBinding target(levelFramebuffer_[level].get());
      gl::ScopedViewport viewport(0, 0, baseWidth() >> level, baseHeight() >> level);
      // Sampling a level while drawing into it is undefined in OpenGL. Level 1, for instance,
      // reads with base and top both 0. Level 0 reads the separate cell texture, so it needs no
      // limit.
      gl::ScopedTextureBinding below(kReductionUnit, level == 0 ? cells_.texture() : reach_.get());
      // Only the level below is in reach of the pass, never the one it draws.
      if (level > 0) limitLevels(level - 1, level - 1);
      reachProgram_.set(level == 0 ? 1 : 2);
      quad.draw();
    }
    // The main pass reads them all.
    gl::ScopedTextureBinding all(kReductionUnit, reach_.get());
    limitLevels(0, kLevels - 1);
  }
  mapped_ = true;
  return true;
}

}  // namespace zv
