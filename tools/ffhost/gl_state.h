#pragma once
// What a host checks around every plug-in call: the GL context must come back
// in the state the host handed over (the FFGL context contract), and a plug-in
// must not leave GL objects behind when its instances are gone.
#include <string>
#include <vector>

namespace ffhost {

// The part of the state that belongs to the host and differs from call to call.
struct HostBinding {
  int drawFramebuffer = 0;
  int readFramebuffer = 0;
  int viewport[4] = {0, 0, 0, 0};
};

// Needs a current GL context.
HostBinding captureHostBinding();

// Compares the current context against the contract: program 0, active unit
// GL_TEXTURE0, no 2D texture on any unit, no array/element/uniform/pixel-pack/
// pixel-unpack buffer, vertex array 0, blend/depth test/scissor/cull face off,
// and `expected` frame buffers and viewport. Also reports GL errors left
// pending (they are drained). One string per violation; empty when clean.
// Leaves the active unit as it found it.
std::vector<std::string> checkContract(const HostBinding& expected);

// True for the strings checkContract produces for pending GL errors, so callers
// that provoke them on purpose can tell them from state violations.
bool isGlErrorViolation(const std::string& violation);

// Live GL objects, found by asking glIs* for every name from 1 up to the
// highest each namespace has handed out (and at least up to maxName).
struct GlObjectCounts {
  int textures = 0;
  int framebuffers = 0;
  int renderbuffers = 0;
  int programs = 0;
  int shaders = 0;
  int buffers = 0;
  int vertexArrays = 0;
  int queries = 0;
  int samplers = 0;

  int total() const;
  std::string toString() const;
  bool operator==(const GlObjectCounts& other) const;
  bool operator!=(const GlObjectCounts& other) const { return !(*this == other); }
};

GlObjectCounts countGlObjects(unsigned maxName = 16384);

}  // namespace ffhost
