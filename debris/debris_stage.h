#pragma once
// The debris stage of the frame. Debris pieces are not simulated yet: the stage
// reports itself not ready, so the frame takes the scaled or direct route.
#include "gl/target_pool.h"

namespace zv {

class DebrisStage {
 public:
  // Makes the stage's resources ready for a render size, including the fx
  // target from the pool. False means no debris this frame.
  bool prepare(int /*renderWidth*/, int /*renderHeight*/, PoolHandle& /*fxTarget*/) { return false; }
  void release() {}
};

}  // namespace zv
