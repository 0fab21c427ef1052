// Opening files as the desktop shell does: programs start with their
// arguments and no shell between; documents open only on a desktop display.
#include "platform/ShellExecute.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

intptr_t Code(platform::HINSTANCE result) { return reinterpret_cast<intptr_t>(result); }

TEST(ShellExecuteTest, ParametersSplitLikeTheCommandLine) {
  struct Case {
    const char* parameters;
    std::vector<std::string> arguments;
  };
  for (const Case& c : std::vector<Case>{
           {"", {}},
           {"  a  b\tc ", {"a", "b", "c"}},
           {"\"two words\" x\"y z\"", {"two words", "xy z"}},
           {"\"\" say\\\"hi\\\"", {"", "say\"hi\""}},
           {"$HOME;rm *", {"$HOME;rm", "*"}},
       }) {
    EXPECT_EQ(platform::SplitCommandLine(c.parameters), c.arguments) << c.parameters;
  }
}

TEST(ShellExecuteTest, AProgramStartsWithItsArgumentsInTheFolderWithoutAShell) {
  ScratchFolder folder("shell_execute");
  const fs::path script = folder.Path() / "show args.sh";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > out.tmp\nmv out.tmp out.txt\n";
  }
  chmod(script.c_str(), 0755);
  const platform::HINSTANCE result =
      platform::ShellExecuteA(nullptr, nullptr, script.c_str(), "one \"two three\" $HOME;x",
                              folder.Path().c_str(), 1);
  EXPECT_GT(Code(result), 32);
  const fs::path out = folder.Path() / "out.txt";
  for (int i = 0; i < 500 && !fs::exists(out); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(out);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "[one]\n[two three]\n[$HOME;x]\n");
}

TEST(ShellExecuteTest, ADocumentWithoutADesktopDoesNothingSuccessfully) {
  ScratchFolder folder("shell_execute_document");
  const fs::path document = folder.Path() / "DebugLog.txt";
  std::ofstream(document) << "log";
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  EXPECT_GT(Code(platform::ShellExecuteA(nullptr, nullptr, document.c_str(), "", nullptr, 1)), 32);
  EXPECT_EQ(Code(platform::ShellExecuteA(nullptr, nullptr, (folder.Path() / "none.txt").c_str(),
                                         "", nullptr, 1)),
            platform::SE_ERR_FNF);
  EXPECT_EQ(Code(platform::ShellExecuteA(nullptr, nullptr, nullptr, "", nullptr, 1)),
            platform::SE_ERR_FNF);
}

}  // namespace
