#pragma once
// One headless host per test process: a GL context and the plug-in, loaded and
// initialised on first use, de-initialised and unloaded after the last test.
// The plug-in is the file named by $ZV_PLUGIN_PATH when set, else the build's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ffhost/ffhost.h"

namespace e2e {

using ffhost::ffgl::Viewport;

// The loaded, initialised plug-in; null (with a reason) when there is none.
ffhost::Plugin* plugin(std::string* reason = nullptr);

inline Viewport viewport(uint32_t w, uint32_t h, uint32_t x = 0, uint32_t y = 0) {
  return Viewport{x, y, w, h};
}

// The tree's second plug-in, "Zarvo Alpha", loaded and initialised on the same
// context (the file named by $ZV_ALPHA_PLUGIN_PATH when set, else the build's
// own); null, with a reason, when there is none.
ffhost::Plugin* alphaPlugin(std::string* reason = nullptr);

// Makes the host's own GL context current again (after a test used another).
void makeHostContextCurrent();

// Fails with every contract violation the plug-in caused since the last check.
::testing::AssertionResult contextClean();
// The same for "Zarvo Alpha".
::testing::AssertionResult alphaContextClean();

// Output within `tolerance` (per channel, 0..255) of `expected`.
::testing::AssertionResult imagesMatch(const ffhost::Image& got, const ffhost::Image& expected,
                                       int tolerance);

// No pixel's colour is above its alpha: a valid premultiplied picture.
::testing::AssertionResult validPremultiplied(const ffhost::Image& image);

// Every pixel of `image` equals `colour`.
::testing::AssertionResult allPixels(const ffhost::Image& image, ffhost::Rgba8 colour);

// Looks a parameter up by its exact name and sets it; fails the test when the
// name is unknown or the plug-in refuses the value.
void setParameter(ffhost::Instance& instance, const std::string& name, float value);

}  // namespace e2e

// Use at the start of every end-to-end test body.
#define E2E_REQUIRE_PLUGIN()                                   \
  do {                                                         \
    std::string e2eReason;                                     \
    ASSERT_NE(e2e::plugin(&e2eReason), nullptr) << e2eReason;  \
  } while (0)
#define E2E_REQUIRE_ALPHA_PLUGIN()                                  \
  do {                                                              \
    std::string e2eReason;                                          \
    ASSERT_NE(e2e::alphaPlugin(&e2eReason), nullptr) << e2eReason;  \
  } while (0)
