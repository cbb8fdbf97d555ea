#pragma once
// Linked programs kept as the driver's own binaries for the life of the
// process. A program built again from the same texts on the same driver is
// loaded rather than compiled, so a host adding another instance of an
// effect, or adding it again, does not wait for the compiler. Only programs
// that linked are kept; a binary the driver turns down is dropped and its
// program compiled from the texts.
#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "gl/gl.h"

namespace gl {

struct ProgramBinary {
  GLenum format = 0;
  std::vector<unsigned char> bytes;
};

class ProgramCache {
 public:
  // Beyond this many programs the one stored longest ago is dropped.
  static constexpr size_t kMaxPrograms = 64;

  // The process's one cache, shared by every instance on every context;
  // safe to use from several threads.
  static ProgramCache& shared();

  std::optional<ProgramBinary> find(const std::string& key) const;
  bool holds(const std::string& key) const;
  void store(const std::string& key, ProgramBinary binary);
  void forget(const std::string& key);
  void clear();
  size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::list<std::string> order_;  // stored longest ago first
  std::unordered_map<std::string, ProgramBinary> binaries_;
};

// Whether the current context's driver hands out program binaries and takes
// them back.
bool driverKeepsProgramBinaries();
// A program's key: the current context's driver (renderer and version) and both texts.
std::string programKey(const char* vertexSource, const char* fragmentSource);

}  // namespace gl
