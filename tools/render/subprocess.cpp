/*
 * Runs a child program with one pipe and keeps its error stream in a temporary file. The order is
 * start, then write or read, closePipe, wait and lastMessage; runAndCapture walks through all of
 * it. A child that reads to the end of its input needs closePipe before wait, or both sides wait
 * forever. status_ stays negative until the child has been waited for, and that is what allows a
 * kill.
 */
#include "subprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "render_error.h"

extern char** environ;

namespace zvr {

// A name with a slash is tested as it stands; others are tried in each PATH folder in turn.
bool programAvailable(const std::string& program) {
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string dirs = path;
  size_t start = 0;
  // The comparison includes the end so that a trailing empty entry counts: "/bin:" tries /bin and
  // then the current folder.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    const std::string candidate = dir + "/" + program;
    struct stat st;
    // Folders can pass the X_OK test too, hence the check for a regular file.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return true;
    start = end + 1;
  }
  return false;
}

std::unique_ptr<Subprocess> Subprocess::start(const std::vector<std::string>& argv, Pipe pipe,
                                              const std::string& where) {
  if (argv.empty()) throw RenderError("no program to start", where);
  int fds[2];
  // Close-on-exec keeps the child from inheriting spare pipe ends; a spare write end would hide
  // the end of its own input. The dup2 copies below do not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0)
    throw RenderError(withErrno("cannot start " + argv[0], errno), where);
  // The child's messages: an anonymous temporary file.
  FILE* logFile = std::tmpfile();
  // The duplicate keeps the unnamed file alive after fclose. With the /dev/null fallback nothing
  // can be read back, so lastMessage is empty.
  const int logFd = logFile ? ::dup(::fileno(logFile)) : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (logFile) std::fclose(logFile);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (pipe == Pipe::ToChild) {
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  }
  if (logFd >= 0) posix_spawn_file_actions_adddup2(&actions, logFd, STDERR_FILENO);

  // The child starts with default signal handling even where ours differs.
  posix_spawnattr_t attr;
  // A signal ignored here would stay ignored across exec unless it is reset.
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // The argument array must end in a null pointer.
  args.push_back(nullptr);
  pid_t pid = -1;
  // The error comes back as the return value, not in errno.
  const int rc = ::posix_spawnp(&pid, argv[0].c_str(), &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    if (logFd >= 0) ::close(logFd);
    if (rc == ENOENT) throw RenderError(argv[0] + " not found on PATH (install ffmpeg)", where);
    throw RenderError(withErrno("cannot start " + argv[0], rc), where);
  }
  std::unique_ptr<Subprocess> p(new Subprocess);
  p->pid_ = pid;
  p->log_ = logFd;
  // The child's end is closed here; if our copy of the write end stayed open, read() would never
  // see the end of the output.
  if (pipe == Pipe::ToChild) {
    ::close(fds[0]);
    p->pipe_ = fds[1];
  } else {
    ::close(fds[1]);
    p->pipe_ = fds[0];
  }
  return p;
}

Subprocess::~Subprocess() {
  closePipe();
  if (pid_ > 0 && status_ < 0) {
    ::kill(pid_, SIGKILL);
    // Reaps the killed child so that no zombie is left.
    wait();
  }
  if (log_ >= 0) ::close(log_);
}

// Loops because a pipe may take only part of the data. A vanished reader gives false only where
// the process ignores SIGPIPE, whose default action ends it.
bool Subprocess::write(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0 && pipe_ >= 0) {
    const ssize_t n = ::write(pipe_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return size == 0;
}

// A short count means the output ended, an error occurred or the pipe is closed; pieces of 1000
// and 3096 bytes still fill a request for 4096.
size_t Subprocess::read(void* data, size_t size) {
  char* p = static_cast<char*>(data);
  size_t got = 0;
  while (got < size && pipe_ >= 0) {
    const ssize_t n = ::read(pipe_, p + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

void Subprocess::closePipe() {
  if (pipe_ >= 0) ::close(pipe_);
  pipe_ = -1;
}

void Subprocess::terminate() {
  // Not yet waited for, so the process id is still ours even if it has exited.
  if (pid_ > 0 && status_ < 0) ::kill(pid_, SIGKILL);
}

int Subprocess::wait() {
  // The result is kept, so a second call never waits on a process id the system may have reused.
  if (status_ >= 0 || pid_ <= 0) return status_;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) {
      status_ = 127;
      return status_;
    }
  }
  // Death by SIGKILL, signal 9, gives 137.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return status_;
}

std::string Subprocess::lastMessage() const {
  if (log_ < 0) return {};
  std::string text;
  char buffer[4096];
  off_t offset = 0;
  for (;;) {
    // pread leaves the file offset alone, which the child shares and writes at.
    const ssize_t n = ::pread(log_, buffer, sizeof buffer, offset);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    offset += n;
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  // Carriage returns count as line ends too, so "a\rb\n" gives "b".
  const size_t nl = text.find_last_of("\r\n");
  return nl == std::string::npos ? text : text.substr(nl + 1);
}

bool runAndCapture(const std::vector<std::string>& argv, std::string* output,
                   std::string* message, const std::string& where) {
  std::unique_ptr<Subprocess> child = Subprocess::start(argv, Subprocess::Pipe::FromChild, where);
  output->clear();
  char buffer[4096];
  for (;;) {
    const size_t n = child->read(buffer, sizeof buffer);
    output->append(buffer, n);
    // Output of exactly 4096 bytes takes one more round, which reads nothing and ends the loop.
    if (n < sizeof buffer) break;
  }
  child->closePipe();
  const int status = child->wait();
  // Read after wait, when the child has finished writing its messages.
  if (message) *message = child->lastMessage();
  return status == 0;
}

}  // namespace zvr
