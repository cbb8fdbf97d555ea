#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace zvr {

namespace {

int terminalWidth(FILE* stream) {
  winsize ws{};
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 20) return ws.ws_col;
  return 80;
}

}  // namespace

Progress::Style Progress::styleFor(FILE* stream, bool quiet) {
  if (quiet) return Style::Off;
  return ::isatty(::fileno(stream)) ? Style::Bar : Style::Lines;
}

Progress::Progress(Style style, std::string label, int total, FILE* stream)
    : style_(style), label_(std::move(label)), total_(total), stream_(stream),
      start_(std::chrono::steady_clock::now()), lastDraw_(start_) {
  if (style_ == Style::Bar) draw(0, true);
}

Progress::~Progress() {
  // A bar left mid-line (an error stopped the render) gets its line ended, so
  // the error message starts on a line of its own.
  if (style_ == Style::Bar && !finished_) std::fputc('\n', stream_);
}

std::string Progress::formatDuration(double seconds) {
  const long s = std::max(0L, static_cast<long>(std::lround(seconds)));
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

std::string Progress::barText(const std::string& label, int done, int total, double elapsed,
                              int width, bool finished) {
  char count[48], rate[32];
  if (total > 0)
    std::snprintf(count, sizeof count, "%d/%d", done, total);
  else
    std::snprintf(count, sizeof count, "%d", done);
  // Rate and time left come only from frames already rendered; until the
  // first is done there is nothing to go on, and the set-up counts in.
  std::string tail;
  if (done <= 0 || elapsed <= 0.0) {
    tail = finished ? formatDuration(elapsed) + " in all" : "timing the first frame";
  } else {
    const double fps = done / elapsed;
    // "0.0 fps" says nothing about a frame that takes a minute.
    if (fps >= 1.0)
      std::snprintf(rate, sizeof rate, "%.1f fps", fps);
    else
      std::snprintf(rate, sizeof rate, "%.1f s per frame", elapsed / done);
    tail = rate;
    if (finished)
      tail += ", " + formatDuration(elapsed) + " in all";
    else if (total > 0 && done < total)
      tail += ", " + formatDuration((total - done) / fps) + " left";
    else if (total > 0)
      tail += ", writing the output";
  }
  std::string head = label + " " + count + " ";
  std::string text = head;
  if (total > 0) {
    const int barWidth = std::clamp(width - static_cast<int>(head.size() + tail.size()) - 4, 0, 40);
    if (barWidth >= 5) {
      const int filled = static_cast<int>(static_cast<double>(barWidth) * done / total);
      text += "[" + std::string(static_cast<size_t>(filled), '#') +
              std::string(static_cast<size_t>(barWidth - filled), '.') + "] ";
    }
  }
  return text + tail;
}

void Progress::draw(int done, bool force) {
  const auto now = std::chrono::steady_clock::now();
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  if (style_ == Style::Bar) {
    if (!force && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    const int width = terminalWidth(stream_) - 1;
    std::string text = barText(label_, done, total_, elapsed, width, finished_);
    if (static_cast<int>(text.size()) > width) text.resize(static_cast<size_t>(width));
    std::fprintf(stream_, "\r%s\033[K", text.c_str());
    std::fflush(stream_);
    lastDraw_ = now;
  } else if (style_ == Style::Lines) {
    // A line for every tenth of a known total, or every 5 seconds otherwise.
    int step;
    if (total_ > 0)
      step = done * 10 / total_;
    else
      step = static_cast<int>(elapsed / 5.0);
    if (!force && step == lastLineStep_) return;
    lastLineStep_ = step;
    std::fprintf(stream_, "%s\n", barText(label_, done, total_, elapsed, 0, finished_).c_str());
    std::fflush(stream_);
  }
}

void Progress::update(int done) {
  done_ = done;
  if (total_ > 0 && done > total_) total_ = done;
  // The last line waits for finish(): only then is the time in all known.
  if (style_ == Style::Lines && total_ > 0 && done >= total_) return;
  draw(done, false);
}

void Progress::finish() {
  if (finished_) return;
  if (total_ < done_ || total_ < 0) total_ = done_;
  finished_ = true;
  if (style_ == Style::Bar) {
    draw(done_, true);
    std::fputc('\n', stream_);
  } else if (style_ == Style::Lines) {
    draw(done_, true);
  }
}

}  // namespace zvr
