#pragma once
// The test hook: a file of what to do at which frame, so a test drives the
// window without timing anything. One command a line, "FRAME COMMAND [ARG]",
// frames counted from 0 by the window's frame loop; '#' starts a comment.
//
//   0 key Tab            a key, as if pressed: space, F, S, R, Esc or Tab
//   4 set Layers=24      a parameter, through the panel's own setter (any --set text)
//   5 step               with the picture paused, one frame on (the panel's Step)
//   6 resize 800x450     the window to that size, waiting until it has it
//   7 capture win.png    the whole window, panel included, as a PNG
//   8 report             one line on stdout: GL errors so far and live GL objects
//   9 quit               as Esc
//
// A frame's commands run before that frame is drawn: "5 key S" shoots host
// frame 5 (while playing), "6 quit" ends after drawing frames 0 to 5, and a
// report at frame 6 tells of frame 5.
#include <string>
#include <vector>

namespace zvl {

// What the keys do; the panel's buttons do the same.
enum class Key { Pause, FullScreen, Screenshot, Reset, Quit, TogglePanel };

// The key a name means ("space", "F", "s", "esc", ...); false when none.
bool keyNamed(const std::string& name, Key* key);

struct ScriptCommand {
  enum class Kind { Key, Set, Step, Resize, Capture, Report, Quit };
  long frame = 0;
  Kind kind = Kind::Quit;
  Key key = Key::Quit;   // Key
  std::string text;      // Set: the setting; Capture: the file
  int width = 0;         // Resize
  int height = 0;
  int line = 0;          // in the file, for messages
};

// The commands of the file, in frame order (a frame's commands in file order).
// Throws RenderError at "<path> line N" for a line it cannot read.
std::vector<ScriptCommand> readScript(const std::string& path);

}  // namespace zvl
