/*
 * Keeps one headless host session for the whole test process and turns its checks into gtest
 * results. The session and the second plug-in sit in a single lazily filled record: the first
 * request opens them, later requests get the same pointer or the same stored failure reason. The
 * second plug-in depends on the session, whose GL context it runs on, so it is opened after it and
 * released before it. The check helpers return an AssertionResult, so a failing test prints the
 * details.
 */
#include "e2e_host.h"

#include <cstdlib>
#include <memory>

namespace e2e {
namespace {

struct Host {
  std::unique_ptr<ffhost::HostSession> session;
  std::string reason;
  // Set before the attempt, so a failed open is not repeated for every test.
  bool tried = false;
  std::unique_ptr<ffhost::Plugin> alpha;  // on the session's context
  std::string alphaReason;
  bool triedAlpha = false;
};

// A function-local static is built on first call, so its state is ready whichever test asks first.
Host& host() {
  static Host h;
  return h;
}

class HostEnvironment : public ::testing::Environment {
 public:
  // The second plug-in must go while the session's context still exists, and that context is made
  // current first because a test may have left another one current.
  void TearDown() override {
    if (host().session) host().session->context().makeCurrent();
    host().alpha.reset();
    host().session.reset();  // FF_DEINITIALISE, then unload
  }
};

// Registered during static initialisation, before the tests run; gtest takes ownership of the
// object, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new HostEnvironment);

// The build's own plug-in unless the environment names another file (a Windows
// test run under wine is handed the DLL's path in the form wine understands).
std::string pluginPath() {
  const char* path = std::getenv("ZV_PLUGIN_PATH");
  // An empty variable counts as unset.
  return path && *path ? path : ZV_PLUGIN_PATH;
}

std::string alphaPluginPath() {
  const char* path = std::getenv("ZV_ALPHA_PLUGIN_PATH");
  return path && *path ? path : ZV_ALPHA_PLUGIN_PATH;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n  " + line;
  return text;
}

}  // namespace

ffhost::Plugin* plugin(std::string* reason) {
  Host& h = host();
  if (!h.tried) {
    h.tried = true;
    ffhost::SessionOptions options;
    options.keepLoaded = true;  // so sanitizer runs can name the plug-in's frames
    h.session = ffhost::HostSession::open(pluginPath(), options, &h.reason);
  }
  if (reason) *reason = h.reason;
  return h.session ? &h.session->plugin() : nullptr;
}

ffhost::Plugin* alphaPlugin(std::string* reason) {
  Host& h = host();
  if (!h.triedAlpha) {
    h.triedAlpha = true;
    // Opens the session if no test has yet; on failure this leaves the session's own reason in
    // alphaReason, which the next line prefixes.
    if (!plugin(&h.alphaReason)) {
      h.alphaReason = "no host session: " + h.alphaReason;
    } else {
      h.session->context().makeCurrent();
      h.alpha = ffhost::Plugin::load(alphaPluginPath(), &h.alphaReason);
      if (h.alpha) {
        h.alpha->keepLoaded();
        if (h.alpha->initialise() != ffhost::ffgl::kSuccess) {
          h.alphaReason = alphaPluginPath() + ": FF_INITIALISE_V2 failed";
          // Dropping the plug-in makes this call and all later ones return null with the reason
          // above.
          h.alpha.reset();
        }
      } else {
        h.alphaReason = "cannot load " + alphaPluginPath() + ": " + h.alphaReason;
      }
    }
  }
  if (reason) *reason = h.alphaReason;
  return h.alpha.get();
}

void makeHostContextCurrent() {
  if (host().session) host().session->context().makeCurrent();
}

::testing::AssertionResult contextClean() {
  // Needs a loaded plug-in, hence E2E_REQUIRE_PLUGIN at the start of a test.
  const std::vector<std::string> violations = plugin()->takeViolations();
  if (violations.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "context contract broken:" << joined(violations);
}

::testing::AssertionResult alphaContextClean() {
  const std::vector<std::string> violations = alphaPlugin()->takeViolations();
  if (violations.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "context contract broken:" << joined(violations);
}

::testing::AssertionResult imagesMatch(const ffhost::Image& got, const ffhost::Image& expected,
                                       int tolerance) {
  const ffhost::ImageDifference d = ffhost::compareImages(got, expected);
  // The limit is inclusive: with tolerance 1 a channel off by 1 passes and one off by 2 fails.
  if (d.maxDifference <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << d.describe(got, expected) << " (tolerance "
                                       << tolerance << ")";
}

::testing::AssertionResult validPremultiplied(const ffhost::Image& image) {
  const ffhost::ColourAboveAlpha bad = ffhost::findColourAboveAlpha(image);
  if (!bad.found()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << bad.describe(image);
}

::testing::AssertionResult allPixels(const ffhost::Image& image, ffhost::Rgba8 colour) {
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (image.at(x, y) != colour) {
        const ffhost::Rgba8 c = image.at(x, y);
        return ::testing::AssertionFailure()
               << "pixel (" << x << ", " << y << " from top) is (" << int(c.r) << ", " << int(c.g)
               << ", " << int(c.b) << ", " << int(c.a) << ")";
      }
  return ::testing::AssertionSuccess();
}

// A failed ASSERT returns only from this helper; callers that must stop wrap the call in
// ASSERT_NO_FATAL_FAILURE.
void setParameter(ffhost::Instance& instance, const std::string& name, float value) {
  ASSERT_GE(plugin()->findParameter(name), 0) << "no parameter " << name;
  ASSERT_EQ(instance.setParameter(name, value), ffhost::ffgl::kSuccess) << name << " = " << value;
}

}  // namespace e2e
