// The camera reader without a camera: a stand-in source on the reader's
// thread, checked for the newest-picture rule and for stopping a reader that
// waits on a silent device.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "latest_frame.h"

namespace {

// Hands out `count` pictures as fast as it is read (each picture's first byte
// is its number), then waits for more until stopped.
class StandIn : public zvr::CameraSource {
 public:
  explicit StandIn(int count) : count_(count) {
    width_ = 2;
    height_ = 1;
  }
  bool read(ffhost::Image* picture) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (next_ < count_) {
      *picture = ffhost::Image(2, 1, {static_cast<uint8_t>(next_++), 0, 0, 255});
      return true;
    }
    handedAll_ = true;
    changed_.notify_all();
    // A device with nothing more to give: only stop() ends the wait.
    changed_.wait(lock, [this] { return stopped_; });
    return false;
  }
  void stop() override {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }
  std::string lastMessage() const override { return "stopped"; }
  void waitUntilAllHandedOut() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return handedAll_; });
  }

 private:
  int count_;
  int next_ = 0;
  bool handedAll_ = false;
  bool stopped_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
};

TEST(LatestFrame, TheNewestPictureWinsAndNoneQueues) {
  auto source = std::make_unique<StandIn>(50);
  StandIn* standIn = source.get();
  zvl::LatestFrame latest(std::move(source));
  ASSERT_TRUE(latest.waitForFirst(std::chrono::seconds(10)));
  standIn->waitUntilAllHandedOut();
  // Fifty came while nobody took one: the last, and only it.
  ffhost::Image picture;
  ASSERT_TRUE(latest.take(&picture));
  EXPECT_EQ(picture.at(0, 0).r, 49);
  EXPECT_EQ(latest.received(), 50);
  EXPECT_FALSE(latest.take(&picture));
  EXPECT_EQ(picture.at(0, 0).r, 49);
  EXPECT_FALSE(latest.ended());
  // Destroyed while the reader waits on the silent source: stop() ends it.
}

TEST(LatestFrame, ASourceThatEndsSaysWhy) {
  struct Ending : zvr::CameraSource {
    bool read(ffhost::Image*) override { return false; }
    void stop() override {}
    std::string lastMessage() const override { return "No such filter: 'nosuch'"; }
  };
  zvl::LatestFrame latest(std::make_unique<Ending>());
  EXPECT_FALSE(latest.waitForFirst(std::chrono::seconds(10)));
  EXPECT_TRUE(latest.ended());
  EXPECT_EQ(latest.problem(), "No such filter: 'nosuch'");
  ffhost::Image picture;
  EXPECT_FALSE(latest.take(&picture));
}

}  // namespace
