#pragma once
// What the analysis passes take of the effect's parameters in one frame, read
// once by the frame (with each reader's fallback) and handed to the stages.

namespace zv {

struct FieldParams {
  float edgeSmooth = 0.8f;   // "Edge_Smooth": stabilisation and smoothing rate
  bool person = true;        // "Scope" is "Person" (or the effect has no Scope)
  float motionMode = 0.f;    // "Motion_Mode" and "Motion": the motion reveal's switch
  float motion = 1.f;
  float revealSens = 0.6f;   // "Motion_Sens" and "Motion_Decay" as the reveal reads them
  float revealDecay = 0.92f;
  float motionSens = 0.5f;   // the same two as the motion history reads them
  float motionDecay = 0.9f;
  float inertia = 1.f;       // "Inertia", 0..2
  bool motionHistory = true; // a stage reads the motion history this frame (the debris)
  float maskMode = 0.f;      // 0 alpha, 1 luma key, 2 full frame
  float lumaKey = 0.12f;     // "Luma_Key"
};

}  // namespace zv
