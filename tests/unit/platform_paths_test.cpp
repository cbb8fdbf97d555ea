// Where the Documents folder (and so the perf marker) is looked for on POSIX
// systems: Linux honours XDG, macOS has only ~/Documents.
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

TEST(DocumentsFolder, LinuxAndMacosRules) {
  struct Case {
    const char* label;
    const char* xdg;
    const char* home;
    bool macos;
    const char* expected;
  };
  const Case cases[] = {
      {"linux xdg", "/data/docs", "/home/a", false, "/data/docs"},
      {"linux empty xdg", "", "/home/a", false, "/home/a/Documents"},
      {"linux home", nullptr, "/home/a", false, "/home/a/Documents"},
      {"linux nothing", nullptr, nullptr, false, ""},
      {"macos ignores xdg", "/data/docs", "/Users/a", true, "/Users/a/Documents"},
      {"macos home", nullptr, "/Users/Zoë", true, "/Users/Zoë/Documents"},
      {"macos empty home", "/data/docs", "", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(zv::platform::posixDocumentsFolder(c.xdg, c.home, c.macos), c.expected);
  }
}

}  // namespace
