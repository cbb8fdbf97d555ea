#pragma once
// Veldra: the figure extruded into a solid, hue-tinted slab of stacked copies
// that sways with the body's inertia.
#include "framework/fxbase.h"

namespace zv {

// What the slab's every pixel shares in one frame, from Angle (degrees) and
// Hue: the direction it recedes in, its hue (saturation 0.6, value 1) and the
// side colour as a line in the copy's depth f, near + step * f.
struct VeldraFrameValues {
  float direction[2];
  float hue[3];
  float sideNear[3];
  float sideStep[3];
};
VeldraFrameValues veldraFrameValues(float angleDegrees, float hue);

class KOVA_Veldra : public FXBase {
 public:
  KOVA_Veldra();
  ~KOVA_Veldra() override;

 protected:
  void setFrameValues(const gl::ShaderProgram& program) const override;
};

// Sets the values as the main shader names them.
void setVeldraFrameValues(const gl::ShaderProgram& program, const VeldraFrameValues& v);

}  // namespace zv
