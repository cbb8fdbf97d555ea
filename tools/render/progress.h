#pragma once
// Progress of a render on the standard error stream: a bar redrawn in place
// on a terminal, a plain line every tenth of the work otherwise.
#include <chrono>
#include <cstdio>
#include <string>

namespace zvr {

class Progress {
 public:
  enum class Style { Bar, Lines, Off };
  // Bar when the stream is a terminal, Lines otherwise; Off when quiet.
  static Style styleFor(FILE* stream, bool quiet);

  // `total` frames, or -1 when not known in advance. The clock starts here:
  // make it before the set-up, so the time in all is the whole time.
  Progress(Style style, std::string label, int total, FILE* stream = stderr);
  ~Progress();
  // Call after each finished frame with the count so far.
  void update(int done);
  // Ends the bar (moves to a new line) with the time in all: call it once the
  // output is written, so the time counts the writing too.
  void finish();

  // "1:05" or "1:02:03".
  static std::string formatDuration(double seconds);
  // The bar's text for a state, without the carriage return: label, count,
  // bar (when the total is known), frames per second and time left, both from
  // the `done` frames in `elapsed` seconds (nothing to estimate before the
  // first); once `finished`, the time in all.
  static std::string barText(const std::string& label, int done, int total, double elapsed,
                             int width, bool finished = false);

 private:
  void draw(int done, bool force);
  Style style_;
  std::string label_;
  int total_;
  FILE* stream_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
  int lastLineStep_ = -1;
  int done_ = 0;
  bool finished_ = false;
};

}  // namespace zvr
