#pragma once
// The full-target quad: two triangles, six vertices of (vPosition vec3 at
// location 0, vUV vec2 at location 1), 20-byte stride.
#include "gl/gl_objects.h"

namespace gl {

class Quad {
 public:
  bool init();
  void release();
  bool ready() const { return static_cast<bool>(vao_); }
  // Draws the six vertices with the quad's vertex array bound, then unbinds it.
  void draw() const;
  // Draws `instances` copies of the six vertices (gl_InstanceID 0..instances-1).
  void drawInstanced(int instances) const;

 private:
  GlVertexArray vao_;
  GlBuffer vbo_;
};

}  // namespace gl
