#pragma once
// The shader clock of an instance: either its own running time since
// construction, or (with FX_DEMO_CLOCK set) the host's transport time folded to
// a 4096-second period so every instance follows the host.

namespace zv {

// True when FX_DEMO_CLOCK is defined; read once per process.
bool demoClockEnabled();

class TimeSource {
 public:
  explicit TimeSource(long long startNanoseconds) : startNs_(startNanoseconds) {}

  void setHostTime(double seconds) { hostTime_ = seconds; }
  double hostTime() const { return hostTime_; }

  // Advances one processed frame. `nowNanoseconds` is the monotonic clock.
  void update(bool demoClock, long long nowNanoseconds);

  float time() const { return time_; }
  float deltaTime() const { return deltaTime_; }
  int frame() const { return frame_; }

 private:
  long long startNs_;
  double hostTime_ = 0.0;
  float time_ = 0.f;
  float deltaTime_ = 0.f;
  float lastTime_ = 0.f;
  int frame_ = 0;
};

}  // namespace zv
