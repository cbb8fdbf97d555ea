#include "e2e_host.h"

#include <cstdlib>
#include <memory>

namespace e2e {
namespace {

struct Host {
  std::unique_ptr<ffhost::GlContext> context;
  std::unique_ptr<ffhost::Plugin> plugin;
  std::string reason;
  bool tried = false;
};

Host& host() {
  static Host h;
  return h;
}

class HostEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    Host& h = host();
    if (h.context) h.context->makeCurrent();
    h.plugin.reset();  // FF_DEINITIALISE, then unload
    h.context.reset();
  }
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new HostEnvironment);

// The build's own plug-in unless the environment names another file (a Windows
// test run under wine is handed the DLL's path in the form wine understands).
std::string pluginPath() {
  const char* path = std::getenv("ZV_PLUGIN_PATH");
  return path && *path ? path : ZV_PLUGIN_PATH;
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
    h.context = ffhost::GlContext::create(&h.reason);
    if (h.context) {
      h.plugin = ffhost::Plugin::load(pluginPath(), &h.reason);
      if (h.plugin) h.plugin->keepLoaded();  // so sanitizer runs can name the plug-in's frames
      if (h.plugin && h.plugin->initialise() != ffhost::ffgl::kSuccess) {
        h.reason = "FF_INITIALISE_V2 failed";
        h.plugin.reset();
      }
    }
  }
  if (reason) *reason = h.reason;
  return h.plugin.get();
}

void makeHostContextCurrent() {
  if (host().context) host().context->makeCurrent();
}

::testing::AssertionResult contextClean() {
  const std::vector<std::string> violations = plugin()->takeViolations();
  if (violations.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "context contract broken:" << joined(violations);
}

::testing::AssertionResult imagesMatch(const ffhost::Image& got, const ffhost::Image& expected,
                                       int tolerance) {
  const ffhost::ImageDifference d = ffhost::compareImages(got, expected);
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

void setParameter(ffhost::Instance& instance, const std::string& name, float value) {
  ASSERT_GE(plugin()->findParameter(name), 0) << "no parameter " << name;
  ASSERT_EQ(instance.setParameter(name, value), ffhost::ffgl::kSuccess) << name << " = " << value;
}

}  // namespace e2e
