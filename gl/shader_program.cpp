#include "gl/shader_program.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "gl/program_cache.h"

namespace gl {
namespace {

std::string shaderLog(GLuint shader) {
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  std::vector<char> text(static_cast<size_t>(length > 0 ? length : 1) + 1, '\0');
  glGetShaderInfoLog(shader, static_cast<GLsizei>(text.size() - 1), nullptr, text.data());
  return text.data();
}

std::string programLog(GLuint program) {
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  std::vector<char> text(static_cast<size_t>(length > 0 ? length : 1) + 1, '\0');
  glGetProgramInfoLog(program, static_cast<GLsizei>(text.size() - 1), nullptr, text.data());
  return text.data();
}

// Hands one stage to the driver without asking how it went.
bool startStage(GlShader& shader, GLenum stage, const char* source, const char* label,
                std::string* error) {
  shader.reset(glCreateShader(stage));
  if (!shader) {
    if (error) *error = std::string(label) + " could not create shader object";
    return false;
  }
  glShaderSource(shader.get(), 1, &source, nullptr);
  glCompileShader(shader.get());
  return true;
}

bool stageCompiled(const GlShader& shader, const char* label, std::string* error) {
  GLint ok = GL_FALSE;
  glGetShaderiv(shader.get(), GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return true;
  if (error) *error = std::string(label) + "\n" + shaderLog(shader.get());
  return false;
}

// Both extensions name the same query (GL_COMPLETION_STATUS_KHR/_ARB).
constexpr GLenum kCompletionStatus = 0x91B1;

// A binary of a format the driver does not list would leave an error in the
// host's context; such a binary is turned down before it is offered.
bool driverTakesFormat(GLenum format) {
  GLint count = 0;
  glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &count);
  if (count <= 0) return false;
  std::vector<GLint> formats(static_cast<size_t>(count));
  glGetIntegerv(GL_PROGRAM_BINARY_FORMATS, formats.data());
  return std::find(formats.begin(), formats.end(), static_cast<GLint>(format)) != formats.end();
}

// The linked program from the cache, or nothing when it holds none for `key`
// or the driver turns its binary down (which is then forgotten).
GlProgram loadKept(const std::string& key) {
  const std::optional<ProgramBinary> binary = ProgramCache::shared().find(key);
  if (!binary) return GlProgram();
  GlProgram program(driverTakesFormat(binary->format) ? glCreateProgram() : 0);
  GLint linked = GL_FALSE;
  if (program) {
    glProgramBinary(program.get(), binary->format, binary->bytes.data(),
                    static_cast<GLsizei>(binary->bytes.size()));
    glGetProgramiv(program.get(), GL_LINK_STATUS, &linked);
  }
  if (linked == GL_TRUE) return program;
  ProgramCache::shared().forget(key);
  return GlProgram();
}

void keep(GLuint program, const std::string& key) {
  GLint length = 0;
  glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
  if (length <= 0) return;
  ProgramBinary binary;
  binary.bytes.resize(static_cast<size_t>(length));
  GLsizei written = 0;
  glGetProgramBinary(program, length, &written, &binary.format, binary.bytes.data());
  if (written <= 0) return;
  binary.bytes.resize(static_cast<size_t>(written));
  ProgramCache::shared().store(key, std::move(binary));
}

}  // namespace

bool driverCompilesInParallel() {
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i) {
    const auto* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
    if (!name) continue;
    const std::string_view n(name);
    if (n == "GL_KHR_parallel_shader_compile" || n == "GL_ARB_parallel_shader_compile") return true;
  }
  return false;
}

// The shaders stay attached until the link is seen through: their compile logs
// are what a failed build reports.
struct ShaderProgram::PendingBuild {
  GlShader vertex, fragment;
  GlProgram program;
  // Whether the driver answers completion queries without waiting: found out
  // when first asked, so that a build waited for at once never looks.
  std::optional<bool> canAsk;
  std::string cacheKey;  // empty where the driver keeps no binaries
  // Set for a build the process's cache holds: the binary is loaded when the
  // build is finished, and the texts compiled should the driver turn it down.
  std::optional<std::pair<std::string, std::string>> keptTexts;
};

