#pragma once
// The analysis passes' programs: one small class per pass, its uniform
// locations kept after linking, typed setters, and its textures on the
// stage's named units.
#include <string>

#include "gl/frame_input.h"
#include "gl/shader_program.h"

namespace zv {

// Texture units of the analysis stages: one texture, one unit, in every pass.
enum FieldUnit : GLuint {
  kPictureUnit = 0,      // the frame's picture: the host input or its stabilised copy
  kPrevPictureUnit = 1,  // the previous frame's stabilised picture
  kHistoryUnit = 2,      // the newest member of the history a pass keeps (motion, reveal)
  kMaskWorkUnit = 3,     // the unsmoothed mask: the mask work or the blur scratch
  kMaskFieldUnit = 4,    // the newest smoothed mask field
  kPhysicsUnit = 5,      // the newest physics member
  kSpringUnit = 6,       // the newest spring member
  kSignalUnit = 7,       // the physics signal
  kReductionUnit = 8,    // the source of a step of the alpha floor
};

// What every pass program shares: building from its fragment text on the
// stage's vertex shader, and looking its uniforms up once.
class FieldProgram {
 public:
  // Compiles and links, waiting for the result.
  bool build(std::string* error) { return start(error) && finish(error); }
  // The same in two steps: start hands the build to the driver (or to the
  // process's program cache) without waiting; finish waits for it and, when
  // it linked, looks the uniforms up.
  bool start(std::string* error);
  bool finish(std::string* error);
  bool ready() const { return program_.ready(); }
  GLuint id() const { return program_.id(); }
  void release() { program_.release(); }
  const gl::ShaderProgram& program() const { return program_; }

 protected:
  virtual const char* fragment() const = 0;
  virtual void locate() = 0;
  GLint at(const char* name) const { return program_.location(name); }
  gl::ShaderProgram program_;
};

// Each pass's setters act on the program in use (bind id() first).

class MaskProgram : public FieldProgram {
 public:
  void set(const gl::FrameInput& host, float fieldTexelY, float maskMode, float lumaKey) const;

 private:
  const char* fragment() const override;
  void locate() override;
  GLint input_ = -1, maxUV_ = -1, fieldTexel_ = -1, maskMode_ = -1, lumaKey_ = -1;
};

class AlphaFloorProgram : public FieldProgram {
 public:
  // Blocks of blockW x blockH source texels: even sizes, or the whole source.
  void set(int blockW, int blockH) const;

 private:
  const char* fragment() const override;
  void locate() override;
  GLint src_ = -1, block_ = -1;
};

// The mask blur: across (the mask work into the blur scratch), then down
// (the blur scratch into the mask field, smoothed against its newest member).
class BlurProgram : public FieldProgram {
 public:
  void setAcross() const;
  void setDown(float amin, float warm) const;

 private:
  const char* fragment() const override;
  void locate() override;
  GLint src_ = -1, passIndex_ = -1, prev_ = -1, amin_ = -1, warm_ = -1;
};

class MotionProgram : public FieldProgram {
 public:
  void set(const gl::FrameInput& host, float fieldTexelY, float sens, float decay,
           float warm) const;

 private:
  const char* fragment() const override;
  void locate() override;
  GLint input_ = -1, prev_ = -1, maxUV_ = -1, fieldTexel_ = -1, sens_ = -1, decay_ = -1,
        warm_ = -1;
};

class StabiliseProgram : public FieldProgram {
 public:
  void set(const gl::FrameInput& host, float amin, float warm) const;

 private:
  const char* fragment() const override;
  void locate() override;
  GLint input_ = -1, prev_ = -1, sampleMax_ = -1, amin_ = -1, warm_ = -1;
};

class RevealProgram : public FieldProgram {
 public:
  void set(int stabWidth, int stabHeight, float threshold, float decay, float warm) const;

 private:
  const char* fragment() const override;
  void locate() override;
  GLint cur_ = -1, prev_ = -1, hist_ = -1, texel_ = -1, thr_ = -1, decay_ = -1, warm_ = -1;
};

class PhysicsSignalProgram : public FieldProgram {
 public:
  void set(float fieldTexelY, float dt, int margin) const;

 private:
  const char* fragment() const override;
  void locate() override;
  GLint field_ = -1, spring_ = -1, fieldTexel_ = -1, dt_ = -1, pad_ = -1;
};

class PhysicsProgram : public FieldProgram {
 public:
  // `fieldWidth` x `fieldHeight` fields; the signal has `margin` texels around them.
  void set(int fieldWidth, int fieldHeight, int margin, float dt, float warm,
           float inertia) const;

 private:
  const char* fragment() const override;
  void locate() override;
  GLint field_ = -1, phys_ = -1, spring_ = -1, signal_ = -1, fieldTexel_ = -1,
        signalScale_ = -1, signalOffset_ = -1, dt_ = -1, warm_ = -1, inertia_ = -1;
};

// The figure reach map: the cells (any alpha in 8 x 8 picture texels) and
// its levels (see figure_reach.h).
class FigureCellsProgram : public FieldProgram {
 public:
  void set() const;

 private:
  const char* fragment() const override;
  void locate() override;
  GLint picture_ = -1;
};

class FigureReachProgram : public FieldProgram {
 public:
  // `stride` 1 reads the cells, 2 the level below.
  void set(int stride) const;

 private:
  const char* fragment() const override;
  void locate() override;
  GLint below_ = -1, stride_ = -1;
};

}  // namespace zv
