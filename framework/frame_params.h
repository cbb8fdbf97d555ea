#pragma once
// One frame's parameters: every value the frame pipeline and its stages take,
// read once by name at the start of the frame, with the fallbacks and clamps
// each reader needs.
#include <optional>

#include "fields/field_params.h"
#include "framework/param_lookup.h"

namespace zv {

// Values used when a parameter does not exist (an effect that leaves it out)
// or cannot be read as a number. Two readers of one parameter may differ on
// purpose: the motion reveal and the motion history each have their own
// sensitivity and decay.
struct ParamFallbacks {
  static constexpr float kEdgeSmooth = 0.8f;
  static constexpr float kMotionMode = 0.f;
  static constexpr float kMotion = 1.f;
  static constexpr float kRevealSens = 0.6f;
  static constexpr float kRevealDecay = 0.92f;
  static constexpr float kMotionHistorySens = 0.5f;
  static constexpr float kMotionHistoryDecay = 0.9f;
  static constexpr float kInertia = 1.f;
  static constexpr float kScope = 1.f;       // "Person"
  static constexpr float kMaskSource = 0.f;  // alpha
  static constexpr int kPersonMaskSource = 2;  // "Person (built-in)"
  static constexpr float kLumaKey = 0.12f;
  static constexpr float kVolume3D = 0.f;
  static constexpr float kDebris = 0.f;
  static constexpr float kCollide = 1.f;
  static constexpr float kGround = 1.f;
  static constexpr float kMaterial = 0.f;    // "None"
};

struct FrameParams {
  FieldParams fields;
  // The main program's variant switches, as the shader tests them.
  float scope = ParamFallbacks::kScope;
  float maskSource = ParamFallbacks::kMaskSource;
  float volume3D = ParamFallbacks::kVolume3D;
  // "Person (built-in)": the frame input is first cut out by the network's
  // matte, then every stage reads it as an alpha matte.
  bool personMatte = false;
  // "Render_Scale" as set, or nothing when the effect has none.
  std::optional<float> renderScale;
  // Debris: the material row (-1 for off) and the stage's controls.
  int materialRow = -1;
  float debris = ParamFallbacks::kDebris;
  float collide = ParamFallbacks::kCollide;
  float ground = ParamFallbacks::kGround;
  // "Inertia" as set: the pieces take it unclamped, the body physics clamped.
  float debrisInertia = ParamFallbacks::kInertia;
};

// Reads every parameter the frame uses, once. `defaultMaterialRow` is what
// "Auto" picks.
FrameParams readFrameParams(const ParamLookup& params, int defaultMaterialRow);

}  // namespace zv
