/*
 * Starts one private X server for the whole test process and points DISPLAY at it, so programs
 * launched afterwards with this environment open their windows there. The first call to
 * startDisplay constructs the server object, which spawns Xvfb and blocks until the display number
 * arrives through a pipe. Later calls only report the stored outcome, so a failed start is not
 * retried. The server is terminated and reaped when the process's static objects are destroyed.
 */
#include "live_tool/x_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

extern char** environ;

namespace ltest {

namespace {

class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      why_ = "no pipe";
      return;
    }
    // Xvfb picks a free display and writes its number to the descriptor
    // once it accepts clients: no polling for a socket, no waiting by time.
    const int inherited = ::dup(fds[1]);
    // Both pipe ends close on exec, but a descriptor made by dup does not carry that flag. The
    // server therefore inherits this one alone, under the number passed in its arguments.
    const std::string fd = std::to_string(inherited);
    std::vector<std::string> argv = {"Xvfb", "-displayfd", fd, "-screen", "0", "1280x720x24",
                                     "-nolisten", "tcp", "-noreset", "+extension", "GLX"};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    // These pointers lead into the strings of argv, which must stay unchanged until the spawn call
    // has returned.
    for (std::string& a : argv) args.push_back(&a[0]);
    args.push_back(nullptr);
    const int rc = ::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, args.data(), environ);
    // Closing both write ends here leaves the server holding the only one. If it exits early, read
    // returns 0 and the loop below stops at once rather than waiting out the poll.
    posix_spawn_file_actions_destroy(&actions);
    ::close(inherited);
    ::close(fds[1]);
    if (rc != 0) {
      ::close(fds[0]);
      pid_ = -1;
      why_ = "Xvfb not found (install xvfb)";
      return;
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    for (;;) {
      // A bound for a server that never answers; it answers in well under a second.
      if (::poll(&p, 1, 30000) <= 0) break;
      char c;
      if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    ::close(fds[0]);
    // The process id is kept on this path, so the destructor still ends a server that started but
    // never answered.
    if (number.empty()) {
      why_ = "Xvfb did not start";
      return;
    }
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    ready_ = true;
  }
  ~Xvfb() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  bool ready() const { return ready_; }
  const std::string& why() const { return why_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
  std::string why_;
};

}  // namespace

bool startDisplay(std::string* why) {
  static Xvfb server;
  if (!server.ready() && why) *why = server.why();
  return server.ready();
}

}  // namespace ltest
