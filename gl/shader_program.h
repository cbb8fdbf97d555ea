#pragma once
// A linked GLSL program with uniform setters, by name or by a location kept
// after linking, and a check that every active uniform was given a value.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "gl/gl_objects.h"

namespace gl {

// Whether the current context's driver compiles and links in threads of its
// own (GL_KHR_parallel_shader_compile or the ARB form), so that a program's
// completion can be asked without waiting for it.
bool driverCompilesInParallel();

class ShaderProgram {
 public:
  ShaderProgram();
  ShaderProgram(ShaderProgram&&) noexcept;
  ShaderProgram& operator=(ShaderProgram&&) noexcept;
  ~ShaderProgram();

  // Texts this process has built into a program before, on the same driver,
  // are loaded from the process's program cache (gl/program_cache.h) instead.
  // Such a load counts as the build's work: startBuild only notes it, and it
  // happens when the build is finished or asked about.
  //
  // Compiles and links; on failure returns false, keeps nothing and writes the
  // compiler's or linker's log, prefixed by the failing stage's label
  // ("Vertex Shader error:", "Fragment Shader error:", "Program link error:"),
  // into `error` when given.
  bool build(const char* vertexSource, const char* fragmentSource, std::string* error = nullptr);

  // The same in steps, for programs a frame can do without until they are
  // ready. startBuild hands both stages and the link to the driver and returns
  // without asking how they went (false only when no GL object can be made);
  // the program is not ready until a later call has seen the link succeed.
  bool startBuild(const char* vertexSource, const char* fragmentSource,
                  std::string* error = nullptr);
  bool building() const { return static_cast<bool>(pending_); }
  // Whether the started build is a load from the process's cache, which
  // cannot fail to give a program (a binary the driver turns down is compiled
  // from texts that linked before).
  bool loadingFromCache() const;
  // Whether the started build is over (ready() then tells how it ended). Asks
  // the driver without waiting where it compiles in parallel; elsewhere it
  // waits for the build, and a load from the process's cache is done at the
  // first ask. Also true when nothing was building.
  bool buildFinished(std::string* error = nullptr);
  // Waits for the started build to end; returns ready().
  bool finishBuild(std::string* error = nullptr);

  void release();

  bool ready() const { return static_cast<bool>(program_); }
  // Whether the program came from the process's program cache rather than the compiler.
  bool loadedFromCache() const { return loadedFromCache_; }
  GLuint id() const { return program_.get(); }

  // Setters act on the program currently in use; unknown names are ignored.
  // Locations are looked up by name as before, from a table filled when the
  // program links (its active uniforms) and by the driver for any other name
  // on first use; a program does not change after linking, so neither do they.
  GLint location(const char* name) const;
  void setFloat(const char* name, float v) const;
  void setInt(const char* name, int v) const;
  void setVec2(const char* name, float x, float y) const;
  void setVec3(const char* name, float x, float y, float z) const;
  void setVec4(const char* name, float x, float y, float z, float w) const;

  // The same by a location from location(), for passes that keep theirs after
  // linking; -1 is ignored as GL ignores it.
  void set(GLint location, int v) const;
  void set(GLint location, int x, int y) const;
  void set(GLint location, int x, int y, int z) const;
  void set(GLint location, float v) const;
  void set(GLint location, float x, float y) const;
  void set(GLint location, float x, float y, float z) const;
  void set(GLint location, float x, float y, float z, float w) const;

  // Active uniforms no setter has given a value since linking (a uniform left
  // at GL's zero is almost always a forgotten setter). Empty once all are set.
  std::vector<std::string> uniformsNeverSet() const;

 private:
  bool startCompile(const char* vertexSource, const char* fragmentSource, std::string cacheKey,
                    std::string* error);
  void cacheActiveUniforms();
  void markSet(GLint location) const {
    if (!neverSet_.empty()) forgetUnset(location);
  }
  void forgetUnset(GLint location) const;

  struct PendingBuild;
  std::unique_ptr<PendingBuild> pending_;  // a started build not yet seen through
  GlProgram program_;
  bool loadedFromCache_ = false;
  mutable std::unordered_map<std::string, GLint> locations_;
  // Locations of active uniforms not set yet, with their names; shrinks to empty.
  mutable std::vector<std::pair<GLint, std::string>> neverSet_;
};

}  // namespace gl
