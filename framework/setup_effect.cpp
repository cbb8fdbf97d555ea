// The framework's share of the parameter table, the one place that reads the
// parameters by name each frame, and the assembly of the main program's
// fragment text.
#include <algorithm>
#include <cmath>

#include "framework/frame_params.h"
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

// A number, or the reader's fallback when the parameter is missing or is not one.
float finiteOr(const ParamLookup& params, const char* name, float fallback) {
  const float v = params.valueOr(name, fallback);
  return std::isfinite(v) ? v : fallback;
}

}  // namespace

FrameParams readFrameParams(const ParamLookup& params, int defaultMaterialRow) {
  using F = ParamFallbacks;
  FrameParams p;
  FieldParams& f = p.fields;
  f.edgeSmooth = finiteOr(params, "Edge_Smooth", F::kEdgeSmooth);
  f.motionMode = finiteOr(params, "Motion_Mode", F::kMotionMode);
  f.motion = finiteOr(params, "Motion", F::kMotion);
  f.revealSens = finiteOr(params, "Motion_Sens", F::kRevealSens);
  f.revealDecay = finiteOr(params, "Motion_Decay", F::kRevealDecay);
  // Sensitivity beyond 0..1 would invert the motion history's smoothstep edges.
  f.motionSens = std::clamp(finiteOr(params, "Motion_Sens", F::kMotionHistorySens), 0.f, 1.f);
  f.motionDecay = finiteOr(params, "Motion_Decay", F::kMotionHistoryDecay);
  // Beyond its range the drive could overflow the half-float spring state.
  f.inertia = std::clamp(finiteOr(params, "Inertia", F::kInertia), 0.f, 2.f);

  // An absent (or unreadable) Scope counts as "Person".
  const std::optional<float> scope = params.find("Scope");
  f.person = !scope || !std::isfinite(*scope) || *scope >= 0.5f;
  f.maskMode = params.valueOr("Mask_Source", F::kMaskSource);
  // The option's index as the shader rounds it, without casting a huge value.
  const float source = f.maskMode + 0.5f;
  p.personMatte = f.person && source >= float(F::kPersonMaskSource) &&
                  source < float(F::kPersonMaskSource + 1);
  if (p.personMatte) f.maskMode = 0.f;           // the cut-out's alpha is the matte
  if (scope && *scope < 0.5f) f.maskMode = 2.f;  // "Full Frame"
  f.lumaKey = params.valueOr("Luma_Key", F::kLumaKey);

  p.scope = params.valueOr("Scope", F::kScope);
  p.maskSource = params.valueOr("Mask_Source", F::kMaskSource);
  p.volume3D = params.valueOr("Volume_3D", F::kVolume3D);
  p.renderScale = params.find("Render_Scale");
  p.materialRow = debrisMaterialRow(params.valueOr("Material", F::kMaterial), defaultMaterialRow);
  p.debris = params.valueOr("Debris", F::kDebris);
  p.collide = params.valueOr("Collide", F::kCollide);
  p.ground = params.valueOr("Ground", F::kGround);
  p.debrisInertia = params.valueOr("Inertia", F::kInertia);
  // Only the debris reads the motion history; a frame without them skips its pass.
  f.motionHistory = p.materialRow >= 0 && p.debris > 0.001f;
  return p;
}

void FXBase::SetupEffect(const std::string& effectCode, int defaultMaterialPreset,
                         int maskDefaults) {
  using ffkit::Param;
  defaultMaterialPreset_ = std::clamp(defaultMaterialPreset, 0, kDebrisMaterialCount - 1);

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
  addParam(Param::option("Mask_Source", {"Alpha (ZarvoAlpha)", "Luma Key", "Person (built-in)"},
                         maskSourceDefault));
  addParam(Param::range("Luma_Key", 0.12f, 0.f, 1.f));
  addParam(Param::option("Render_Scale", {"Auto", "Full", "75%", "50%"}, 0));

  if (frameworkMotion_) {
    // Motion weighs the reveal, which only "Motion" mode draws. Sens and Decay
    // also shape the motion history that decides where debris breaks off, so
    // any material but "None" puts them to work as well.
    const Param::ActiveWhen motionMode{"Motion_Mode", {1}};
    Param::ActiveWhen anyMaterial{"Material", {}};
    for (int i = 1; i < static_cast<int>(debrisMaterialOptionLabels().size()); ++i)
      anyMaterial.positions.push_back(i);
    const char* const kNote = " (Motion mode)";
    for (uint32_t i = 0; i < paramCount(); ++i) {
      Param& p = *param(i);
      if (p.name() == "Motion") p.setActiveOnlyWhen({motionMode}, kNote);
      if (p.name() == "Motion_Sens" || p.name() == "Motion_Decay")
        p.setActiveOnlyWhen({motionMode, anyMaterial}, kNote);
    }
  }

  for (uint32_t i = 0; i < paramCount(); ++i) {
    std::string display = param(i)->name();
    std::replace(display.begin(), display.end(), '_', ' ');
    param(i)->setDisplayName(display);
    present(*param(i));
  }

  setFragmentCode(assembleFrameworkText(effectCode, frameworkMotion_));
}

int FXBase::materialPreset() const {
  return readFrameParams(*this, defaultMaterialPreset_).materialRow;
}

}  // namespace zv
