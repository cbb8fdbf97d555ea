#pragma once
// Scoped GL bindings: each records what it needs to and puts the context back
// when it leaves scope, so a pass can never leak state to the host.
#include <cstddef>

#include "gl/gl.h"

namespace gl {

// Binds a frame buffer for drawing; restores the draw and read bindings it found.
class ScopedFramebufferBinding {
 public:
  explicit ScopedFramebufferBinding(GLuint fbo) {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &prevDraw_);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prevRead_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  }
  ~ScopedFramebufferBinding() {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(prevDraw_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(prevRead_));
  }
  ScopedFramebufferBinding(const ScopedFramebufferBinding&) = delete;
  ScopedFramebufferBinding& operator=(const ScopedFramebufferBinding&) = delete;

 private:
  GLint prevDraw_ = 0;
  GLint prevRead_ = 0;
};

// Uses a program; program 0 on leaving.
class ScopedProgramBinding {
 public:
  explicit ScopedProgramBinding(GLuint program) { glUseProgram(program); }
  ~ScopedProgramBinding() { glUseProgram(0); }
  ScopedProgramBinding(const ScopedProgramBinding&) = delete;
  ScopedProgramBinding& operator=(const ScopedProgramBinding&) = delete;
};

// Binds a 2D texture to a unit; on leaving unbinds it and makes unit 0 active.
class ScopedTextureBinding {
 public:
  ScopedTextureBinding(GLuint unit, GLuint texture) : unit_(unit) {
    glActiveTexture(GL_TEXTURE0 + unit_);
    glBindTexture(GL_TEXTURE_2D, texture);
    glActiveTexture(GL_TEXTURE0);
  }
  ~ScopedTextureBinding() {
    glActiveTexture(GL_TEXTURE0 + unit_);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
  }
  ScopedTextureBinding(const ScopedTextureBinding&) = delete;
  ScopedTextureBinding& operator=(const ScopedTextureBinding&) = delete;

 private:
  GLuint unit_;
};

// Sets the viewport; restores the one it found.
class ScopedViewport {
 public:
  ScopedViewport(GLint x, GLint y, GLsizei w, GLsizei h) {
    glGetIntegerv(GL_VIEWPORT, prev_);
    glViewport(x, y, w, h);
  }
  ~ScopedViewport() { glViewport(prev_[0], prev_[1], prev_[2], prev_[3]); }
  ScopedViewport(const ScopedViewport&) = delete;
  ScopedViewport& operator=(const ScopedViewport&) = delete;

 private:
  GLint prev_[4] = {0, 0, 0, 0};
};

// Binds a sampler object to a texture unit (a host may keep one of its own
// there, whose filtering would override the texture's); restores the one it
// found.
class ScopedSamplerBinding {
 public:
  ScopedSamplerBinding(GLuint unit, GLuint sampler) : unit_(unit) {
    GLint active = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(GL_TEXTURE0 + unit_);
    glGetIntegerv(GL_SAMPLER_BINDING, &previous_);
    glActiveTexture(static_cast<GLenum>(active));
    glBindSampler(unit_, sampler);
  }
  ~ScopedSamplerBinding() { glBindSampler(unit_, static_cast<GLuint>(previous_)); }
  ScopedSamplerBinding(const ScopedSamplerBinding&) = delete;
  ScopedSamplerBinding& operator=(const ScopedSamplerBinding&) = delete;

 private:
  GLuint unit_;
  GLint previous_ = 0;
};

// Packs pixels read back into `buffer` (0: client memory) tightly from its
// start, whatever pack settings the host left; puts the buffer binding and
// every setting back as found.
class ScopedPixelPack {
 public:
  explicit ScopedPixelPack(GLuint buffer) {
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &buffer_);
    for (std::size_t i = 0; i < kCount; ++i) glGetIntegerv(kNames[i], &values_[i]);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
    for (std::size_t i = 0; i < kCount; ++i) glPixelStorei(kNames[i], kTight[i]);
  }
  ~ScopedPixelPack() {
    for (std::size_t i = 0; i < kCount; ++i) glPixelStorei(kNames[i], values_[i]);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(buffer_));
  }
  ScopedPixelPack(const ScopedPixelPack&) = delete;
  ScopedPixelPack& operator=(const ScopedPixelPack&) = delete;

 private:
  static constexpr std::size_t kCount = 6;
  static constexpr GLenum kNames[kCount] = {GL_PACK_ALIGNMENT,   GL_PACK_ROW_LENGTH,
                                            GL_PACK_SKIP_PIXELS, GL_PACK_SKIP_ROWS,
                                            GL_PACK_SWAP_BYTES,  GL_PACK_LSB_FIRST};
  static constexpr GLint kTight[kCount] = {1, 0, 0, 0, GL_FALSE, GL_FALSE};
  GLint buffer_ = 0;
  GLint values_[kCount] = {};
};

}  // namespace gl
