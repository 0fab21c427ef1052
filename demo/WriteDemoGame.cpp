// Writes the demo game into the folder named on the command line; with
// "--autopilot" first, the demo plays itself through.
#include <cstdio>
#include <string>

#include "demo/DemoGame.h"

int main(int argc, char** argv) {
  DemoGameOptions options;
  int folder = 1;
  if (argc == 3 && std::string(argv[1]) == "--autopilot") {
    options.autopilot = true;
    folder = 2;
  }
  if (argc != folder + 1) {
    std::fprintf(stderr, "usage: write_demo_game [--autopilot] <folder>\n");
    return 2;
  }
  if (!WriteDemoGame(argv[folder], options)) {
    std::fprintf(stderr, "write_demo_game: cannot write the game into %s\n", argv[folder]);
    return 1;
  }
  return 0;
}
