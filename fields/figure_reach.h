#pragma once
// Where a picture holds any figure at all, coarsely: it lets the main pass skip
// the slab's copies wherever none of them can land on the figure.
//
// The cells hold one texel per kCellSize x kCellSize picture texels: 1 where
// any of them has alpha. The reach map is one texture of kLevels mip levels
// made from them: texel c of level l is 1 where any cell in the window
// [c * 2^l, c * 2^l + 2^(l+1)) on both axes holds alpha. So any run of cells
// lo..hi with (hi >> l) - (lo >> l) <= 1 on both axes is answered by the one
// texel lo >> l of level l. Texels past the picture's cells hold 0.
#include "fields/field_programs.h"
#include "gl/gl_objects.h"
#include "gl/quad.h"
#include "gl/render_target.h"

namespace zv {

class FigureReach {
 public:
  // The shading library's figureMayCover() divides by it with a shift (>> 3).
  static constexpr int kCellSize = 8;
  static constexpr int kLevels = 6;

  // Maps this frame's `picture` (width x height texels, alpha in a). The first
  // call compiles the two programs. When they or the targets cannot be made it
  // returns false and the frame has no map: the main pass then draws every
  // copy, as it would without one. Bindings, the viewport and the program are
  // left as found (texture units unbound, unit 0 active).
  bool update(GLuint picture, int width, int height, const gl::Quad& quad);
  // This frame's picture is not mapped.
  void skipFrame() { mapped_ = false; }

  GLuint texture() const { return reach_.get(); }
  // kLevels when this frame's picture is mapped, else 0.
  int levels() const { return mapped_ ? kLevels : 0; }
  const gl::RenderTarget& cells() const { return cells_; }
  // Size of level 0: the cells rounded up to whole texels of the top level.
  int baseWidth() const { return levelZeroSize(cells_.width()); }
  int baseHeight() const { return levelZeroSize(cells_.height()); }
  const gl::ShaderProgram& cellsProgram() const { return cellsProgram_.program(); }
  const gl::ShaderProgram& reachProgram() const { return reachProgram_.program(); }

 private:
  static int levelZeroSize(int cells) {
    constexpr int top = 1 << (kLevels - 1);
    return (cells + top - 1) / top * top;
  }
  bool ensureTargets(int cellsWidth, int cellsHeight);
  void releaseTargets();

  FigureCellsProgram cellsProgram_;
  FigureReachProgram reachProgram_;
  bool failed_ = false;
  gl::RenderTarget cells_;
  gl::GlTexture reach_;
  gl::GlFramebuffer levelFramebuffer_[kLevels];
  bool mapped_ = false;
};

}  // namespace zv
