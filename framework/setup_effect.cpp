// The framework's share of the parameter table and the assembly of the main
// program's fragment text.
#include <algorithm>
#include <cmath>

#include "framework/fxbase.h"
#include "framework/shader_assembly.h"

namespace zv {
namespace {

using Format = ffkit::Param::Format;

// How each known parameter is listed and read in a host: its group (so hosts
// that show groups can fold the list) and its value text. Only presentation:
// names, indices and order stay as registered, since hosts store settings by index.
struct Presentation {
  const char* name;
  const char* group;
  Format format;
};

const Presentation kPresentation[] = {
    {"Layers", "Slab", Format::Whole},
    {"Depth", "Slab", Format::PictureHeight},
    {"Angle", "Slab", Format::Degrees},
    {"Glow", "Slab", Format::Percent},
    {"Hue", "Slab", Format::Hue},
    {"Volume_3D", "Slab", Format::Percent},
    {"Mix", "Slab", Format::Percent},
    {"Motion_Mode", "Motion", Format::Number},
    {"Motion", "Motion", Format::Percent},
    {"Motion_Sens", "Motion", Format::Percent},
    {"Motion_Decay", "Motion", Format::Percent},
    {"Inertia", "Motion", Format::Percent},
    {"Debris", "Debris", Format::Percent},
    {"Collide", "Debris", Format::Percent},
    {"Ground", "Debris", Format::Percent},
    {"Material", "Debris", Format::Number},
    {"Scope", "Figure", Format::Number},
    {"Mask_Source", "Figure", Format::Number},
    {"Luma_Key", "Figure", Format::Percent},
    {"Edge_Smooth", "Figure", Format::Percent},
    {"Render_Scale", "Output", Format::Number},
};

void present(ffkit::Param& param) {
  for (const Presentation& p : kPresentation) {
    if (param.name() != p.name) continue;
    param.setGroup(p.group);
    param.setFormat(p.format);
    return;
  }
}

}  // namespace

void FXBase::SetupEffect(const std::string& effectCode, int defaultMaterialPreset,
                         int maskDefaults) {
  using ffkit::Param;
  defaultMaterialPreset_ = std::clamp(defaultMaterialPreset, 0, 9);

  // An effect that brings its own Motion_Sens owns its motion handling.
  if (!findParam("Motion_Sens")) {
    addParam(Param::option("Motion_Mode", {"No Motion", "Motion"}, 0));
    addParam(Param::range("Motion", 1.f, 0.f, 1.f));
    addParam(Param::range("Motion_Sens", 0.6f, 0.f, 1.f));
    addParam(Param::range("Motion_Decay", 0.92f, 0.f, 0.99f));
    frameworkMotion_ = true;
    motionReveal_ = true;
  }

  if (maskDefaults < 0 || maskDefaults > 2) maskDefaults = 0;
  const int scopeDefault = maskDefaults == 2 ? 0 : 1;       // "Full Frame" : "Person"
  const int maskSourceDefault = maskDefaults == 1 ? 1 : 0;  // "Luma Key" : alpha

  addParam(Param::range("Debris", 0.35f, 0.f, 1.f));
  addParam(Param::range("Collide", 1.f, 0.f, 1.f));
  addParam(Param::range("Ground", 1.f, 0.f, 1.f));
  addParam(Param::option("Material", debrisMaterialOptionLabels(), 0));
  addParam(Param::range("Edge_Smooth", 0.8f, 0.f, 1.f));
  addParam(Param::range("Inertia", 1.f, 0.f, 2.f));
  addParam(Param::option("Scope", {"Full Frame", "Person"}, scopeDefault));
  addParam(Param::option("Mask_Source", {"Alpha (ZarvoAlpha)", "Luma Key"}, maskSourceDefault));
  addParam(Param::range("Luma_Key", 0.12f, 0.f, 1.f));
  addParam(Param::option("Render_Scale", {"Auto", "Full", "75%", "50%"}, 0));

  for (uint32_t i = 0; i < paramCount(); ++i) {
    std::string display = param(i)->name();
    std::replace(display.begin(), display.end(), '_', ' ');
    param(i)->setDisplayName(display);
    present(*param(i));
  }

  setFragmentCode(assembleFrameworkText(effectCode, frameworkMotion_));
}

int FXBase::materialPreset() const {
  return debrisMaterialRow(valueOr("Material", 0.f), defaultMaterialPreset_);
}

}  // namespace zv
