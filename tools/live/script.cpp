/*
 * Turns a text script into a list of commands sorted by frame. Each line is cut at its '#', then
 * split into a frame number, a command word and the rest of the line as one argument. The first
 * line that does not fit ends the read with an exception naming the file and line, so a caller
 * gets the whole script or nothing.
 */
#include "script.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "render/render_error.h"

namespace zvl {

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Accepts digits only, so the blanks and signs that strtol itself would take are refused first.
// *value is written only on success. With the range 1 to 16384, "007" gives 7, while "0" and
// "16385" fail.
bool parseWhole(const std::string& text, long lowest, long highest, long* value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  // strtol leaves errno alone when it succeeds, so an old ERANGE would make a good number fail.
  errno = 0;
  const long v = std::strtol(text.c_str(), nullptr, 10);
  // On overflow strtol returns LONG_MAX, which the range alone would let through for frame
  // numbers, where highest is LONG_MAX too.
  if (errno == ERANGE || v < lowest || v > highest) return false;
  *value = v;
  return true;
}

}  // namespace

bool keyNamed(const std::string& name, Key* key) {
  static const struct {
    const char* name;
    Key key;
  } kKeys[] = {{"space", Key::Pause}, {"f", Key::FullScreen}, {"s", Key::Screenshot},
               {"r", Key::Reset},     {"esc", Key::Quit},     {"escape", Key::Quit},
               {"tab", Key::TogglePanel}};
  for (const auto& k : kKeys) {
    if (lower(name) == k.name) {
      *key = k.key;
      return true;
    }
  }
  return false;
}

std::vector<ScriptCommand> readScript(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw zvr::RenderError(zvr::withErrno("cannot read the script", errno), path);
  std::vector<ScriptCommand> commands;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string where = path + " line " + std::to_string(number);
    // The cut comes before any splitting, so no argument can contain a '#', not even a setting or
    // a file name.
    const size_t hash = line.find('#');
    std::istringstream words(hash == std::string::npos ? line : line.substr(0, hash));
    std::string frame, name;
    if (!(words >> frame)) continue;  // blank or comment
    ScriptCommand c;
    c.line = number;
    if (!parseWhole(frame, 0, LONG_MAX, &c.frame) || !(words >> name))
      throw zvr::RenderError("a line is FRAME COMMAND [ARGUMENT]", where);
    std::string argument;
    // Takes the rest of the line, so an argument may contain spaces. With nothing left the read
    // fails and the argument stays empty, which needs() then judges.
    std::getline(words >> std::ws, argument);
    while (!argument.empty() && std::isspace(static_cast<unsigned char>(argument.back())))
      argument.pop_back();
    const std::string command = lower(name);
    const auto needs = [&](bool wanted) {
      if (wanted && argument.empty())
        throw zvr::RenderError(command + " needs an argument", where);
      if (!wanted && !argument.empty())
        throw zvr::RenderError(command + " takes no argument", where);
    };
    if (command == "key") {
      needs(true);
      c.kind = ScriptCommand::Kind::Key;
      if (!keyNamed(argument, &c.key))
        throw zvr::RenderError("no key \"" + argument + "\" (space, F, S, R, Esc or Tab)", where);
    } else if (command == "set") {
      needs(true);
      c.kind = ScriptCommand::Kind::Set;
      c.text = argument;
    } else if (command == "step") {
      needs(false);
      c.kind = ScriptCommand::Kind::Step;
    } else if (command == "resize") {
      needs(true);
      c.kind = ScriptCommand::Kind::Resize;
      // Splits at the first 'x': "800x450" gives 800 and 450, while "800x450x2" leaves "450x2",
      // which is not all digits and is refused.
      const size_t x = argument.find('x');
      long w = 0, h = 0;
      if (x == std::string::npos || !parseWhole(argument.substr(0, x), 1, 16384, &w) ||
          !parseWhole(argument.substr(x + 1), 1, 16384, &h))
        throw zvr::RenderError("resize wants WxH, 1 to 16384 on a side", where);
      c.width = static_cast<int>(w);
      c.height = static_cast<int>(h);
    } else if (command == "capture") {
      needs(true);
      c.kind = ScriptCommand::Kind::Capture;
      c.text = argument;
    } else if (command == "report") {
      needs(false);
      c.kind = ScriptCommand::Kind::Report;
    } else if (command == "quit") {
      needs(false);
      c.kind = ScriptCommand::Kind::Quit;
    } else {
      throw zvr::RenderError("no command \"" + name +
                                 "\" (key, set, step, resize, capture, report or quit)",
                             where);
    }
    commands.push_back(c);
  }
  // getline ends the loop at the end of the file and on a read error alike; only bad() tells a
  // script cut short by an error.
  if (in.bad()) throw zvr::RenderError("cannot read the script", path);
  // Has to be stable to keep file order within a frame: "5 key S", "2 step", "5 quit" becomes
  // step, key S, quit.
  std::stable_sort(commands.begin(), commands.end(),
                   [](const ScriptCommand& a, const ScriptCommand& b) { return a.frame < b.frame; });
  return commands;
}

}  // namespace zvl
