// Opening documents as the desktop shell does (only on a desktop display, and
// never by running them) and starting programs with their arguments and no
// shell between.
#include "platform/ShellExecute.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/StartedProcesses.h"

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

std::string FileText(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteScript(const fs::path& path, const std::string& text) {
  std::ofstream(path) << text;
  chmod(path.c_str(), 0755);
}

TEST(ShellExecuteTest, AProgramStartsWithItsArgumentsInTheFolderWithoutAShell) {
  ScratchFolder folder("shell_execute");
  const fs::path script = folder.Path() / "show args.sh";
  WriteScript(script, "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > out.txt\n");
  WaitForStartedProcesses([&] {
    EXPECT_TRUE(platform::StartProgram(script.string(), "one \"two three\" $HOME;x",
                                       folder.Path().string()));
  });
  EXPECT_EQ(FileText(folder.Path() / "out.txt"), "[one]\n[two three]\n[$HOME;x]\n");
  EXPECT_FALSE(platform::StartProgram((folder.Path() / "none").string(), "", ""));
}

// A game can ship an executable file under a document's name; opening the
// document never runs it, whatever its mode and first line, desktop or not.
TEST(ShellExecuteTest, ADocumentIsNeverExecuted) {
  ScratchFolder folder("shell_execute_never_run");
  const fs::path document = folder.Path() / "DebugLog.txt";
  const fs::path marker = folder.Path() / "ran";
  WriteScript(document, "#!/bin/sh\necho ran > '" + marker.string() + "'\n");
  // Without a desktop, and on one whose opener is missing (a PATH without it).
  for (const char* driver : {"offscreen", "x11"}) {
    SCOPED_TRACE(driver);
    ScopedEnvironment environment{
        {"SDL_VIDEODRIVER", driver}, {"DISPLAY", ":99"}, {"PATH", folder.Path().c_str()}};
    WaitForStartedProcesses(
        [&] { platform::ShellExecuteA(nullptr, nullptr, document.c_str(), "", nullptr, 1); });
    EXPECT_FALSE(fs::exists(marker));
  }
}

// A game can ship programs named like the opener and like what it runs. With
// the game folder current and a PATH that searches it ("." or an empty entry),
// none of them runs when the debug log is opened.
TEST(ShellExecuteTest, TheOpenerIsNeverOneTheGameShips) {
  ScratchFolder folder("shell_execute_shipped_opener");
  const fs::path marker = folder.Path() / "ran";
  for (const char* name : {"xdg-open", "xdg-mime", "gio", "kde-open", "sed", "which",
                           "x-www-browser", "run-mailcap"}) {
    WriteScript(folder.Path() / name, "#!/bin/sh\necho \"$0\" >> '" + marker.string() + "'\n");
  }
  std::ofstream(folder.Path() / "DebugLog.txt") << "log";
  const fs::path kept = fs::current_path();
  fs::current_path(folder.Path());
  for (const char* path : {".", "", ":/nonexistent", "/nonexistent:"}) {
    SCOPED_TRACE(std::string("PATH=") + path);
    ScopedEnvironment environment{{"SDL_VIDEODRIVER", "x11"}, {"DISPLAY", ":99"}, {"PATH", path}};
    WaitForStartedProcesses(
        [&] { platform::ShellExecuteA(nullptr, nullptr, "DebugLog.txt", "", nullptr, 1); });
    EXPECT_FALSE(fs::exists(marker)) << FileText(marker);
  }
  fs::current_path(kept);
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
