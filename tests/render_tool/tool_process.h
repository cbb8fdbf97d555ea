#pragma once
// Running zarvo-render as a user would: in its own process, in a scratch
// folder, with its exit code and both output streams captured.
#include <string>
#include <vector>

#include "ffhost/image.h"

namespace rtest {

// A fresh folder under the system's temporary folder, removed with everything
// in it at destruction.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Names of the entries, hidden ones included, sorted.
  std::vector<std::string> entries() const;

 private:
  std::string path_;
};

struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
  // Lines of `err`, without their line ends.
  std::vector<std::string> errLines() const;
};

struct ToolEnv {
  std::vector<std::string> set;  // "NAME=value" added to the environment
  std::string shellPrefix;       // shell commands run first, e.g. "ulimit -f 4;"
};

// Runs the tool with `args` in folder `cwd`.
ToolRun runTool(const std::vector<std::string>& args, const std::string& cwd,
                const ToolEnv& env = {});
// The same for another of the project's programs (zarvo-live).
ToolRun runProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& cwd, const ToolEnv& env = {});

// Runs any command (ffprobe, ffmpeg) and returns its standard output; empty on failure.
std::string runCommand(const std::vector<std::string>& argv);

// The sample figure's frame as a straight-alpha picture.
ffhost::Image sampleFrame(int width, int height, int index, unsigned seed = 1);

}  // namespace rtest
