#pragma once
// The packed weights of a plan as one uniform buffer per GL context, shared by
// every runner on that context that runs the same weights (converted and
// uploaded once, like the pooled targets).
#include <cstddef>
#include <vector>

#include "gl/gl_objects.h"

namespace zv::net {

struct SharedWeightBuffer;
using WeightHandle = SharedWeightBuffer*;

// Makes `handle` hold a buffer with `weights` (vec4s) on the current context,
// followed by `paddingVec4s` zero vec4s so that a fixed-size range may start at
// any weight. Returns false when the buffer cannot be made.
bool acquireWeights(WeightHandle& handle, const std::vector<float>& weights, std::size_t paddingVec4s);
void releaseWeights(WeightHandle& handle);
GLuint weightBuffer(WeightHandle handle);

// Number of shared weight buffers alive (for tests).
std::size_t sharedWeightBuffers();

}  // namespace zv::net
