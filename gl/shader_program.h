#pragma once
// A linked GLSL program with uniform setters looked up by name.
#include <string>
#include <unordered_map>

#include "gl/gl_objects.h"

namespace ffkit {

class ShaderProgram {
 public:
  // Compiles and links; on failure returns false, keeps nothing and writes the
  // compiler's or linker's log, prefixed by the failing stage's label
  // ("Vertex Shader error:", "Fragment Shader error:", "Program link error:"),
  // into `error` when given.
  bool build(const char* vertexSource, const char* fragmentSource, std::string* error = nullptr);
  void release() {
    program_.reset();
    locations_.clear();
  }

  bool ready() const { return static_cast<bool>(program_); }
  GLuint id() const { return program_.get(); }

  // Setters act on the program currently in use; unknown names are ignored.
  // Locations are looked up by name as before, from a table filled when the
  // program links (its active uniforms) and by the driver for any other name
  // on first use; a program does not change after linking, so neither do they.
  GLint location(const char* name) const;
  void setFloat(const char* name, float v) const;
  void setInt(const char* name, int v) const;
  void setVec2(const char* name, float x, float y) const;
  void setVec3(const char* name, float x, float y, float z) const;
  void setVec4(const char* name, float x, float y, float z, float w) const;

 private:
  void cacheActiveUniforms();

  GlProgram program_;
  mutable std::unordered_map<std::string, GLint> locations_;
};

}  // namespace ffkit
