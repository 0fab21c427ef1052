// The program's entry: the arguments joined into the command line, the game
// run, and the orderly end.
#include <string>

#include "game/shell/ErrorReports.h"
#include "game/shell/GameMain.h"

int main(int argc, char** argv) {
  std::string commandLine;
  for (int index = 1; index < argc; ++index) {
    if (index > 1) commandLine += ' ';
    commandLine += argv[index];
  }
  // A start that stopped has shown why; its status says it did not run.
  ExitGame(GameMain(nullptr, nullptr, commandLine, 1) == -1 ? 1 : 0);
}
