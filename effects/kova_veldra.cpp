#include "effects/kova_veldra.h"

#include "zv_glsl.h"

namespace zv {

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
