#pragma once
// Test helpers for the perf log: a throw-away folder tree standing in for the
// user's Documents, OneDrive, profile and public folders, with the environment
// pointed at it and the process-wide scan forgotten before and after.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "perf/perf_log.h"

namespace zvtest {

// Sets or unsets environment variables and puts the old values back.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
  }
  void set(const std::string& name, const std::string& value) { save(name); ::setenv(name.c_str(), value.c_str(), 1); }
  void unset(const std::string& name) { save(name); ::unsetenv(name.c_str()); }

 private:
  void save(const std::string& name) {
    for (const auto& entry : saved_) if (entry.first == name) return;
    const char* old = ::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  static void apply(const std::string& name, const std::optional<std::string>& value) {
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zv-perf-XXXXXX").string();
    if (::mkdtemp(&pattern[0])) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  bool ok() const { return !path_.empty(); }

 private:
  std::string path_;
};

inline bool makeDirs(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return !ec;
}

inline bool touch(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  return static_cast<bool>(out);
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool fileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// Every regular file named "perf.log" under `root`.
inline std::vector<std::string> findLogs(const std::string& root) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().filename() == "perf.log" && it->is_regular_file(ec)) {
      found.push_back(it->path().string());
    }
  }
  return found;
}

// Lines of a text, each without its newline; a last line without newline is
// returned as is so callers can see it.
inline std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) { lines.push_back(text.substr(start)); break; }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// One parsed "perf.log" line.
struct LogLine {
  std::string name;
  int width = 0, height = 0, scale = 0;
  double fps = 0, gpu = 0, gpuMax = 0, cpu = 0, cpuMax = 0;
  std::string gpuText, gpuMaxText, cpuText, cpuMaxText;
};

inline std::optional<LogLine> parseLine(const std::string& line) {
  // Field widths as written: %5d x %-5d, %3.0f, %5.1f, %6.2f, %6.2f, %5.2f, %5.2f.
  static const std::regex kLine(
      R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  (.{16})  ([ 0-9]{4}\d)x(\d[ 0-9]{4}) scale ([ 0-9]{2}\d)%  )"
      R"(([ 0-9]{2}\d\.\d) fps  gpu ([- 0-9]{2}\d\.\d\d) ms \(max ([ 0-9]{2}\d\.\d\d)\)  )"
      R"(cpu ([ 0-9]\d\.\d\d) ms \(max ([ 0-9]\d\.\d\d)\)$)");
  std::smatch m;
  if (!std::regex_match(line, m, kLine)) return std::nullopt;
  LogLine out;
  out.name = m[1];
  out.width = std::stoi(m[2]);
  out.height = std::stoi(m[3]);
  out.scale = std::stoi(m[4]);
  out.fps = std::stod(m[5]);
  out.gpuText = m[6];
  out.gpuMaxText = m[7];
  out.cpuText = m[8];
  out.cpuMaxText = m[9];
  out.gpu = std::stod(m[6]);
  out.gpuMax = std::stod(m[7]);
  out.cpu = std::stod(m[8]);
  out.cpuMax = std::stod(m[9]);
  return out;
}

// Every line of the file, parsed; fails the test on a line that does not parse
// or a file that does not end with a newline.
inline std::vector<LogLine> readLog(const std::string& path) {
  const std::string text = readFile(path);
  if (!text.empty()) {
    EXPECT_EQ(text.back(), '\n') << "partial last line in " << path;
  }
  std::vector<LogLine> lines;
  for (const std::string& raw : splitLines(text)) {
    auto parsed = parseLine(raw);
    EXPECT_TRUE(parsed.has_value()) << "unexpected line: [" << raw << "]";
    if (parsed) lines.push_back(*parsed);
  }
  return lines;
}

// The four candidate roots inside a temporary folder, with the environment
// pointing at them: documents (XDG_DOCUMENTS_DIR), OneDrive, profile and public.
// FX_PERF is unset and HOME points at an empty folder. The folders themselves
// are not created: tests make the ones they need. The current directory moves
// into the sandbox too ("cwd"), so a log that lands there is found by
// findLogs(root()) instead of littering the caller's folder.
class PerfSandbox {
 public:
  PerfSandbox() {
    const std::string& r = tmp_.path();
    char previous[4096];
    if (::getcwd(previous, sizeof previous)) previousDir_ = previous;
    if (!r.empty() && makeDirs(r + "/cwd") && ::chdir((r + "/cwd").c_str()) == 0) movedDir_ = true;
    env_.set("XDG_DOCUMENTS_DIR", r + "/docs");
    env_.set("HOME", r + "/home");
    env_.set("OneDrive", r + "/onedrive");
    env_.set("USERPROFILE", r + "/profile");
    env_.set("PUBLIC", r + "/public");
    env_.unset("FX_PERF");
    zv::resetPerfScanForTesting();
  }
  ~PerfSandbox() {
    zv::resetPerfScanForTesting();
    if (movedDir_ && !previousDir_.empty() && ::chdir(previousDir_.c_str()) != 0) {
      // Nothing better to do: the caller's folder went away meanwhile.
    }
  }

  bool ok() const { return tmp_.ok() && movedDir_; }
  const std::string& root() const { return tmp_.path(); }
  // The process's current directory while the sandbox lives.
  std::string cwd() const { return root() + "/cwd/"; }
  ScopedEnv& env() { return env_; }

  // Candidate folder i (0 documents, 1 OneDrive, 2 profile, 3 public) as built.
  std::string folder(int i) const {
    static const char* const kBase[] = {"/docs/", "/onedrive/Documents/", "/profile/Documents/",
                                        "/public/Documents/"};
    return root() + kBase[i] + "ZarvoFX/";
  }
  bool makeFolder(int i) const { return makeDirs(folder(i)); }
  bool placeMarker(int i) const { return makeFolder(i) && touch(folder(i) + "perf_on"); }
  bool removeMarker(int i) const {
    std::error_code ec;
    return std::filesystem::remove_all(folder(i) + "perf_on", ec) > 0;
  }

 private:
  TempDir tmp_;
  ScopedEnv env_;
  std::string previousDir_;
  bool movedDir_ = false;
};

}  // namespace zvtest
