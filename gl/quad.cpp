/*
 * Uploads six fixed vertices once and draws them as two triangles, plain or instanced. init() must
 * succeed, with a context current, before drawing does anything. Until then, and after release(),
 * both draw calls return without touching GL.
 */
#include "gl/quad.h"

namespace gl {
namespace {
// x, y, z, u, v
constexpr GLfloat kVertices[6 * 5] = {
    -1.f, -1.f, 0.f, 0.f, 0.f,  1.f, -1.f, 0.f, 1.f, 0.f,  1.f, 1.f, 0.f, 1.f, 1.f,
    -1.f, -1.f, 0.f, 0.f, 0.f,  1.f, 1.f,  0.f, 1.f, 1.f,  -1.f, 1.f, 0.f, 0.f, 1.f,
};
}  // namespace

bool Quad::init() {
  // Dropping the old objects first means a failed init() leaves the quad empty.
  release();
  GlVertexArray vao(genVertexArray());
  GlBuffer vbo(genBuffer());
  if (!vao || !vbo) return false;
  GLint prevArrayBuffer = 0;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &prevArrayBuffer);
  glBindVertexArray(vao.get());
  glBindBuffer(GL_ARRAY_BUFFER, vbo.get());
  glBufferData(GL_ARRAY_BUFFER, sizeof kVertices, kVertices, GL_STATIC_DRAW);
  constexpr GLsizei kStride = 5 * sizeof(GLfloat);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kStride, nullptr);
  glEnableVertexAttribArray(1);
  // Attribute 1 starts after x, y, z: 3 floats x 4 bytes = byte 12.
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, kStride,
                        reinterpret_cast<const void*>(3 * sizeof(GLfloat)));
  glBindVertexArray(0);
  // The vertex array has already recorded vbo for both attributes, so rebinding here does not
  // affect it.
  glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(prevArrayBuffer));
  vao_ = std::move(vao);
  vbo_ = std::move(vbo);
  return true;
}

void Quad::release() {
  vao_.reset();
  vbo_.reset();
}

void Quad::draw() const {
  if (!vao_) return;
  glBindVertexArray(vao_.get());
  glDrawArrays(GL_TRIANGLES, 0, 6);
  glBindVertexArray(0);
}

void Quad::drawInstanced(int instances) const {
  if (!vao_ || instances <= 0) return;
  glBindVertexArray(vao_.get());
  glDrawArraysInstanced(GL_TRIANGLES, 0, 6, instances);
  glBindVertexArray(0);
}

}  // namespace gl
