// The perf log's Windows paths in a real Windows process (run under wine in CI):
// the Documents folder from the shell, the candidate folders from the
// environment, and markers and logs in folders whose names are not ASCII, given
// in UTF-8 or in the ANSI code page. The switch and the window are driven with
// explicit clock values, so nothing waits.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shlobj.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "perf/perf_log.h"
#include "platform/platform.h"

namespace {

// ---- conversions of the test's own, so expectations do not lean on the code under test ----

std::string narrowFrom(const std::wstring& wide, UINT codePage) {
  if (wide.empty()) return {};
  BOOL usedDefault = FALSE;
  BOOL* usedDefaultOut = codePage == CP_UTF8 ? nullptr : &usedDefault;
  const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int n = WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()),
                                    nullptr, 0, nullptr, usedDefaultOut);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()), &out[0], n,
                      nullptr, usedDefaultOut);
  return usedDefault ? std::string() : out;
}

std::string utf8(const std::wstring& wide) { return narrowFrom(wide, CP_UTF8); }
// Empty when the ANSI code page cannot spell the text.
std::string ansi(const std::wstring& wide) { return narrowFrom(wide, CP_ACP); }

bool validUtf8(const std::string& bytes) {
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                             static_cast<int>(bytes.size()), nullptr, 0) > 0;
}

std::optional<std::string> readWide(const std::wstring& path) {
  std::FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  std::fclose(f);
  return text;
}

bool existsWide(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool makeDirsWide(const std::wstring& path) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path), ec);
  return !ec && existsWide(path);
}

bool touchWide(const std::wstring& path) {
  std::FILE* f = _wfopen(path.c_str(), L"wb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

void removeWide(const std::wstring& path) {
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(path), ec);
}

// Sets or removes variables of the C runtime's environment (what getenv reads)
// and puts the old values back.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
  }
  void set(const std::string& name, const std::string& value) {
    save(name);
    apply(name, value);
  }
  void unset(const std::string& name) {
    save(name);
    apply(name, std::nullopt);
  }

 private:
  void save(const std::string& name) {
    for (const auto& entry : saved_)
      if (entry.first == name) return;
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  static void apply(const std::string& name, const std::optional<std::string>& value) {
    // "NAME=" removes the variable.
    const std::string assignment = name + "=" + (value ? *value : std::string());
    _putenv(assignment.c_str());
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A fresh folder under the user's temporary folder, removed with its contents.
class TempTree {
 public:
  TempTree() {
    wchar_t base[MAX_PATH + 1] = {0};
    const DWORD n = GetTempPathW(MAX_PATH + 1, base);
    if (n == 0 || n > MAX_PATH) return;
    static int counter = 0;
    const std::wstring path = std::wstring(base) + L"zv-perf-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(++counter);
    if (makeDirsWide(path)) wide_ = path;
  }
  ~TempTree() {
    if (!wide_.empty()) removeWide(wide_);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;
  bool ok() const { return !wide_.empty() && !ansi(wide_).empty(); }
  const std::wstring& wide() const { return wide_; }
  // The same folder as the ANSI bytes an environment variable would hold.
  std::string narrow() const { return ansi(wide_); }

 private:
  std::wstring wide_;
};

// The shell's answer for the Documents folder, asked directly.
std::wstring shellDocuments() {
  wchar_t path[MAX_PATH] = {0};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path)))
    return {};
  return path;
}

// Frames at 60 per second, 2 ms of CPU each, from `start` until the first line
// is written (the switch goes on at `start`, the line is due 5 s later).
void runOneWindow(zv::PerfLogState& state, double start) {
  for (int i = 0; i <= 300; ++i) {
    const double t = start + i / 60.0;
    if (!zv::perfCheckSwitch(state, t)) continue;
    state.frameBegin = t;
    zv::perfCountFrame(state, t + 0.002, 640, 360, 1.0f);
  }
}

// The one line runOneWindow produces: 301 frames over 5.002 s is 60.18 fps; no
// GPU time was read (-1.00, max 0.00); every frame took 2 ms of CPU. Checks
// the newline too: "ab" must not turn it into CR LF.
::testing::AssertionResult isOneWindowLine(const std::string& text) {
  const std::string tail =
      "  Zarvo Veldra        640x360   scale 100%   60.2 fps  gpu  -1.00 ms (max   0.00)  "
      "cpu  2.00 ms (max  2.00)\n";
  if (text.size() != 19 + tail.size() || text.compare(19, std::string::npos, tail) != 0)
    return ::testing::AssertionFailure() << "log is [" << text << "]";
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
    if (text[i] < '0' || text[i] > '9')
      return ::testing::AssertionFailure() << "no time stamp in [" << text << "]";
  return ::testing::AssertionSuccess();
}

