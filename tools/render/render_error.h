#pragma once
// Every failure of the render tool ends as one line on the standard error
// stream: "zarvo-render: <what>: <where>". Code deep down throws this; main
// prints it.
#include <stdexcept>
#include <string>

namespace zvr {

class RenderError : public std::runtime_error {
 public:
  RenderError(const std::string& what, const std::string& where)
      : std::runtime_error(what + ": " + where), what_(what), where_(where) {}
  const std::string& problem() const { return what_; }
  const std::string& place() const { return where_; }

 private:
  std::string what_;
  std::string where_;
};

// A command line that cannot work as given (a value of the wrong form or out
// of range, options that exclude each other, an output that is the input):
// the user fixes the command, so it exits with 2 like CLI11's own complaints.
class UsageError : public RenderError {
 public:
  using RenderError::RenderError;
};

// `what` followed by the system's reason for `err`, e.g. "cannot write (No space left on device)".
std::string withErrno(const std::string& what, int err);

}  // namespace zvr
