#pragma once
// A headless OpenGL 4.1 core context. Linux: EGL on Mesa's surfaceless
// platform, no window. Windows: WGL on a hidden window. The host draws into its
// own frame buffer objects either way.
#include <memory>
#include <string>

namespace ffhost {

class GlContext {
 public:
  // Creates the context, makes it current and loads the GL entry points.
  // Returns null (and a reason in *error) when no 4.1 core context can be had.
  static std::unique_ptr<GlContext> create(std::string* error = nullptr);
  ~GlContext();
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  bool makeCurrent() const;
  // Leaves no context current on the calling thread (the context lives on),
  // as a host that quits from outside its drawing does.
  bool releaseCurrent() const;
  // "major.minor" of the context and the renderer string, for messages.
  std::string describe() const;

 private:
  GlContext() = default;
  void* display_ = nullptr;  // EGL display; WGL: the window's device context
  void* context_ = nullptr;
  void* window_ = nullptr;   // WGL only: the hidden window
};

}  // namespace ffhost
