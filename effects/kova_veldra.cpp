/*
 * Turns the Hue parameter into one RGB tint on the CPU and hands it to the shader as the slabHue
 * uniform. The constructor declares the parameters and the shader sources.
 */
#include "effects/kova_veldra.h"

#include <algorithm>
#include <cmath>

#include "zv_glsl.h"

namespace zv {

VeldraFrameValues veldraFrameValues(float hue) {
  VeldraFrameValues v{};
  // HSV to RGB at saturation 0.6 and value 1, the hue wrapping round.
  const double h = double(hue) - std::floor(double(hue));
  const double offsets[3] = {0.0, 2.0 / 3.0, 1.0 / 3.0};
  for (int c = 0; c < 3; ++c) {
    const double t = h + offsets[c];
    // The distance from the middle of the wrapped turn runs from 0 to 3; less 1 and clamped, it is
    // the fully saturated channel. Hue 0.5 gives p = 0, 2, 2, so pure is 0, 1, 1 and the tint is
    // 0.4, 1, 1.
    const double p = std::fabs((t - std::floor(t)) * 6.0 - 3.0);
    const double pure = std::clamp(p - 1.0, 0.0, 1.0);
    v.hue[c] = float(1.0 + (pure - 1.0) * 0.6);
  }
  return v;
}

void setVeldraFrameValues(const gl::ShaderProgram& program, const VeldraFrameValues& v) {
  program.setVec3("slabHue", v.hue[0], v.hue[1], v.hue[2]);
}

void KOVA_Veldra::setFrameValues(const gl::ShaderProgram& program) const {
  // The fallback equals the default declared for Hue in the constructor; keep the two in step.
  setVeldraFrameValues(program, veldraFrameValues(find("Hue").value_or(0.5f)));
}

KOVA_Veldra::KOVA_Veldra() {
  using ffkit::Param;
  addParam(Param::range("Layers", 14.f, 2.f, 24.f));
  addParam(Param::range("Depth", 0.075f, 0.f, 0.15f));
  addParam(Param::range("Angle", 225.f, 0.f, 360.f));
  addParam(Param::range("Glow", 0.6f, 0.f, 1.f));
  addParam(Param::range("Hue", 0.5f, 0.f, 1.f));
  addParam(Param::range("Volume_3D", 0.f, 0.f, 1.f));
  addParam(Param::range("Mix", 1.f, 0.f, 1.f));
  // Default material "Solid"; figure from the input's alpha matte.
  SetupEffect(glsl::effects_veldra_glsl, 1, 0);
  setVertexCode(glsl::effects_veldra_vertex_glsl);
}

KOVA_Veldra::~KOVA_Veldra() = default;

}  // namespace zv
