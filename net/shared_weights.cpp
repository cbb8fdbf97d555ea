/*
 * Keeps one uniform buffer for each distinct set of weights on a GL context and counts the handles
 * to it. acquireWeights() looks for a match by context, digest and padded size before uploading.
 * releaseWeights() drops the entry with its last handle, so each successful acquire needs one
 * release.
 */
#include "net/shared_weights.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/platform.h"

namespace zv::net {

struct SharedWeightBuffer {
  void* context = nullptr;
  std::uint64_t digest = 0;
  std::size_t size = 0;  // floats, padding included
  int refCount = 0;
  gl::GlBuffer buffer;
};

namespace {

// Entries go with their last reference. One still held at exit (a host that
// never de-instantiated) is not deleted then: its context may be gone.
std::vector<SharedWeightBuffer*>& registry() {
  static std::vector<SharedWeightBuffer*> buffers;
  return buffers;
}

// Hashes bit patterns, so 0.0 and -0.0 give different digests. The multiplication wraps modulo
// 2^64.
std::uint64_t digestOf(const std::vector<float>& values) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a over the bytes
  const auto* bytes = reinterpret_cast<const unsigned char*>(values.data());
  for (std::size_t i = 0; i < values.size() * sizeof(float); ++i) {
    h ^= bytes[i];
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

bool acquireWeights(WeightHandle& handle, const std::vector<float>& weights, std::size_t paddingVec4s) {
  // The old reference goes first, so on failure the handle is null.
  releaseWeights(handle);
  void* context = zv::platform::currentGlContext();
  const std::uint64_t digest = digestOf(weights);
  // In floats: 1000 weights with 1024 vec4s of padding make 1000 + 4096 = 5096.
  const std::size_t size = weights.size() + paddingVec4s * 4;
  for (SharedWeightBuffer* b : registry()) {
    if (b->context == context && b->digest == digest && b->size == size) {
      b->refCount += 1;
      handle = b;
      return true;
    }
  }
  gl::GlBuffer buffer(gl::genBuffer());
  if (!buffer) return false;
  std::vector<float> padded(weights);
  padded.resize(size, 0.f);
  GLint previous = 0;
  glGetIntegerv(GL_UNIFORM_BUFFER_BINDING, &previous);
  glBindBuffer(GL_UNIFORM_BUFFER, buffer.get());
  glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(padded.size() * sizeof(float)),
               padded.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_UNIFORM_BUFFER, static_cast<GLuint>(previous));
  auto fresh = std::make_unique<SharedWeightBuffer>();
  fresh->context = context;
  fresh->digest = digest;
  fresh->size = size;
  fresh->refCount = 1;
  fresh->buffer = std::move(buffer);
  handle = fresh.get();
  registry().push_back(fresh.release());
  return true;
}

void releaseWeights(WeightHandle& handle) {
  if (!handle) return;
  SharedWeightBuffer* b = handle;
  handle = nullptr;
  if (--b->refCount > 0) return;
  // The entry leaves the registry before it is deleted, so no later lookup can meet a dangling
  // pointer.
  auto& all = registry();
  all.erase(std::remove(all.begin(), all.end(), b), all.end());
  delete b;
}

GLuint weightBuffer(WeightHandle handle) { return handle ? handle->buffer.get() : 0; }

std::size_t sharedWeightBuffers() { return registry().size(); }

}  // namespace zv::net