// Candidate folders 2..4 come from these, in this order.
const char* const kFolderVariables[] = {"OneDrive", "USERPROFILE", "PUBLIC"};

// ---- the file calls ----

struct NameCase {
  const char* label;
  std::wstring name;
  UINT codePage;  // how the narrow path is spelled
};

std::vector<NameCase> awkwardNames() {
  return {
      {"ASCII", L"Plain", CP_UTF8},
      {"UTF-8, a-umlaut and CJK", L"Zo\u00EB \u6587\u5B57", CP_UTF8},
      {"ANSI code page, a-umlaut", L"D\u00E4t", CP_ACP},
  };
}

TEST(PerfWindowsFiles, ExistenceAndAppendWithAwkwardNames) {
  TempTree tree;
  ASSERT_TRUE(tree.ok());
  for (const NameCase& c : awkwardNames()) {
    SCOPED_TRACE(c.label);
    const std::wstring folder = tree.wide() + L"\\" + c.name;
    const std::string narrow = narrowFrom(folder, c.codePage);
    if (c.codePage == CP_ACP && (narrow.empty() || validUtf8(narrow))) {
      ADD_FAILURE() << "ANSI code page " << GetACP() << " cannot spell the name as non-UTF-8";
      continue;
    }
    ASSERT_FALSE(narrow.empty());
    ASSERT_TRUE(makeDirsWide(folder));

    EXPECT_TRUE(zv::platform::pathExists(narrow));  // a folder counts
    EXPECT_FALSE(zv::platform::pathExists(narrow + "\\missing"));

    // Appends, never truncates, and writes the bytes as given.
    const std::string file = narrow + "\\perf.log";
    for (const char* text : {"first\n", "second\r\n"}) {
      std::FILE* f = zv::platform::openForAppend(file);
      ASSERT_NE(f, nullptr);
      std::fputs(text, f);
      std::fclose(f);
    }
    EXPECT_EQ(readWide(folder + L"\\perf.log"), std::optional<std::string>("first\nsecond\r\n"));
    EXPECT_TRUE(zv::platform::pathExists(file));

    EXPECT_EQ(zv::platform::openForAppend(narrow), nullptr);  // a folder
    EXPECT_EQ(zv::platform::openForAppend(narrow + "\\no\\such\\perf.log"), nullptr);
  }
  EXPECT_FALSE(zv::platform::pathExists(""));
  EXPECT_EQ(zv::platform::openForAppend(""), nullptr);
  const std::string tooLong = tree.narrow() + "\\" + std::string(5000, 'x');
  EXPECT_FALSE(zv::platform::pathExists(tooLong));
  EXPECT_EQ(zv::platform::openForAppend(tooLong), nullptr);
}

// ---- the candidate folders ----

