/*
 * A reader thread swaps each camera picture into a single slot, and the frame loop swaps it out
 * again. One mutex guards the slot, the counters and the end state.
 */
#include "latest_frame.h"

#include <utility>

#include "render/render_error.h"

namespace zvl {

LatestFrame::LatestFrame(std::unique_ptr<zvr::CameraSource> source)
    : source_(std::move(source)), reader_([this] { run(); }) {}

LatestFrame::~LatestFrame() {
  // The source must be stopped first, or join could wait on a read loop that goes on.
  source_->stop();
  reader_.join();
}

void LatestFrame::run() {
  ffhost::Image picture;
  std::string problem;
  try {
    while (source_->read(&picture)) {
      std::lock_guard<std::mutex> lock(mutex_);
      // The one the loop has not taken yet is dropped: the newest wins.
      std::swap(newest_, picture);
      ++received_;
      changed_.notify_all();
    }
    problem = source_->lastMessage();
  } catch (const zvr::RenderError& e) {
    problem = e.problem();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ended_ = true;
  problem_ = problem.empty() ? "the camera stopped" : problem;
  changed_.notify_all();
}

bool LatestFrame::waitForFirst(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The end of the source also wakes the wait, so a camera that fails early does not use up the
  // timeout.
  changed_.wait_for(lock, timeout, [this] { return received_ > 0 || ended_; });
  return received_ > 0;
}

bool LatestFrame::take(ffhost::Image* picture) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Equal counters mean the slot holds a picture already taken, or none yet.
  if (received_ == taken_) return false;
  std::swap(*picture, newest_);
  taken_ = received_;
  return true;
}

long LatestFrame::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

bool LatestFrame::ended() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ended_;
}

std::string LatestFrame::problem() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return problem_;
}

}  // namespace zvl
