#pragma once
// Runs shader-library functions on the GL context: each case is a GLSL
// expression yielding a vec4, evaluated in its own pixel of a GL_RGBA32F target
// and read back as floats.
#include <array>
#include <map>
#include <string>
#include <vector>

#include "gl/gl_objects.h"
#include "gl/quad.h"
#include "gl/shader_program.h"

namespace zvtest {

using Vec4 = std::array<float, 4>;

// The 21 host parameters in host order; the kit declares one float uniform each.
extern const std::array<const char*, 21> kParamNames;

// The kit's own text in front of the framework text (version, output, standard
// uniforms, effect header, one float uniform per parameter), for these 21 names.
std::string kitLikeHeader();

// Framework declarations + safe-math wrappers + rewritten (library + edited
// effect code), followed by `tail` unchanged: the library as the main program
// sees it, without the framework main.
std::string librarySource(const std::string& effectCode, const std::string& tail);

class ShadingHarness {
 public:
  // Sampler units as the main pass binds them.
  static constexpr int kInputUnit = 0;
  static constexpr int kMaskUnit = 1;
  static constexpr int kAlphaFloorUnit = 2;  // nothing bound reads as 0: an input with a matte
  static constexpr int kPhysUnit = 5;
  static constexpr int kRevealUnit = 6;

  // Compiles kitLikeHeader() + fragmentBody with the effect vertex shader
  // (and the effect's vertex code, if any).
  bool build(const std::string& fragmentBody, std::string* log,
             const std::string& vertexCode = "");
  // Builds a program whose pixel i holds cases[i], with the library (and the
  // edited effect code, if any) in front. `uniforms` declares extra test inputs.
  bool buildCases(const std::vector<std::string>& cases, const std::string& effectCode,
                  const std::string& uniforms, std::string* log,
                  const std::string& vertexCode = "");

  // Width x height RGBA float texture (rows bottom-up) on a sampler unit.
  void setTexture(int unit, int width, int height, const std::vector<float>& rgba,
                  GLenum filter = GL_LINEAR);
  void setTexture(int unit, const Vec4& constant) { setTexture(unit, 1, 1, {constant.begin(), constant.end()}); }
  void setFloat(const std::string& name, float v) { floats_[name] = v; }
  void setVec2(const std::string& name, float x, float y) { vec2s_[name] = {x, y}; }
  void setVec3(const std::string& name, float x, float y, float z) { vec3s_[name] = {x, y, z}; }

  // Draws the program into a width x height GL_RGBA32F target; pixels bottom-up.
  std::vector<Vec4> render(int width, int height);
  // Evaluates the cases of buildCases, one per pixel.
  std::vector<Vec4> evaluate() { return render(caseCount_, 1); }

 private:
  gl::ShaderProgram program_;
  gl::Quad quad_;
  std::map<int, gl::GlTexture> textures_;
  std::map<std::string, float> floats_;
  std::map<std::string, std::array<float, 2>> vec2s_;
  std::map<std::string, std::array<float, 3>> vec3s_;
  int caseCount_ = 0;
};

}  // namespace zvtest
