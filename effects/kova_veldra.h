#pragma once
// Veldra: the figure extruded into a solid, hue-tinted slab of stacked copies
// that sways with the body's inertia.
#include "framework/fxbase.h"

namespace zv {

class KOVA_Veldra : public FXBase {
 public:
  KOVA_Veldra();
  ~KOVA_Veldra() override;
};

}  // namespace zv
