#pragma once
// Veldra: the figure extruded into a solid, hue-tinted slab of stacked copies
// that sways with the body's inertia.
#include "framework/fxbase.h"

namespace zv {

// What the slab's every pixel shares in one frame: its colour from Hue
// (saturation 0.6, value 1, the hue wrapping round).
struct VeldraFrameValues {
  float hue[3];
};
VeldraFrameValues veldraFrameValues(float hue);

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
