/*
 * Builds the six GLSL programs of the debris stage and keeps the uniform locations its draw code
 * needs. A pass's build() hands its sources and its own samplers to link(), which builds the
 * program, binds it and fixes the samplers to units; then it looks up the remaining locations with
 * at(). Passes that draw by material also locate the material columns, and send() later writes a
 * row through those locations while the program is bound. DebrisPrograms builds and releases the
 * six together.
 */
#include "debris/debris_programs.h"

#include "debris/debris_state.h"
#include "gl/scoped_bindings.h"
#include "zv_glsl.h"

namespace zv {
namespace {

// The float columns sent as they are, by uniform name; mShape and mCollide apart.
struct FloatColumn {
  const char* uniform;
  // A pointer to member, so one table serves any row: `row.*value` reads this column from
  // whichever material is being sent.
  float DebrisMaterial::*value;
};
// A new float column in DebrisMaterial needs an entry here too, or locate() never looks for it and
// send() leaves its uniform alone.
constexpr FloatColumn kFloatColumns[] = {
    {"mG", &DebrisMaterial::mG},           {"mTau", &DebrisMaterial::mTau},
    {"mInherit", &DebrisMaterial::mInherit}, {"mPop", &DebrisMaterial::mPop},
    {"mSpin", &DebrisMaterial::mSpin},     {"mFlutA", &DebrisMaterial::mFlutA},
    {"mFlutW", &DebrisMaterial::mFlutW},   {"mStretch", &DebrisMaterial::mStretch},
    {"mExpand", &DebrisMaterial::mExpand}, {"mTwinkle", &DebrisMaterial::mTwinkle},
    {"mAdditive", &DebrisMaterial::mAdditive}, {"mLife", &DebrisMaterial::mLife},
    {"mSizeMin", &DebrisMaterial::mSizeMin}, {"mSizeMax", &DebrisMaterial::mSizeMax},
    {"mSpawn", &DebrisMaterial::mSpawn},   {"mDrip", &DebrisMaterial::mDrip},
    {"mQuant", &DebrisMaterial::mQuant},   {"mTurb", &DebrisMaterial::mTurb},
    {"mSizeBy", &DebrisMaterial::mSizeBy}, {"mRest", &DebrisMaterial::mRest},
    {"mFric", &DebrisMaterial::mFric},
};

using debris_unit::kState;

}  // namespace

// Clearing first lets a rebuilt program replace the old locations instead of adding to them.
void MaterialUniforms::locate(const gl::ShaderProgram& program) {
  floats_.clear();
  for (const FloatColumn& column : kFloatColumns) {
    const GLint loc = program.location(column.uniform);
    // A program may declare only some of the columns; those without a location are dropped here,
    // so send() doesn't visit them on every frame.
    if (loc >= 0) floats_.emplace_back(loc, column.value);
  }
  shape_ = program.location("mShape");
  collide_ = program.location("mCollide");
}

// Writes uniforms of the bound program, so the caller binds `program` first, and locate() must
// have run on that same program.
void MaterialUniforms::send(const gl::ShaderProgram& program, const DebrisMaterial& row,
                            float collide) const {
  for (const auto& [loc, value] : floats_) program.set(loc, row.*value);
  // Sent as an int, apart from the float table, because the column holds a DebrisShape value.
  program.set(shape_, int(row.mShape));
  program.set(collide_, row.mCollide * collide);
}

// Must succeed before at() is used: locations belong to the linked program. On failure the build()
// methods return at once and leave their location members as they were.
bool DebrisPass::link(const char* vertex, const char* fragment,
                      std::initializer_list<Sampler> samplers) {
  if (!program_.build(vertex, fragment)) return false;
  // Sampler units are uniforms too, so the program has to be in use while they are set; the
  // binding ends with this function.
  gl::ScopedProgramBinding use(program_.id());
  // The state textures are on the same units in every pass (a pass that does
  // not declare one gets location -1, which set() ignores).
  const char* const states[] = {"s0Tex", "s1Tex", "s2Tex", "s3Tex"};
  // With kState at 2, s0Tex to s3Tex get units 2 to 5, just below kTiles at 6.
  for (int s = 0; s < DebrisTargets::kStateCount; ++s) program_.set(program_.location(states[s]), kState + s);
  for (const Sampler& sampler : samplers) program_.set(program_.location(sampler.name), sampler.unit);
  return true;
}

bool SimulatePass::build() {
  if (!link(glsl::gl_pass_vert, glsl::debris_simulate_frag,
            {{"fxTex", debris_unit::kFx},
             {"physTex", debris_unit::kPhys},
             {"fieldTex", debris_unit::kMask},
             {"motionTex", debris_unit::kMotion}}))
    return false;
  useMotion = at("useMotion");
  dt = at("dt");
  amount = at("amount");
  inertia = at("inertia");
  seed = at("seed");
  stage = at("stage");
  aspect = at("aspect");
  floor = at("mFloor");
  material.locate(program_);
  return true;
}

bool AtlasPass::build() {
  // The pass writes the next atlas from the current one and the states just written.
  if (!link(glsl::gl_pass_vert, glsl::debris_atlas_frag,
            {{"fxTex", debris_unit::kFx}, {"prevAtlas", debris_unit::kAtlas}}))
    return false;
  aspect = at("aspect");
  return true;
}

// No samplers of its own: the empty list still leaves link() to assign the state textures.
bool ReachPass::build() {
  if (!link(glsl::gl_pass_vert, glsl::debris_reach_frag, {})) return false;
  lastDt = at("lastDt");
  aspect = at("aspect");
  material.locate(program_);
  return true;
}

bool CullPass::build() {
  if (!link(glsl::gl_pass_vert, glsl::debris_cull_frag, {{"reachTex", debris_unit::kReach}}))
    return false;
  viewSize = at("viewSize");
  tileSize = at("tileSize");
  aspect = at("aspect");
  return true;
}

bool FillPass::build() {
  if (!link(glsl::gl_pass_vert, glsl::debris_fill_frag, {{"fxTex", debris_unit::kFx}}))
    return false;
  viewOrigin = at("viewOrigin");
  viewSize = at("viewSize");
  return true;
}

// Takes its own vertex shader instead of the full-pass one, since it is drawn as one instance per
// screen tile.
bool CompositePass::build() {
  if (!link(glsl::debris_tile_vert, glsl::debris_composite_frag,
            {{"fxTex", debris_unit::kFx},
             {"atlasTex", debris_unit::kAtlas},
             {"tileTex", debris_unit::kTiles},
             {"reachTex", debris_unit::kReach}}))
    return false;
  culled = at("culled");
  onlyListed = at("onlyListed");
  viewOrigin = at("viewOrigin");
  viewSize = at("viewSize");
  tileSize = at("tileSize");
  lastDt = at("lastDt");
  aspect = at("aspect");
  ptime = at("ptime");
  material.locate(program_);
  return true;
}

bool DebrisPrograms::build() {
  // The chain stops at the first failure, so the passes before it are already built by then;
  // release() drops those as well, and ready() can't be left true for part of the set.
  if (simulate.build() && composite.build() && atlas.build() && reach.build() && cull.build() &&
      fill.build())
    return true;
  release();
  return false;
}

bool DebrisPrograms::ready() const {
  return simulate.ready() && composite.ready() && atlas.ready() && reach.ready() && cull.ready() &&
         fill.ready();
}

void DebrisPrograms::release() {
  simulate.release();
  composite.release();
  atlas.release();
  reach.release();
  cull.release();
  fill.release();
}

// The pointers lead into this object's own passes, so the list must not outlive it.
std::vector<DebrisPrograms::Named> DebrisPrograms::all() const {
  return {{"simulate", &simulate.program()}, {"atlas", &atlas.program()},
          {"reach", &reach.program()},       {"cull", &cull.program()},
          {"fill", &fill.program()},         {"composite", &composite.program()}};
}

}  // namespace zv
