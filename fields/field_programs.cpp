/*
 * Builds the analysis programs and feeds each pass its uniforms. Building starts the compile on
 * the shared vertex shader, then waits for the link, after which the subclass looks up its uniform
 * locations once. To draw, a stage binds the program and calls its setter, which writes the pass's
 * numbers and points its samplers at the fixed units of FieldUnit. The setters bind no textures,
 * so the stage must put the right one on each unit before drawing. Values written stay in the
 * program until they are written again.
 */
#include "fields/field_programs.h"

#include <algorithm>

#include "fields/field_rates.h"
#include "zv_glsl.h"

namespace zv {

// Only the fragment text differs between passes. No location is looked up here, because uniform
// locations exist only once the program has linked.
bool FieldProgram::start(std::string* error) {
  return program_.startBuild(glsl::gl_pass_vert, fragment(), error);
}

bool FieldProgram::finish(std::string* error) {
  // A failed build returns before the lookup, so the locations stay as they were, -1 in a new
  // object.
  if (!program_.finishBuild(error)) return false;
  locate();
  return true;
}

const char* MaskProgram::fragment() const { return glsl::fields_mask_frag; }
void MaskProgram::locate() {
  input_ = at("inputTexture"), maxUV_ = at("maxUV"), fieldTexel_ = at("fieldTexel");
  maskMode_ = at("maskMode"), lumaKey_ = at("lumaKey");
}
void MaskProgram::set(const gl::FrameInput& host, float fieldTexelY, float maskMode,
                      float lumaKey) const {
  // Sampler uniforms take a signed int and the unit enum is unsigned, hence the cast in each
  // setter.
  program_.set(input_, int(kPictureUnit));
  program_.set(maxUV_, host.maxU(), host.maxV());
  // The x step is a constant because fields are 480 texels wide; the y step depends on the field
  // height, so the caller passes it.
  program_.set(fieldTexel_, analysis::kFieldTexelX, fieldTexelY);
  program_.set(maskMode_, maskMode);
  program_.set(lumaKey_, lumaKey);
}

const char* AlphaFloorProgram::fragment() const { return glsl::fields_alpha_floor_frag; }
void AlphaFloorProgram::locate() { src_ = at("src"), block_ = at("block"); }
void AlphaFloorProgram::set(int blockW, int blockH) const {
  program_.set(src_, int(kReductionUnit));
  program_.set(block_, float(blockW), float(blockH));
}

const char* BlurProgram::fragment() const { return glsl::fields_blur_frag; }
void BlurProgram::locate() {
  src_ = at("src"), passIndex_ = at("passIndex"), prev_ = at("prevTex");
  amin_ = at("amin"), warm_ = at("warm");
}
// Sets only the source and the pass index. The smoothing inputs belong to the downward pass and
// keep whatever setDown last wrote.
void BlurProgram::setAcross() const {
  program_.set(src_, int(kMaskWorkUnit));
  program_.set(passIndex_, 0.f);
}
// Both passes read the mask work unit, so the stage must rebind it in between: the mask work for
// the across pass, the blur scratch for this one.
void BlurProgram::setDown(float amin, float warm) const {
  program_.set(src_, int(kMaskWorkUnit));
  program_.set(passIndex_, 1.f);
  program_.set(prev_, int(kMaskFieldUnit));
  program_.set(amin_, amin);
  program_.set(warm_, warm);
}

const char* MotionProgram::fragment() const { return glsl::fields_motion_frag; }
void MotionProgram::locate() {
  input_ = at("inputTexture"), prev_ = at("prevTex"), maxUV_ = at("maxUV");
  fieldTexel_ = at("fieldTexel"), sens_ = at("sens"), decay_ = at("decay"), warm_ = at("warm");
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

const char* StabiliseProgram::fragment() const { return glsl::fields_stabilise_frag; }
void StabiliseProgram::locate() {
  input_ = at("inputTexture"), prev_ = at("prevTex"), sampleMax_ = at("sampleMax");
  amin_ = at("amin"), warm_ = at("warm");
}
void StabiliseProgram::set(const gl::FrameInput& host, float amin, float warm) const {
  program_.set(input_, int(kPictureUnit));
  program_.set(prev_, int(kPrevPictureUnit));
  // The centre of the last visible texel: nothing beyond the picture is read.
  const float hw = float(std::max(1u, host.hardwareWidth));
  const float hh = float(std::max(1u, host.hardwareHeight));
  // 1080 visible columns in a 1088 wide buffer give 1079.5 / 1088 = 0.9922. Taking sizes as at
  // least 1 keeps the divisor above zero and the result positive when a size is 0.
  program_.set(sampleMax_, (float(std::max(1u, host.width)) - 0.5f) / hw,
               (float(std::max(1u, host.height)) - 0.5f) / hh);
  program_.set(amin_, amin);
  program_.set(warm_, warm);
}

const char* RevealProgram::fragment() const { return glsl::fields_reveal_frag; }
void RevealProgram::locate() {
  cur_ = at("curTex"), prev_ = at("prevTex"), hist_ = at("histTex"), texel_ = at("texel");
  thr_ = at("thr"), decay_ = at("decay"), warm_ = at("warm");
}
void RevealProgram::set(int stabWidth, int stabHeight, float threshold, float decay,
                        float warm) const {
  program_.set(cur_, int(kPictureUnit));
  program_.set(prev_, int(kPrevPictureUnit));
  program_.set(hist_, int(kHistoryUnit));
  // Both sizes must be above zero, since they are divisors here.
  program_.set(texel_, 1.f / float(stabWidth), 1.f / float(stabHeight));
  program_.set(thr_, threshold);
  program_.set(decay_, decay);
  program_.set(warm_, warm);
}

const char* PhysicsSignalProgram::fragment() const { return glsl::fields_physics_signal_frag; }
void PhysicsSignalProgram::locate() {
  field_ = at("fieldTex"), spring_ = at("physVTex"), fieldTexel_ = at("fieldTexel");
  dt_ = at("dt"), pad_ = at("pad");
}
void PhysicsSignalProgram::set(float fieldTexelY, float dt, int margin) const {
  program_.set(field_, int(kMaskFieldUnit));
  program_.set(spring_, int(kSpringUnit));
  program_.set(fieldTexel_, analysis::kFieldTexelX, fieldTexelY);
  program_.set(dt_, dt);
  program_.set(pad_, margin);
}

const char* PhysicsProgram::fragment() const { return glsl::fields_physics_frag; }
void PhysicsProgram::locate() {
  field_ = at("fieldTex"), phys_ = at("physTex"), spring_ = at("physVTex");
  signal_ = at("signalTex"), fieldTexel_ = at("fieldTexel"), signalScale_ = at("signalScale");
  signalOffset_ = at("signalOffset"), dt_ = at("dt"), warm_ = at("warm");
  inertia_ = at("inertia");
}
void PhysicsProgram::set(int fieldWidth, int fieldHeight, int margin, float dt, float warm,
                         float inertia) const {
  program_.set(field_, int(kMaskFieldUnit));
  program_.set(phys_, int(kPhysicsUnit));
  program_.set(spring_, int(kSpringUnit));
  program_.set(signal_, int(kSignalUnit));
  program_.set(fieldTexel_, analysis::kFieldTexelX, 1.f / float(fieldHeight));
  // Scale and offset turn a field coordinate into one on the larger signal texture, as u * scale +
  // offset. With 480 columns and a margin of 8 the signal is 496 wide: scale 0.9677 and offset
  // 0.0161, so field 0..1 lands on 0.0161..0.9839.
  const float sw = float(fieldWidth + 2 * margin), sh = float(fieldHeight + 2 * margin);
  program_.set(signalScale_, float(fieldWidth) / sw, float(fieldHeight) / sh);
  program_.set(signalOffset_, float(margin) / sw, float(margin) / sh);
  program_.set(dt_, dt);
  program_.set(warm_, warm);
  program_.set(inertia_, inertia);
}

const char* FigureCellsProgram::fragment() const { return glsl::fields_figure_cells_frag; }
void FigureCellsProgram::locate() {
  picture_ = at("picture");
}
void FigureCellsProgram::set() const { program_.set(picture_, int(kPictureUnit)); }

const char* FigureReachProgram::fragment() const { return glsl::fields_figure_reach_frag; }
void FigureReachProgram::locate() {
  below_ = at("below"), stride_ = at("stride");
}
// The source shares its unit with the alpha floor's, so the caller binds it anew for each level.
void FigureReachProgram::set(int stride) const {
  program_.set(below_, int(kReductionUnit));
  program_.set(stride_, stride);
}

}  // namespace zv
