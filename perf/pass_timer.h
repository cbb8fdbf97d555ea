#pragma once
// Opt-in per-stage GPU timer: when FX_PASS_TIMES is defined at load, each stage
// of the frame runs inside a time-elapsed query and the averages over 30
// frames go to the standard error stream as one "passes ms:" line. It waits
// for the GPU at the end of every frame, so it is for measuring only.

namespace zv {

// Stage numbers, in the order the frame opens them.
enum PassStage : int {
  kStageStab = 0,
  kStageFields = 1,
  kStageHist = 2,
  kStagePre = 3,
  kStageState = 4,
  kStageMain = 5,
  kStageBlit = 6,
  kStageDebris = 7,
  kPassStageCount = 8,
};

// Opens the timing of stage k (0..7), ending the previous stage's.
void passTimerStart(int stage);
// Ends the running stage, adds this frame's results (waiting for the GPU) and
// prints the averages every 30 frames.
void passTimerFrameEnd();
// Whether FX_PASS_TIMES was defined when the library was loaded.
bool passTimerEnabled();

}  // namespace zv
