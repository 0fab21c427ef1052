// The program's entry: the arguments joined into the command line, the game
// run, and the orderly end.
#include <string>

#include "game/shell/ErrorReports.h"
#include "game/shell/GameMain.h"
#include "platform/audio/MidiPlayer.h"

int main(int argc, char** argv) {
  // The soundfont takes long to read and the title's music waits for it: the
  // read runs beside the whole start-up.
  platform::MidiPlayer::Preload();
  std::string commandLine;
  for (int index = 1; index < argc; ++index) {
    if (index > 1) commandLine += ' ';
    commandLine += argv[index];
  }
  GameMain(nullptr, nullptr, commandLine, 1);
  ExitGame();
}
