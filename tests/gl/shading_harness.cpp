/*
 * Compiles test shaders around the shading library and draws them into a float target, so that
 * tests can check GLSL results as numbers. Expressions given to buildCases become one program in
 * which the pixel column picks the case, and build compiles that or a hand-written body. Textures
 * and uniform values are held in the harness until render applies them all, draws the quad and
 * returns the pixels. A build has to succeed before render gives anything but an empty result.
 */
#include "tests/gl/shading_harness.h"

#include <memory>

#include "ffglkit/plugin.h"
#include "gl/scoped_bindings.h"
#include "gl/render_target.h"
#include "framework/shader_assembly.h"
#include "zv_glsl.h"

namespace zvtest {

const std::array<const char*, 21> kParamNames = {
    "Layers",      "Depth",        "Angle",  "Glow",    "Hue",      "Volume_3D",   "Mix",
    "Motion_Mode", "Motion",       "Motion_Sens", "Motion_Decay", "Debris", "Collide", "Ground",
    "Material",    "Edge_Smooth",  "Inertia", "Scope",  "Mask_Source", "Luma_Key", "Render_Scale",
};

std::string kitLikeHeader() {
  std::vector<ffkit::Param> params;
  for (const char* name : kParamNames) params.push_back(ffkit::Param::range(name, 0.f, 0.f, 1.f));
  return ffkit::mainFragmentText(params, "");
}

// The helpers come before the text that safeMathRewrite has changed, since GLSL needs a function
// declared before its use. The tail is added outside the rewrite, so a test's own expressions
// compile exactly as written.
std::string librarySource(const std::string& effectCode, const std::string& tail) {
  return zv::effectPrelude(effectCode, true) + zv::glsl::shading_safe_math_glsl +
         zv::safeMathRewrite(std::string(zv::glsl::shading_common_glsl) +
                             zv::editEffectCode(effectCode)) +
         tail;
}

bool ShadingHarness::build(const std::string& fragmentBody, std::string* log,
                           const std::string& vertexCode) {
  // The quad is made on the first build and reused by later ones.
  if (!quad_.ready() && !quad_.init()) {
    if (log) *log = "quad";
    return false;
  }
  const std::string fragment = kitLikeHeader() + fragmentBody;
  const std::string vertex = ffkit::effectVertexText(vertexCode);
  return program_.build(vertex.c_str(), fragment.c_str(), log);
}

bool ShadingHarness::buildCases(const std::vector<std::string>& cases,
                                const std::string& effectCode, const std::string& uniforms,
                                std::string* log, const std::string& vertexCode) {
  // Two cases A and B become "if (i == 0) return A; if (i == 1) return B;". Pixel centres lie at x
  // = 0.5 and 1.5, which int() cuts to 0 and 1, so column i shows case i in every row. Columns
  // past the last case give zeros.
  std::string tail = "\n" + uniforms + "\nvec4 zvTestCase(int i) {\n";
  for (size_t i = 0; i < cases.size(); ++i)
    tail += "  if (i == " + std::to_string(i) + ") return " + cases[i] + ";\n";
  tail += "  return vec4(0.0);\n}\nvoid main() { fragColor = zvTestCase(int(gl_FragCoord.x)); }\n";
  caseCount_ = static_cast<int>(cases.size());
  return build(librarySource(effectCode, tail), log, vertexCode);
}

// The vector must hold width * height * 4 floats, because GL reads that many from its pointer
// whatever its size.
void ShadingHarness::setTexture(int unit, int width, int height, const std::vector<float>& rgba,
                                GLenum filter) {
  gl::GlTexture tex(gl::genTexture());
  GLint prev = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &prev);
  glBindTexture(GL_TEXTURE_2D, tex.get());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, rgba.data());
  // Only level 0 is filled, so a mipmap filter would leave the texture incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(filter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(filter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(prev));
  textures_[unit] = std::move(tex);
}

std::vector<Vec4> ShadingHarness::render(int width, int height) {
  std::vector<Vec4> out;
  if (!program_.ready() || width <= 0 || height <= 0) return out;
  gl::RenderTarget target;
  if (!target.create(width, height, GL_RGBA32F)) return out;
  gl::ScopedDrawTarget draw(target);
  {
    gl::ScopedProgramBinding useProgram(program_.id());
    // Samplers get fixed units, so a texture reaches the shader by the unit it was stored under.
    program_.setInt("inputTexture", kInputUnit);
    program_.setInt("maskField", kMaskUnit);
    program_.setInt("physField", kPhysUnit);
    program_.setInt("alphaFloor", kAlphaFloorUnit);
    program_.setInt("revealField", kRevealUnit);
    for (const auto& [name, v] : floats_) program_.setFloat(name.c_str(), v);
    for (const auto& [name, v] : vec2s_) program_.setVec2(name.c_str(), v[0], v[1]);
    for (const auto& [name, v] : vec3s_) program_.setVec3(name.c_str(), v[0], v[1], v[2]);
    // Held in a vector so that the bindings outlive the loop and last through the draw.
    std::vector<std::unique_ptr<gl::ScopedTextureBinding>> bound;
    for (const auto& [unit, tex] : textures_)
      bound.push_back(std::make_unique<gl::ScopedTextureBinding>(unit, tex.get()));
    quad_.draw();
  }
  // Read while the target is still bound. Float storage keeps negative values and those above 1.
  std::vector<float> pixels(static_cast<size_t>(width) * height * 4);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, pixels.data());
  // Rows run from the bottom up: pixel (x, y) is out[y * width + x], so case i is out[i].
  out.resize(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = {pixels[4 * i], pixels[4 * i + 1], pixels[4 * i + 2], pixels[4 * i + 3]};
  return out;
}

}  // namespace zvtest