ShaderProgram::ShaderProgram() = default;
ShaderProgram::ShaderProgram(ShaderProgram&&) noexcept = default;
ShaderProgram& ShaderProgram::operator=(ShaderProgram&&) noexcept = default;
ShaderProgram::~ShaderProgram() = default;

void ShaderProgram::release() {
  pending_.reset();
  program_.reset();
  loadedFromCache_ = false;
  locations_.clear();
  neverSet_.clear();
}

bool ShaderProgram::build(const char* vertexSource, const char* fragmentSource,
                          std::string* error) {
  return startBuild(vertexSource, fragmentSource, error) && finishBuild(error);
}

bool ShaderProgram::startBuild(const char* vertexSource, const char* fragmentSource,
                               std::string* error) {
  release();
  if (!vertexSource || !fragmentSource) {
    if (error) *error = "missing shader source";
    return false;
  }
  std::string key;
  if (driverKeepsProgramBinaries()) {
    key = programKey(vertexSource, fragmentSource);
    // Loading a kept binary is work of its own for some drivers: it waits,
    // like a compile, until the build is finished or asked about.
    if (ProgramCache::shared().holds(key)) {
      auto load = std::make_unique<PendingBuild>();
      load->cacheKey = std::move(key);
      load->keptTexts.emplace(vertexSource, fragmentSource);
      pending_ = std::move(load);
      return true;
    }
  }
  return startCompile(vertexSource, fragmentSource, std::move(key), error);
}

bool ShaderProgram::startCompile(const char* vertexSource, const char* fragmentSource,
                                 std::string cacheKey, std::string* error) {
  auto build = std::make_unique<PendingBuild>();
  build->cacheKey = std::move(cacheKey);
  if (!startStage(build->vertex, GL_VERTEX_SHADER, vertexSource, "Vertex Shader error:", error) ||
      !startStage(build->fragment, GL_FRAGMENT_SHADER, fragmentSource, "Fragment Shader error:",
                  error))
    return false;
  build->program.reset(glCreateProgram());
  if (!build->program) {
    if (error) *error = "Program link error: could not create program object";
    return false;
  }
  const GLuint program = build->program.get();
  glAttachShader(program, build->vertex.get());
  glAttachShader(program, build->fragment.get());
  glBindAttribLocation(program, 0, "vPosition");
  glBindAttribLocation(program, 1, "vUV");
  if (!build->cacheKey.empty())
    glProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
  glLinkProgram(program);
  pending_ = std::move(build);
  return true;
}

bool ShaderProgram::loadingFromCache() const {
  return pending_ && pending_->keptTexts.has_value();
}

bool ShaderProgram::buildFinished(std::string* error) {
  if (!pending_) return true;
  if (pending_->keptTexts) {
    finishBuild(error);
    return true;
  }
  if (!pending_->canAsk) pending_->canAsk = driverCompilesInParallel();
  if (*pending_->canAsk) {
    GLint done = GL_FALSE;
    glGetProgramiv(pending_->program.get(), kCompletionStatus, &done);
    if (done != GL_TRUE) return false;
  }
  finishBuild(error);
  return true;
}

bool ShaderProgram::finishBuild(std::string* error) {
  if (!pending_) return ready();
  const std::unique_ptr<PendingBuild> build = std::move(pending_);
  if (build->keptTexts) {
    if (GlProgram kept = loadKept(build->cacheKey)) {
      program_ = std::move(kept);
      loadedFromCache_ = true;
      cacheActiveUniforms();
      return true;
    }
    // Turned down by the driver, or dropped from the cache since: compiled after all.
    const auto& [vertexText, fragmentText] = *build->keptTexts;
    return startCompile(vertexText.c_str(), fragmentText.c_str(), build->cacheKey, error) &&
           finishBuild(error);
  }
  const GLuint program = build->program.get();
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  glDetachShader(program, build->vertex.get());
  glDetachShader(program, build->fragment.get());
  if (linked != GL_TRUE) {
    // A stage that did not compile explains the failed link better than the linker.
    if (error && stageCompiled(build->vertex, "Vertex Shader error:", error) &&
        stageCompiled(build->fragment, "Fragment Shader error:", error))
      *error = "Program link error:\n" + programLog(program);
    return false;
  }
  program_ = std::move(build->program);
  cacheActiveUniforms();
  if (!build->cacheKey.empty()) keep(program_.get(), build->cacheKey);
  return true;
}

