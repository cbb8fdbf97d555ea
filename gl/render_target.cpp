#include "gl/render_target.h"

namespace gl {

void clearToZero() {
  // The clear colour is the host's state too: hand it back as found.
  GLfloat previous[4] = {0.f, 0.f, 0.f, 0.f};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, previous);
  glClearColor(0.f, 0.f, 0.f, 0.f);
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(previous[0], previous[1], previous[2], previous[3]);
}

bool RenderTarget::create(int width, int height, GLenum internalFormat) {
  if (exists() || width <= 0 || height <= 0) return false;
  // Refuse what the driver cannot hold before asking it: some drivers crash
  // rather than fail on absurd sizes.
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  if (width > maxSize || height > maxSize) return false;
  gl::GlFramebuffer fbo(gl::genFramebuffer());
  gl::GlTexture texture(gl::genTexture());
  if (!fbo || !texture) return false;

  GLint prevTexture = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &prevTexture);
  glBindTexture(GL_TEXTURE_2D, texture.get());
  const GLenum type = internalFormat == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT;
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, GL_RGBA,
               type, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(prevTexture));

  bool complete = false;
  {
    gl::ScopedFramebufferBinding bind(fbo.get());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.get(), 0);
    complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
      // New targets never show stale GPU memory.
      gl::ScopedViewport vp(0, 0, width, height);
      clearToZero();
    }
  }
  if (!complete) return false;

  fbo_ = std::move(fbo);
  texture_ = std::move(texture);
  width_ = width;
  height_ = height;
  format_ = internalFormat;
  return true;
}

void RenderTarget::release() {
  fbo_.reset();
  texture_.reset();
  width_ = height_ = 0;
  format_ = 0;
}

}  // namespace gl
