#pragma once
// A linked GLSL program with uniform setters looked up by name.
#include <string>

#include "gl/gl_objects.h"

namespace ffkit {

class ShaderProgram {
 public:
  // Compiles and links; on failure returns false, keeps nothing and writes the
  // compiler's or linker's log, prefixed by the failing stage's label
  // ("Vertex Shader error:", "Fragment Shader error:", "Program link error:"),
  // into `error` when given.
  bool build(const char* vertexSource, const char* fragmentSource, std::string* error = nullptr);
  void release() { program_.reset(); }

  bool ready() const { return static_cast<bool>(program_); }
  GLuint id() const { return program_.get(); }

  // Setters act on the program currently in use; unknown names are ignored.
  GLint location(const char* name) const;
  void setFloat(const char* name, float v) const;
  void setInt(const char* name, int v) const;
  void setVec2(const char* name, float x, float y) const;
  void setVec3(const char* name, float x, float y, float z) const;
  void setVec4(const char* name, float x, float y, float z, float w) const;

 private:
  GlProgram program_;
};

}  // namespace ffkit
