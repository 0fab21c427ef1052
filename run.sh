#!/usr/bin/env bash
# Installs what is missing, builds the game program and plays a game:
#   ./run.sh [game folder] [game arguments]
# Without a folder the demo game is played.
set -euo pipefail
cd "$(dirname "$0")"
ROOT="$PWD"
source scripts/prepare-build.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DRURAZ_TESTS=OFF -DRURAZ_BENCH=OFF
BUILD_LOG="$ROOT/build/release/run-build.log"
if ! cmake --build build/release -j "$(nproc)" >"$BUILD_LOG" 2>&1; then
  # While parts of the program are still being written, its link names them.
  MISSING="$(grep -o "undefined reference to \`[^']*'" "$BUILD_LOG" | sed "s/undefined reference to \`//; s/'$//" | sort -u || true)"
  if [ -n "$MISSING" ]; then
    echo "run.sh: the game program cannot be linked yet; these are not written:" >&2
    echo "$MISSING" | sed 's/^/  /' >&2
  else
    cat "$BUILD_LOG" >&2
    echo "run.sh: the build failed (see above)." >&2
  fi
  exit 1
fi

PROGRAM="$ROOT/build/release/game/Game"
if [ ! -x "$PROGRAM" ]; then
  echo "run.sh: the game program is not part of this build yet; nothing to play." >&2
  exit 1
fi

GAME_FOLDER="${1:-$ROOT/build/release/demo}"
if [ $# -gt 0 ]; then shift; fi
if [ ! -d "$GAME_FOLDER" ]; then
  echo "run.sh: no game folder at $GAME_FOLDER" >&2
  exit 1
fi
GAME_FOLDER="$(cd "$GAME_FOLDER" && pwd)"
# The program looks for its game beside itself, as it ships.
./scripts/place-program-link.sh "$PROGRAM" "$GAME_FOLDER"
# Started there with no library search in the game folder.
exec ./scripts/start-game.sh "$GAME_FOLDER" "$@"