TEST(PerfWindowsFolders, DocumentsFromTheShellThenEnvironmentInOrder) {
  const std::wstring documents = shellDocuments();
  ASSERT_FALSE(documents.empty()) << "SHGetFolderPathW(CSIDL_PERSONAL) failed";
  EXPECT_EQ(zv::platform::documentsFolder(), utf8(documents));
  const std::string docsFolder = utf8(documents) + "\\ZarvoFX\\";

  struct Case {
    const char* label;
    std::vector<const char*> values;  // OneDrive, USERPROFILE, PUBLIC; null: undefined
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"all defined", {"C:\\od", "C:\\Users\\v", "C:\\Users\\Public"},
       {docsFolder, "C:\\od\\Documents\\ZarvoFX\\", "C:\\Users\\v\\Documents\\ZarvoFX\\",
        "C:\\Users\\Public\\Documents\\ZarvoFX\\"}},
      {"only the shell", {nullptr, nullptr, nullptr}, {docsFolder}},
      {"gaps keep the order", {nullptr, "C:\\Users\\v", "D:\\pub"},
       {docsFolder, "C:\\Users\\v\\Documents\\ZarvoFX\\", "D:\\pub\\Documents\\ZarvoFX\\"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedEnv env;
    for (size_t i = 0; i < 3; ++i) {
      if (c.values[i]) env.set(kFolderVariables[i], c.values[i]);
      else env.unset(kFolderVariables[i]);
    }
    zv::resetPerfScanForTesting();
    EXPECT_EQ(zv::perfCandidateFolders(), c.expected);
    zv::resetPerfScanForTesting();
  }
}

// ---- markers and logs ----

// A marker in the shell's Documents folder + "ZarvoFX" switches the log on and
// the line lands beside it.
TEST(PerfWindowsLog, MarkerInDocumentsWritesTheLogThere) {
  const std::wstring documents = shellDocuments();
  ASSERT_FALSE(documents.empty()) << "SHGetFolderPathW(CSIDL_PERSONAL) failed";
  const std::wstring folder = documents + L"\\ZarvoFX";
  const std::wstring marker = folder + L"\\perf_on";
  const std::wstring log = folder + L"\\perf.log";
  // Leave a real user's folder as it was found.
  if (existsWide(marker) || existsWide(log))
    GTEST_SKIP() << "the Documents folder already holds a perf marker or log";
  const bool madeFolder = !existsWide(folder);
  ASSERT_TRUE(makeDirsWide(folder));
  ASSERT_TRUE(touchWide(marker));

  ScopedEnv env;
  env.unset("FX_PERF");
  zv::resetPerfScanForTesting();
  zv::PerfLogState state;
  state.pluginName = "Zarvo Veldra";
  runOneWindow(state, 1000.0);
  EXPECT_EQ(state.perfFolder, utf8(documents) + "\\ZarvoFX\\");
  const std::optional<std::string> text = readWide(log);
  zv::resetPerfScanForTesting();
  if (madeFolder) {
    removeWide(folder);
  } else {
    removeWide(marker);
    removeWide(log);
  }

  ASSERT_TRUE(text.has_value()) << "no perf.log in the Documents folder";
  EXPECT_TRUE(isOneWindowLine(*text));
}

struct MarkerCase {
  const char* label;
  int variable;        // index into kFolderVariables
  std::wstring name;   // folder under the temporary tree
  UINT codePage;       // how the variable's value is spelled
};

// Markers under folders named in UTF-8 and in the ANSI code page are found
// (each is a different route through the path conversion), and the log is
// written beside them.
TEST(PerfWindowsLog, MarkerFoundUnderNonAsciiFolders) {
  const std::wstring documents = shellDocuments();
  if (!documents.empty() && existsWide(documents + L"\\ZarvoFX\\perf_on"))
    GTEST_SKIP() << "the Documents folder holds a perf marker, which would be found first";
  const MarkerCase cases[] = {
      {"OneDrive, ANSI code page", 0, L"Gr\u00FC\u00DFe D\u00E4t", CP_ACP},
      {"USERPROFILE, UTF-8", 1, L"Zo\u00EB \u6587\u5B57", CP_UTF8},
      {"PUBLIC, UTF-8 outside the BMP", 2, L"Pub \U0001F3A5", CP_UTF8},
  };
  for (const MarkerCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempTree tree;
    ASSERT_TRUE(tree.ok());
    const std::wstring root = tree.wide() + L"\\" + c.name;
    const std::string value = narrowFrom(root, c.codePage);
    if (c.codePage == CP_ACP && (value.empty() || validUtf8(value))) {
      ADD_FAILURE() << "ANSI code page " << GetACP() << " cannot spell the name as non-UTF-8";
      continue;
    }
    ASSERT_FALSE(value.empty());
    const std::wstring folder = root + L"\\Documents\\ZarvoFX";
    ASSERT_TRUE(makeDirsWide(folder));
    ASSERT_TRUE(touchWide(folder + L"\\perf_on"));

    ScopedEnv env;
    env.unset("FX_PERF");
    for (const char* name : kFolderVariables) env.unset(name);
    env.set(kFolderVariables[c.variable], value);
    zv::resetPerfScanForTesting();
    zv::PerfLogState state;
    state.pluginName = "Zarvo Veldra";
    runOneWindow(state, 2000.0);
    zv::resetPerfScanForTesting();

    EXPECT_TRUE(state.on);
    EXPECT_EQ(state.perfFolder, value + "\\Documents\\ZarvoFX\\");
    const std::optional<std::string> text = readWide(folder + L"\\perf.log");
    ASSERT_TRUE(text.has_value()) << "no perf.log beside the marker";
    EXPECT_TRUE(isOneWindowLine(*text));
  }
}

}  // namespace
