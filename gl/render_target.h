#pragma once
// A colour texture attached to its own frame buffer: the unit every pass draws into.
#include "gl/gl_objects.h"
#include "gl/scoped_bindings.h"

namespace gl {

class RenderTarget {
 public:
  // Creates a width x height texture of `internalFormat` (GL_RGBA8, GL_RGBA16F,
  // GL_RGBA32F or GL_R8; linear filtering, clamp to edge) attached to a new frame
  // buffer, and clears it to zero. Fails, keeping nothing, when a name cannot be
  // made, the size is not positive or the frame buffer is incomplete; fails on a
  // target that still exists (release first). Frame buffer bindings are restored.
  bool create(int width, int height, GLenum internalFormat);
  void release();

  bool exists() const { return static_cast<bool>(fbo_); }
  GLuint framebuffer() const { return fbo_.get(); }
  GLuint texture() const { return texture_.get(); }
  int width() const { return width_; }
  int height() const { return height_; }
  GLenum internalFormat() const { return format_; }

 private:
  gl::GlFramebuffer fbo_;
  gl::GlTexture texture_;
  int width_ = 0;
  int height_ = 0;
  GLenum format_ = 0;
};

// Binds a target for drawing and sets the viewport to its size; both are
// restored when the scope ends.
class ScopedDrawTarget {
 public:
  explicit ScopedDrawTarget(const RenderTarget& target)
      : fbo_(target.framebuffer()), viewport_(0, 0, target.width(), target.height()) {}

 private:
  gl::ScopedFramebufferBinding fbo_;
  gl::ScopedViewport viewport_;
};

// Clears the bound draw frame buffer to (0, 0, 0, 0); the clear colour is left as found.
void clearToZero();

}  // namespace gl
