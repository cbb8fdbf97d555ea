#pragma once
// The plug-in's own full-screen copy shader, drawn as a host would draw a
// plain copy: the baseline the benchmarks set the effect's passes against.
#include "gl/quad.h"
#include "gl/scoped_bindings.h"
#include "gl/shader_program.h"
#include "zv_glsl.h"

namespace zvtest {

class CopyPass {
 public:
  bool init() {
    return program_.build(zv::glsl::gl_pass_vert, zv::glsl::framework_blit_frag) && quad_.init();
  }
  // Copies `source` over the whole width x height of `framebuffer`.
  void draw(GLuint source, GLuint framebuffer, int width, int height) const {
    gl::ScopedFramebufferBinding target(framebuffer);
    gl::ScopedViewport viewport(0, 0, width, height);
    gl::ScopedProgramBinding program(program_.id());
    gl::ScopedTextureBinding texture(0, source);
    program_.setInt("src", 0);
    quad_.draw();
  }

 private:
  gl::ShaderProgram program_;
  gl::Quad quad_;
};

}  // namespace zvtest
