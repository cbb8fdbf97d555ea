#pragma once
// The debris stage's GLSL programs. Each pass's samplers are fixed to the
// stage's texture units once after linking (a texture sits on the same unit
// in every pass), and its other uniforms' locations are kept then.
#include <initializer_list>
#include <utility>
#include <vector>

#include "debris/materials.h"
#include "gl/shader_program.h"

namespace zv {

// Texture units of every debris pass.
namespace debris_unit {
constexpr int kFx = 0;      // the effect output of this frame
constexpr int kAtlas = 1;   // the current piece atlas
constexpr int kState = 2;   // S0..S3 on kState + 0..3
constexpr int kTiles = 6;   // the composite's per-tile piece lists
constexpr int kReach = 7;   // per piece: where it can draw
constexpr int kPhys = 8;    // body velocity field
constexpr int kMask = 9;    // mask field (coverage and blurs)
constexpr int kMotion = 10; // motion history
}  // namespace debris_unit

// The material columns a program declares, with their locations.
class MaterialUniforms {
 public:
  void locate(const gl::ShaderProgram& program);
  // The row to the program in use; "Collide" scales the row's mCollide.
  void send(const gl::ShaderProgram& program, const DebrisMaterial& row, float collide) const;

 private:
  std::vector<std::pair<GLint, float DebrisMaterial::*>> floats_;
  GLint shape_ = -1;
  GLint collide_ = -1;
};

// What every debris pass has: the program and the set-up after linking.
class DebrisPass {
 public:
  bool ready() const { return program_.ready(); }
  void release() { program_.release(); }
  GLuint id() const { return program_.id(); }
  const gl::ShaderProgram& program() const { return program_; }

 protected:
  struct Sampler {
    const char* name;
    int unit;
  };
  // Links and gives the state samplers and each of `samplers` its unit.
  bool link(const char* vertex, const char* fragment, std::initializer_list<Sampler> samplers);
  GLint at(const char* name) const { return program_.location(name); }

  gl::ShaderProgram program_;
};

// The four simulation draws (one per state texture).
struct SimulatePass : DebrisPass {
  bool build();
  GLint useMotion = -1, dt = -1, amount = -1, inertia = -1, seed = -1, stage = -1, aspect = -1,
        floor = -1;
  MaterialUniforms material;
};

// The atlas capture.
struct AtlasPass : DebrisPass {
  bool build();
  GLint aspect = -1;
};

// Per piece, where it can draw.
struct ReachPass : DebrisPass {
  bool build();
  GLint lastDt = -1, aspect = -1;
  MaterialUniforms material;
};

// Per screen tile, the pieces that can reach it.
struct CullPass : DebrisPass {
  bool build();
  GLint viewSize = -1, tileSize = -1, aspect = -1;
};

// The effect output where no piece reaches.
struct FillPass : DebrisPass {
  bool build();
  GLint viewOrigin = -1, viewSize = -1;
};

// The composite, one instance per screen tile.
struct CompositePass : DebrisPass {
  bool build();
  GLint culled = -1, onlyListed = -1, viewOrigin = -1, viewSize = -1, tileSize = -1, lastDt = -1,
        aspect = -1, ptime = -1;
  MaterialUniforms material;
};

struct DebrisPrograms {
  SimulatePass simulate;
  AtlasPass atlas;
  ReachPass reach;
  CullPass cull;
  FillPass fill;
  CompositePass composite;

  // All or nothing: a failure keeps no program.
  bool build();
  bool ready() const;
  void release();
  // Each pass's program by the pass's name, for checks over all of them.
  struct Named {
    const char* pass;
    const gl::ShaderProgram* program;
  };
  std::vector<Named> all() const;
};

}  // namespace zv
