#pragma once
// A headless OpenGL 4.1 core context (EGL, surfaceless Mesa) for GL-tier tests.
namespace zvtest {

// Creates the context on first call and makes it current; initialises GLEW.
// Returns false (with a reason) when no such context can be had.
bool ensureGlContext(const char** reason = nullptr);

}  // namespace zvtest

// Use at the start of a GL test body.
#define ZV_REQUIRE_GL()                                           \
  do {                                                            \
    const char* zvReason = nullptr;                               \
    ASSERT_TRUE(zvtest::ensureGlContext(&zvReason)) << zvReason;  \
  } while (0)