void ShaderProgram::cacheActiveUniforms() {
  locations_.clear();
  GLint count = 0, longest = 0;
  glGetProgramiv(program_.get(), GL_ACTIVE_UNIFORMS, &count);
  glGetProgramiv(program_.get(), GL_ACTIVE_UNIFORM_MAX_LENGTH, &longest);
  std::vector<char> name(static_cast<size_t>(longest > 0 ? longest : 1) + 1, '\0');
  for (GLint i = 0; i < count; ++i) {
    GLsizei length = 0;
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(program_.get(), static_cast<GLuint>(i), static_cast<GLsizei>(name.size()),
                       &length, &size, &type, name.data());
    const std::string key(name.data(), static_cast<size_t>(length));
    const GLint loc = glGetUniformLocation(program_.get(), key.c_str());
    locations_[key] = loc;
    // Uniform blocks' members have no location of their own to set.
    if (loc >= 0) neverSet_.emplace_back(loc, key);
  }
}

void ShaderProgram::forgetUnset(GLint location) const {
  for (auto it = neverSet_.begin(); it != neverSet_.end(); ++it)
    if (it->first == location) {
      neverSet_.erase(it);
      return;
    }
}

std::vector<std::string> ShaderProgram::uniformsNeverSet() const {
  std::vector<std::string> names;
  for (const auto& unset : neverSet_) names.push_back(unset.second);
  return names;
}

GLint ShaderProgram::location(const char* name) const {
  if (!program_ || !name) return -1;
  const auto found = locations_.find(name);
  if (found != locations_.end()) return found->second;
  // Array elements, unknown names: ask once, remember the answer (-1 included).
  const GLint loc = glGetUniformLocation(program_.get(), name);
  locations_.emplace(name, loc);
  return loc;
}

void ShaderProgram::setFloat(const char* name, float v) const { set(location(name), v); }
void ShaderProgram::setInt(const char* name, int v) const { set(location(name), v); }
void ShaderProgram::setVec2(const char* name, float x, float y) const {
  set(location(name), x, y);
}
void ShaderProgram::setVec3(const char* name, float x, float y, float z) const {
  set(location(name), x, y, z);
}
void ShaderProgram::setVec4(const char* name, float x, float y, float z, float w) const {
  set(location(name), x, y, z, w);
}

void ShaderProgram::set(GLint loc, int v) const {
  if (loc < 0) return;
  glUniform1i(loc, v);
  markSet(loc);
}
void ShaderProgram::set(GLint loc, int x, int y) const {
  if (loc < 0) return;
  glUniform2i(loc, x, y);
  markSet(loc);
}
void ShaderProgram::set(GLint loc, int x, int y, int z) const {
  if (loc < 0) return;
  glUniform3i(loc, x, y, z);
  markSet(loc);
}
void ShaderProgram::set(GLint loc, float v) const {
  if (loc < 0) return;
  glUniform1f(loc, v);
  markSet(loc);
}
void ShaderProgram::set(GLint loc, float x, float y) const {
  if (loc < 0) return;
  glUniform2f(loc, x, y);
  markSet(loc);
}
void ShaderProgram::set(GLint loc, float x, float y, float z) const {
  if (loc < 0) return;
  glUniform3f(loc, x, y, z);
  markSet(loc);
}
void ShaderProgram::set(GLint loc, float x, float y, float z, float w) const {
  if (loc < 0) return;
  glUniform4f(loc, x, y, z, w);
  markSet(loc);
}

}  // namespace gl
