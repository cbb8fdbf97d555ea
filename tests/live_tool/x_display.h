#pragma once
// A display server of the test program's own: Xvfb (GLX on Mesa's llvmpipe),
// started on first use and ended when the program ends. DISPLAY is set for
// every program the test starts.
#include <string>

namespace ltest {

// True once the server answers; otherwise false with the reason in *why.
bool startDisplay(std::string* why);

}  // namespace ltest
