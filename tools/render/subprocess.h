#pragma once
// A child program (ffmpeg, ffprobe) with one pipe to it or from it. Its own
// messages go to a temporary file, read back when something went wrong, so a
// chatty child can never block on a full pipe.
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace zvr {

// True when `program` is found on PATH (or is a path to an executable).
bool programAvailable(const std::string& program);

class Subprocess {
 public:
  enum class Pipe { ToChild, FromChild };

  // Starts argv[0] (looked up on PATH). Throws RenderError at `where` when the
  // program cannot be started.
  static std::unique_ptr<Subprocess> start(const std::vector<std::string>& argv, Pipe pipe,
                                           const std::string& where);
  ~Subprocess();  // closes the pipe, kills the child if it is still running
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  // All of `size` bytes into the child's input; false when the child is gone.
  bool write(const void* data, size_t size);
  // Up to `size` bytes from the child's output, waiting until that many came
  // or the output ended; returns how many arrived.
  size_t read(void* data, size_t size);
  // Closes our end of the pipe (the child sees the end of its input).
  void closePipe();
  // Kills the child without waiting for it, so that a read() blocked on its
  // output in another thread returns. Call it before wait(), never after.
  void terminate();
  // Waits for the child; its exit status, or 128 + signal number.
  int wait();
  // The last non-empty line the child wrote to its error stream.
  std::string lastMessage() const;

 private:
  Subprocess() = default;
  pid_t pid_ = -1;
  int pipe_ = -1;
  int log_ = -1;
  int status_ = -1;
};

// Runs a program to completion and returns what it printed on its output;
// false (with its last message in *message) when it fails.
bool runAndCapture(const std::vector<std::string>& argv, std::string* output,
                   std::string* message, const std::string& where);

}  // namespace zvr
