#pragma once
// Process-wide pool of shared RGBA8 output targets, keyed by GL context and
// size. Instances that render at the same size on one context share a target
// (one after the other within the host's frame); a pooled target is deleted
// when its last reference goes.
#include <cstddef>

#include "gl/render_target.h"

namespace gl {

struct PooledTarget {
  void* context = nullptr;
  int width = 0;
  int height = 0;
  GLenum format = GL_RGBA8;
  int refCount = 0;
  RenderTarget target;
};

// An instance's reference to a pooled target (none when null).
using PoolHandle = PooledTarget*;

// Makes `handle` hold a pooled RGBA8 target of this size on the current context.
bool poolAcquire(PoolHandle& handle, int width, int height);
// Drops the handle's reference; the last reference deletes the target.
void poolRelease(PoolHandle& handle);

// Number of pooled targets alive (for tests and tools).
std::size_t poolSize();

}  // namespace gl
