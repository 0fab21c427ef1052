// Writes the demo game into the folder named on the command line.
#include <cstdio>

#include "tests/fixtures/FixtureGame.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_demo_game <folder>\n");
    return 2;
  }
  FixtureGameOptions options;
  // The English catalogue and the interpreter's current data format.
  options.language = 1;
  options.gameNumber = 41200;
  if (!WriteFixtureGame(argv[1], options)) {
    std::fprintf(stderr, "write_demo_game: cannot write the game into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
