#!/usr/bin/env bash
# Places the link "Game" to the program in the game folder, as the program
# ships beside its game: ./scripts/place-program-link.sh <program> <game folder>
# Only the name "Game" itself is replaced, whatever the game has there (a
# file, or a link to a file or folder anywhere): a link is never followed, so
# nothing outside the game folder changes. A real folder of that name is left
# as it is, and the step fails.
set -euo pipefail
PROGRAM="$1"
LINK="$2/Game"
if [ -d "$LINK" ] && [ ! -L "$LINK" ]; then
  echo "run.sh: $LINK is a folder; move it away to play this game here." >&2
  exit 1
fi
# Made under a name of its own and renamed over "Game" in one step.
TEMPORARY="$(mktemp -u "$2/.Game.XXXXXX")"
ln -s "$PROGRAM" "$TEMPORARY"
if ! mv -fT "$TEMPORARY" "$LINK"; then
  rm -f "$TEMPORARY"
  echo "run.sh: the link to the program cannot be placed at $LINK." >&2
  exit 1
fi
