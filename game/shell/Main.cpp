// The program's entry: the arguments joined into the command line, the game
// run, and the orderly end.
#include <string>

#include "game/shell/ErrorReports.h"
#include "game/shell/GameMain.h"
#include "platform/LibrarySet.h"

int main(int argc, char** argv) {
  // Before anything opens a library or starts a program by name: none may
  // come from the game folder.
  platform::DropRelativeSearchEntries(argv);
  std::string commandLine;
  for (int index = 1; index < argc; ++index) {
    if (index > 1) commandLine += ' ';
    commandLine += argv[index];
  }
  // A start that stopped has shown why; its status says it did not run.
  ExitGame(GameMain(nullptr, nullptr, commandLine, 1) == -1 ? 1 : 0);
}
