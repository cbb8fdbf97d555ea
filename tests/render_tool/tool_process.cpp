#include "render_tool/tool_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "render/sample_figure.h"
#include "tests/support/sample_pose.h"

extern char** environ;

namespace rtest {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  std::string pattern = (fs::temp_directory_path() / "zv-render-test-XXXXXX").string();
  if (::mkdtemp(&pattern[0])) path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
}

std::vector<std::string> ScratchDir::entries() const {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(path_, ec)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> ToolRun::errLines() const {
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int spawnAndWait(const std::vector<std::string>& argv, const std::string& outPath,
                 const std::string& errPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

constexpr const char* kTracerCrash = "LeakSanitizer has encountered a fatal error";

std::vector<std::string> toolArgv(const std::string& program,
                                  const std::vector<std::string>& args, const std::string& cwd,
                                  const ToolEnv& env, const std::vector<std::string>& extraEnv) {
  // sh: change folder, apply the limits, then exec the tool through env.
  std::vector<std::string> argv = {"/bin/sh", "-c",
                                   "cd \"$1\" && shift && " + env.shellPrefix + " exec \"$@\"",
                                   "sh", cwd, "env"};
  for (const std::string& s : env.set) argv.push_back(s);
  for (const std::string& s : extraEnv) argv.push_back(s);
  argv.push_back(program);
  for (const std::string& a : args) argv.push_back(a);
  return argv;
}

}  // namespace

ToolRun runTool(const std::vector<std::string>& args, const std::string& cwd, const ToolEnv& env) {
  return runProgram(ZV_RENDER_TOOL, args, cwd, env);
}

ToolRun runProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& cwd, const ToolEnv& env) {
  // The streams go to a folder of their own, so `cwd` holds only what the tool made.
  ScratchDir streams;
  ToolRun run;
  // Under the sanitizers, the leak checker's own tracer can crash while it
  // stops the tool's threads at exit, after the tool has finished; on some
  // machines it does so on every run of a case. That says nothing about the
  // tool, so the run is made once more as it was, then once without the
  // exit-time leak scan (every other case still has it). A real leak report
  // does not match and still fails the test.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::vector<std::string> extraEnv;
    if (attempt == 2) {
      const char* asan = std::getenv("ASAN_OPTIONS");
      extraEnv.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0");
    }
    run.exitCode =
        spawnAndWait(toolArgv(program, args, cwd, env, extraEnv), streams / "out", streams / "err");
    run.out = readAll(streams / "out");
    run.err = readAll(streams / "err");
    if (run.err.find(kTracerCrash) == std::string::npos) break;
  }
  return run;
}

std::string runCommand(const std::vector<std::string>& argv) {
  ScratchDir streams;
  if (spawnAndWait(argv, streams / "out", streams / "err") != 0) return {};
  return readAll(streams / "out");
}

ffhost::Image sampleFrame(int width, int height, int index, unsigned seed) {
  zv::sample::FigureClip clip;
  clip.width = width;
  clip.height = height;
  clip.seed = seed;
  return zvtest::samplePose(clip, index, false);
}

}  // namespace rtest
