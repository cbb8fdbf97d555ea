#include "effects/kova_veldra.h"

#include <algorithm>
#include <cmath>

#include "zv_glsl.h"

namespace zv {

VeldraFrameValues veldraFrameValues(float angleDegrees, float hue) {
  VeldraFrameValues v{};
  const double angle = double(angleDegrees) * 3.14159265358979323846 / 180.0;
  v.direction[0] = float(std::cos(angle));
  v.direction[1] = float(std::sin(angle));
  // HSV to RGB at saturation 0.6 and value 1, the hue wrapping round.
  const double h = double(hue) - std::floor(double(hue));
  const double offsets[3] = {0.0, 2.0 / 3.0, 1.0 / 3.0};
  for (int c = 0; c < 3; ++c) {
    const double t = double(h) + offsets[c];
    const double p = std::fabs((t - std::floor(t)) * 6.0 - 3.0);
    const double pure = std::clamp(p - 1.0, 0.0, 1.0);
    v.hue[c] = float(1.0 + (pure - 1.0) * 0.6);
    // The side colour: dark at the far end (f = 1), lighter and slightly
    // whiter towards the front (f = 0).
    const double nearSide = v.hue[c] * 0.75 + 0.1;
    const double farSide = v.hue[c] * 0.25;
    v.sideNear[c] = float(nearSide);
    v.sideStep[c] = float(farSide - nearSide);
  }
  return v;
}

void setVeldraFrameValues(const gl::ShaderProgram& program, const VeldraFrameValues& v) {
  program.setVec2("slabDirection", v.direction[0], v.direction[1]);
  program.setVec3("slabHue", v.hue[0], v.hue[1], v.hue[2]);
  program.setVec3("sideNear", v.sideNear[0], v.sideNear[1], v.sideNear[2]);
  program.setVec3("sideStep", v.sideStep[0], v.sideStep[1], v.sideStep[2]);
}

void KOVA_Veldra::setFrameValues(const gl::ShaderProgram& program) const {
  setVeldraFrameValues(program, veldraFrameValues(find("Angle").value_or(225.f),
                                                  find("Hue").value_or(0.5f)));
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
}

KOVA_Veldra::~KOVA_Veldra() = default;

}  // namespace zv
