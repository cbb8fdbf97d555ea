/*
 * Keeps a mutex-guarded map from key to program binary, plus a list of the same keys that decides
 * which entry is dropped. Adding or removing a key updates both under one lock. The driver query
 * and the key builder call GL and need a current context; the cache methods make no GL calls.
 */
#include "gl/program_cache.h"

#include <algorithm>
#include <utility>

namespace gl {
namespace {

std::string glText(GLenum name) {
  const auto* text = reinterpret_cast<const char*>(glGetString(name));
  return text ? text : "";
}

}  // namespace

ProgramCache& ProgramCache::shared() {
  static ProgramCache cache;
  return cache;
}

std::optional<ProgramBinary> ProgramCache::find(const std::string& key) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto it = binaries_.find(key);
  if (it == binaries_.end()) return std::nullopt;
  return it->second;
}

bool ProgramCache::holds(const std::string& key) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return binaries_.count(key) > 0;
}

void ProgramCache::store(const std::string& key, ProgramBinary binary) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Storing a known key again replaces its binary but keeps its old place in the order.
  if (binaries_.count(key) == 0) order_.push_back(key);
  binaries_[key] = std::move(binary);
  // A 65th key pushes out the front one.
  while (binaries_.size() > kMaxPrograms) {
    binaries_.erase(order_.front());
    order_.pop_front();
  }
}

void ProgramCache::forget(const std::string& key) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (binaries_.erase(key) > 0) order_.remove(key);
}

void ProgramCache::clear() {
  const std::lock_guard<std::mutex> lock(mutex_);
  binaries_.clear();
  order_.clear();
}

size_t ProgramCache::size() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return binaries_.size();
}

bool driverKeepsProgramBinaries() {
  GLint formats = 0;
  glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
  return formats > 0;
}

std::string programKey(const char* vertexSource, const char* fragmentSource) {
  std::string key = glText(GL_RENDERER);
  key += '\n';
  key += glText(GL_VERSION);
  // C strings hold no NUL, so "ab" + "c" and "a" + "bc" give different keys.
  key += '\0';
  key += vertexSource;
  key += '\0';
  key += fragmentSource;
  return key;
}

}  // namespace gl
