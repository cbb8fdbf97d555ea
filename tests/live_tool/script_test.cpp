// The --script reader: the commands in frame order, and each malformed line
// refused with its line number.
#include <gtest/gtest.h>

#include <fstream>

#include "render/render_error.h"
#include "render_tool/tool_process.h"
#include "script.h"

namespace {

using zvl::ScriptCommand;

TEST(LiveScript, ReadsCommandsInFrameOrder) {
  rtest::ScratchDir dir;
  // The stream is a temporary, destroyed at the end of this statement, so the text is flushed and
  // closed before readScript opens the file.
  std::ofstream(dir / "s.txt") << "# a comment line\n"
                                  "9 quit\n"
                                  "\n"
                                  "2 set Material=Leaf Paper   # label with a space\n"
                                  "2 key space\n"
                                  "3 resize 800x450\n"
                                  "0 key esc\n"
                                  "4 capture my window.png\n";
  const std::vector<ScriptCommand> c = zvl::readScript(dir / "s.txt");
  // Eight lines give six commands, as the comment and the blank line yield none. By frame they run
  // 0, 2, 2, 3, 4, 9.
  ASSERT_EQ(c.size(), 6u);
  EXPECT_EQ(c[0].frame, 0);
  EXPECT_EQ(c[0].key, zvl::Key::Quit);
  EXPECT_EQ(c[1].kind, ScriptCommand::Kind::Set);
  // The trailing comment goes together with the blanks before it, while the space inside the value
  // stays.
  EXPECT_EQ(c[1].text, "Material=Leaf Paper");
  EXPECT_EQ(c[2].key, zvl::Key::Pause);  // same frame: file order
  EXPECT_EQ(c[3].width, 800);
  EXPECT_EQ(c[3].height, 450);
  EXPECT_EQ(c[4].text, "my window.png");
  EXPECT_EQ(c[5].kind, ScriptCommand::Kind::Quit);
  EXPECT_EQ(c[5].line, 2);
}

TEST(LiveScript, RefusesMalformedLinesNamingThem) {
  struct Case {
    const char* line;
    const char* problem;
  };
  const Case cases[] = {
      {"x key F", "FRAME COMMAND"},
      {"-1 key F", "FRAME COMMAND"},
      {"5", "FRAME COMMAND"},
      {"5 key", "key needs an argument"},
      {"5 key Home", "no key \"Home\""},
      {"5 jump", "no command \"jump\""},
      {"5 quit now", "quit takes no argument"},
      {"5 resize 800", "resize wants WxH"},
      {"5 resize 0x10", "resize wants WxH"},
      {"5 set", "set needs an argument"},
  };
  rtest::ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::ofstream(dir / "s.txt") << "0 key Tab\n" << c.line << "\n";
    try {
      zvl::readScript(dir / "s.txt");
      // Reached only when readScript returns normally. The failure is recorded without leaving the
      // loop, so the remaining cases still run.
      ADD_FAILURE() << "read without an error";
    } catch (const zvr::RenderError& e) {
      EXPECT_NE(e.problem().find(c.problem), std::string::npos) << e.problem();
      EXPECT_EQ(e.place(), dir / "s.txt" + " line 2");
    }
  }
}

}  // namespace
