// The file calls the perf log relies on: path conversion, existence checks and
// append-only opening, with awkward names.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include "support/perf_env.h"
#endif

namespace {

#ifdef _WIN32

// One row of the path table: the narrow bytes passed in and the exact wide text they must turn
// into.
struct WideCase {
  const char* label;
  std::string narrow;
  std::wstring expected;
};

// The hex escapes are UTF-8 sequences: C3 A4 must decode to the single unit U+00E4, and E6 96 87
// to U+6587. A byte-by-byte widening would give two and three units instead.
TEST(PerfPlatform, WidePathIsStrictUtf8) {
  const WideCase cases[] = {
      {"empty", "", L""},
      {"ASCII", "C:\\Users\\a\\Documents\\ZarvoFX\\", L"C:\\Users\\a\\Documents\\ZarvoFX\\"},
      {"UTF-8 a-umlaut", "C:\\D\xC3\xA4t\\", L"C:\\D\u00E4t\\"},
      {"UTF-8 CJK", "C:\\\xE6\x96\x87\\", L"C:\\\u6587\\"},
  };
  for (const WideCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(zv::platform::toWidePath(c.narrow), c.expected);
  }
}

TEST(PerfPlatform, WidePathFallsBackToAnsiCodePage) {
  // A lone 0xE4 is not UTF-8; in the Western code page it is a-umlaut.
  const std::wstring wide = zv::platform::toWidePath("C:\\D\xE4t\\");
  // Counts C, colon, backslash, D, the converted byte, t and backslash, so 0xE4 must become
  // exactly one unit. Which character it becomes depends on the machine's code page, so the exact
  // text is compared only under 1252.
  ASSERT_EQ(wide.size(), 7u);
  if (GetACP() == 1252) {
    EXPECT_EQ(wide, L"C:\\D\u00E4t\\");
  }
}

#else

TEST(PerfPlatform, PathsPassThroughAsBytes) {
  // These inputs include bytes that are not valid UTF-8, so any decoding or repair on the way
  // would show up as a difference.
  for (const std::string path : {"", "/tmp/plain", "/tmp/D\xE4t/", "/tmp/\xFF\xFE"}) {
    EXPECT_EQ(zv::platform::toWidePath(path), path);
  }
}

TEST(PerfPlatform, ExistenceAndAppendWithAwkwardNames) {
  zvtest::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string odd = dir.path() + "/D\xE4t";  // not valid UTF-8
  ASSERT_TRUE(zvtest::makeDirs(odd));

  EXPECT_FALSE(zv::platform::pathExists(""));
  EXPECT_TRUE(zv::platform::pathExists(odd));  // a folder counts
  EXPECT_FALSE(zv::platform::pathExists(odd + "/missing"));
  EXPECT_FALSE(zv::platform::pathExists(dir.path() + "/" + std::string(5000, 'x')));

  // Appends, never truncates, and writes the bytes as given.
  const std::string file = odd + "/perf.log";
  // Each pass opens and closes the file anew. A truncating open would leave only the second line.
  for (const char* text : {"first\n", "second\r\n"}) {
    std::FILE* f = zv::platform::openForAppend(file);
    ASSERT_NE(f, nullptr);
    std::fputs(text, f);
    std::fclose(f);
  }
  EXPECT_EQ(zvtest::readFile(file), "first\nsecond\r\n");

  EXPECT_EQ(zv::platform::openForAppend(""), nullptr);
  EXPECT_EQ(zv::platform::openForAppend(odd), nullptr);  // a folder
  EXPECT_EQ(zv::platform::openForAppend(odd + "/no/such/perf.log"), nullptr);
  EXPECT_EQ(zv::platform::openForAppend(dir.path() + "/" + std::string(5000, 'x')), nullptr);
}

#endif

TEST(PerfPlatform, LocalTimeStampFormat) {
  const std::string stamp = zv::platform::localTimeStamp();
  // Four year digits, five two-digit fields and five separators make 19 characters, as in
  // "2001-02-03 04:05:06".
  ASSERT_EQ(stamp.size(), 19u) << stamp;
  for (std::size_t i = 0; i < stamp.size(); ++i) {
    const char c = stamp[i];
    switch (i) {
      case 4: case 7: EXPECT_EQ(c, '-') << stamp; break;
      case 10: EXPECT_EQ(c, ' ') << stamp; break;
      case 13: case 16: EXPECT_EQ(c, ':') << stamp; break;
      default: EXPECT_TRUE(c >= '0' && c <= '9') << stamp;
    }
  }
}

}  // namespace
