/*
 * Owns the GLFW window, its GL context and the queue of pressed keys. The constructor starts GLFW,
 * opens the window, makes its context current and then loads GLEW, each step needing the one
 * before. While events are processed, onKey appends to keys_, and the frame loop empties it with
 * takeKeys. GLFW hands over its error texts through a callback, so the latest is kept in a global
 * until an exception needs it.
 */
#include "window.h"

#include <GL/glew.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <chrono>

#include "render/render_error.h"

namespace zvl {

namespace {

std::string gLastGlfwError;

// Copied into a string because GLFW's text is valid just until the callback returns.
void onGlfwError(int, const char* description) { gLastGlfwError = description ? description : ""; }

std::string lastGlfwError() {
  return gLastGlfwError.empty() ? std::string("no reason given") : gLastGlfwError;
}

}  // namespace

Size Window::screenArea() {
  // GLFW allows this before glfwInit, so the reason for a failed start is caught too.
  glfwSetErrorCallback(onGlfwError);
  // The window's own glfwInit then finds the library started; a failure here
  // is told there, with the window.
  if (!glfwInit()) return {};
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  if (!monitor) return {};
  int x = 0, y = 0;
  Size s;
  glfwGetMonitorWorkarea(monitor, &x, &y, &s.width, &s.height);
  return s;
}

Window::Window(int width, int height, const std::string& title, bool vsync) {
  glfwSetErrorCallback(onGlfwError);
  if (!glfwInit()) throw zvr::RenderError("cannot open a window (" + lastGlfwError() + ")", "X11");
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
  window_ = glfwCreateWindow(width, height, title.c_str(), nullptr, nullptr);
  if (!window_) {
    // Taken before glfwTerminate, which could report errors of its own over it.
    const std::string why = lastGlfwError();
    glfwTerminate();
    throw zvr::RenderError("no OpenGL 4.1 core context for the window (" + why + ")", "GLX");
  }
  glfwMakeContextCurrent(window_);
  // Makes GLEW fetch entry points even where the driver's extension list does not name them.
  glewExperimental = GL_TRUE;
  const GLenum loaded = glewInit();
  // GLEW asks the core context for its extensions the old way once; that
  // error is GLEW's, not ours to report later.
  while (glGetError() != GL_NO_ERROR) {
  }
  if (loaded != GLEW_OK || !GLEW_VERSION_4_1) {
    glfwDestroyWindow(window_);
    glfwTerminate();
    throw zvr::RenderError("GLEW did not load OpenGL 4.1 for the window", "GLX");
  }
  glfwSwapInterval(vsync ? 1 : 0);
  // onKey is static and finds its object through this pointer, so it is set before the callback is
  // installed.
  glfwSetWindowUserPointer(window_, this);
  glfwSetKeyCallback(window_, onKey);
}

// glfwTerminate shuts the library down for the whole process, so no other window can outlive this
// one.
Window::~Window() {
  glfwDestroyWindow(window_);
  glfwTerminate();
}

void Window::onKey(GLFWwindow* window, int key, int, int action, int) {
  // Drops releases and auto-repeat: holding F toggles once.
  if (action != GLFW_PRESS) return;
  auto* self = static_cast<Window*>(glfwGetWindowUserPointer(window));
  switch (key) {
    case GLFW_KEY_SPACE: self->keys_.push_back(Key::Pause); break;
    case GLFW_KEY_F: self->keys_.push_back(Key::FullScreen); break;
    case GLFW_KEY_S: self->keys_.push_back(Key::Screenshot); break;
    case GLFW_KEY_R: self->keys_.push_back(Key::Reset); break;
    case GLFW_KEY_ESCAPE: self->keys_.push_back(Key::Quit); break;
    case GLFW_KEY_TAB: self->keys_.push_back(Key::TogglePanel); break;
    default: break;
  }
}

void Window::framebufferSize(int* width, int* height) const {
  glfwGetFramebufferSize(window_, width, height);
}

bool Window::closeRequested() const { return glfwWindowShouldClose(window_); }

void Window::poll() { glfwPollEvents(); }

void Window::swap() { glfwSwapBuffers(window_); }

void Window::toggleFullScreen() {
  if (!fullScreen_) {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    // Without a monitor or mode the window stays as it is.
    if (!mode) return;
    // Noted before the switch, since afterwards GLFW would report the full-screen geometry.
    glfwGetWindowPos(window_, &windowed_[0], &windowed_[1]);
    glfwGetWindowSize(window_, &windowed_[2], &windowed_[3]);
    glfwSetWindowMonitor(window_, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
    fullScreen_ = true;
  } else {
    glfwSetWindowMonitor(window_, nullptr, windowed_[0], windowed_[1], windowed_[2], windowed_[3],
                         0);
    fullScreen_ = false;
  }
}

bool Window::resizeTo(int width, int height) {
  // On a full-screen window glfwSetWindowSize would change the video mode instead.
  if (fullScreen_) toggleFullScreen();
  glfwSetWindowSize(window_, width, height);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    // Checked before waiting, so a window already at that size returns at once. Keys pressed
    // during the wait are queued as usual.
    int w = 0, h = 0;
    glfwGetFramebufferSize(window_, &w, &h);
    if (w == width && h == height) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Waits for the server's answer, not for a time.
    glfwWaitEventsTimeout(0.05);
  }
}

std::vector<Key> Window::takeKeys() {
  std::vector<Key> keys;
  // The swap hands over the queue and leaves keys_ empty.
  keys.swap(keys_);
  return keys;
}

}  // namespace zvl
