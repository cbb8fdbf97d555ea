#pragma once
// The window: GLFW on X11 with an OpenGL 4.1 core context (GLX), current on
// the calling thread with GLEW's entry points loaded. Keys the program
// answers to are queued for the frame loop.
#include <string>
#include <vector>

#include "layout.h"
#include "script.h"

struct GLFWwindow;

namespace zvl {

class Window {
 public:
  // Opens the window. Throws RenderError: no display, no 4.1 core context.
  // `vsync`: swap at the screen's rate (off for tests and timing).
  Window(int width, int height, const std::string& title, bool vsync);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // The primary monitor's work area (what panels and docks leave), before
  // any window opens; 0x0 when there is no display.
  static Size screenArea();

  GLFWwindow* handle() const { return window_; }
  void framebufferSize(int* width, int* height) const;
  bool closeRequested() const;
  // Events since the last poll; never waits.
  void poll();
  void swap();

  void toggleFullScreen();
  bool fullScreen() const { return fullScreen_; }
  // Asks for a new size and waits (two seconds at most) until the window has
  // it; false when it never came.
  bool resizeTo(int width, int height);

  // Keys pressed since the last take, in order.
  std::vector<Key> takeKeys();

 private:
  static void onKey(GLFWwindow* window, int key, int scancode, int action, int mods);

  GLFWwindow* window_ = nullptr;
  bool fullScreen_ = false;
  int windowed_[4] = {0, 0, 0, 0};  // x, y, width, height before full screen
  std::vector<Key> keys_;
};

}  // namespace zvl
