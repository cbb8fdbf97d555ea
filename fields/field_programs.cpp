#include "fields/field_programs.h"

#include <algorithm>

#include "fields/field_rates.h"
#include "zv_glsl.h"

namespace zv {

bool FieldProgram::link(const char* fragment, std::string* error) {
  return program_.build(glsl::gl_pass_vert, fragment, error);
}

bool MaskProgram::build(std::string* error) {
  if (!link(glsl::fields_mask_frag, error)) return false;
  input_ = at("inputTexture"), maxUV_ = at("maxUV"), fieldTexel_ = at("fieldTexel");
  maskMode_ = at("maskMode"), lumaKey_ = at("lumaKey");
  return true;
}
void MaskProgram::set(const gl::FrameInput& host, float fieldTexelY, float maskMode,
                      float lumaKey) const {
  program_.set(input_, int(kPictureUnit));
  program_.set(maxUV_, host.maxU(), host.maxV());
  program_.set(fieldTexel_, analysis::kFieldTexelX, fieldTexelY);
  program_.set(maskMode_, maskMode);
  program_.set(lumaKey_, lumaKey);
}

bool AlphaFloorProgram::build(std::string* error) {
  if (!link(glsl::fields_alpha_floor_frag, error)) return false;
  src_ = at("src"), block_ = at("block"), pick_ = at("pick");
  return true;
}
void AlphaFloorProgram::set(int blockW, int blockH, int channel) const {
  program_.set(src_, int(kReductionUnit));
  program_.set(block_, float(blockW), float(blockH));
  program_.set(pick_, channel == 0 ? 1.f : 0.f, channel == 1 ? 1.f : 0.f,
               channel == 2 ? 1.f : 0.f, channel == 3 ? 1.f : 0.f);
}

bool BlurProgram::build(std::string* error) {
  if (!link(glsl::fields_blur_frag, error)) return false;
  src_ = at("src"), passIndex_ = at("passIndex"), prev_ = at("prevTex");
  amin_ = at("amin"), warm_ = at("warm");
  return true;
}
void BlurProgram::setAcross() const {
  program_.set(src_, int(kMaskWorkUnit));
  program_.set(passIndex_, 0.f);
}
void BlurProgram::setDown(float amin, float warm) const {
  program_.set(src_, int(kMaskWorkUnit));
  program_.set(passIndex_, 1.f);
  program_.set(prev_, int(kMaskFieldUnit));
  program_.set(amin_, amin);
  program_.set(warm_, warm);
}

bool MotionProgram::build(std::string* error) {
  if (!link(glsl::fields_motion_frag, error)) return false;
  input_ = at("inputTexture"), prev_ = at("prevTex"), maxUV_ = at("maxUV");
  fieldTexel_ = at("fieldTexel"), sens_ = at("sens"), decay_ = at("decay"), warm_ = at("warm");
  return true;
}
void MotionProgram::set(const gl::FrameInput& host, float fieldTexelY, float sens, float decay,
                        float warm) const {
  program_.set(input_, int(kPictureUnit));
  program_.set(prev_, int(kHistoryUnit));
  program_.set(maxUV_, host.maxU(), host.maxV());
  program_.set(fieldTexel_, analysis::kFieldTexelX, fieldTexelY);
  program_.set(sens_, sens);
  program_.set(decay_, decay);
  program_.set(warm_, warm);
}

bool StabiliseProgram::build(std::string* error) {
  if (!link(glsl::fields_stabilise_frag, error)) return false;
  input_ = at("inputTexture"), prev_ = at("prevTex"), sampleMax_ = at("sampleMax");
  amin_ = at("amin"), warm_ = at("warm");
  return true;
}
void StabiliseProgram::set(const gl::FrameInput& host, float amin, float warm) const {
  program_.set(input_, int(kPictureUnit));
  program_.set(prev_, int(kPrevPictureUnit));
  // The centre of the last visible texel: nothing beyond the picture is read.
  const float hw = float(std::max(1u, host.hardwareWidth));
  const float hh = float(std::max(1u, host.hardwareHeight));
  program_.set(sampleMax_, (float(std::max(1u, host.width)) - 0.5f) / hw,
               (float(std::max(1u, host.height)) - 0.5f) / hh);
  program_.set(amin_, amin);
  program_.set(warm_, warm);
}

bool RevealProgram::build(std::string* error) {
  if (!link(glsl::fields_reveal_frag, error)) return false;
  cur_ = at("curTex"), prev_ = at("prevTex"), hist_ = at("histTex"), texel_ = at("texel");
  thr_ = at("thr"), decay_ = at("decay"), warm_ = at("warm");
  return true;
}
void RevealProgram::set(int stabWidth, int stabHeight, float threshold, float decay,
                        float warm) const {
  program_.set(cur_, int(kPictureUnit));
  program_.set(prev_, int(kPrevPictureUnit));
  program_.set(hist_, int(kHistoryUnit));
  program_.set(texel_, 1.f / float(stabWidth), 1.f / float(stabHeight));
  program_.set(thr_, threshold);
  program_.set(decay_, decay);
  program_.set(warm_, warm);
}

bool PhysicsSignalProgram::build(std::string* error) {
  if (!link(glsl::fields_physics_signal_frag, error)) return false;
  field_ = at("fieldTex"), spring_ = at("physVTex"), fieldTexel_ = at("fieldTexel");
  dt_ = at("dt"), pad_ = at("pad");
  return true;
}
void PhysicsSignalProgram::set(float fieldTexelY, float dt, int margin) const {
  program_.set(field_, int(kMaskFieldUnit));
  program_.set(spring_, int(kSpringUnit));
  program_.set(fieldTexel_, analysis::kFieldTexelX, fieldTexelY);
  program_.set(dt_, dt);
  program_.set(pad_, margin);
}

bool PhysicsProgram::build(std::string* error) {
  if (!link(glsl::fields_physics_frag, error)) return false;
  field_ = at("fieldTex"), phys_ = at("physTex"), spring_ = at("physVTex");
  signal_ = at("signalTex"), fieldTexel_ = at("fieldTexel"), signalScale_ = at("signalScale");
  signalOffset_ = at("signalOffset"), dt_ = at("dt"), warm_ = at("warm");
  inertia_ = at("inertia");
  return true;
}
void PhysicsProgram::set(int fieldWidth, int fieldHeight, int margin, float dt, float warm,
                         float inertia) const {
  program_.set(field_, int(kMaskFieldUnit));
  program_.set(phys_, int(kPhysicsUnit));
  program_.set(spring_, int(kSpringUnit));
  program_.set(signal_, int(kSignalUnit));
  program_.set(fieldTexel_, analysis::kFieldTexelX, 1.f / float(fieldHeight));
  const float sw = float(fieldWidth + 2 * margin), sh = float(fieldHeight + 2 * margin);
  program_.set(signalScale_, float(fieldWidth) / sw, float(fieldHeight) / sh);
  program_.set(signalOffset_, float(margin) / sw, float(margin) / sh);
  program_.set(dt_, dt);
  program_.set(warm_, warm);
  program_.set(inertia_, inertia);
}

bool FigureCellsProgram::build(std::string* error) {
  if (!link(glsl::fields_figure_cells_frag, error)) return false;
  picture_ = at("picture");
  return true;
}
void FigureCellsProgram::set() const { program_.set(picture_, int(kPictureUnit)); }

bool FigureReachProgram::build(std::string* error) {
  if (!link(glsl::fields_figure_reach_frag, error)) return false;
  below_ = at("below"), stride_ = at("stride");
  return true;
}
void FigureReachProgram::set(int stride) const {
  program_.set(below_, int(kReductionUnit));
  program_.set(stride_, stride);
}

}  // namespace zv
