#pragma once
// A camera read on a thread of its own. The frame loop takes the newest
// picture whenever it draws and never waits for one: pictures that come while
// it is busy replace each other, so a slow frame drops them instead of
// queueing them behind it.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ffhost/image.h"
#include "render/frame_source.h"

namespace zvl {

class LatestFrame {
 public:
  // Starts reading at once.
  explicit LatestFrame(std::unique_ptr<zvr::CameraSource> source);
  // Stops the source and joins the reader.
  ~LatestFrame();
  LatestFrame(const LatestFrame&) = delete;
  LatestFrame& operator=(const LatestFrame&) = delete;

  // Waits until the first picture came, the source ended or `timeout` passed;
  // true when there is a picture.
  bool waitForFirst(std::chrono::milliseconds timeout);
  // The newest picture into *picture when one came since the last take;
  // false (and *picture untouched) otherwise.
  bool take(ffhost::Image* picture);
  // Pictures read from the source so far, taken or dropped.
  long received() const;
  // The source has ended (the camera or ffmpeg stopped); why, in its words.
  bool ended() const;
  std::string problem() const;

  const zvr::CameraSource& source() const { return *source_; }

 private:
  void run();

  std::unique_ptr<zvr::CameraSource> source_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  ffhost::Image newest_;
  long received_ = 0;
  long taken_ = 0;  // received_ at the last take
  bool ended_ = false;
  std::string problem_;
  std::thread reader_;  // last: starts once everything above exists
};

}  // namespace zvl
