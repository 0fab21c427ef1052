#!/usr/bin/env bash
# The program's link step of run.sh, on games that ship something named
# "Game": only that name in the game folder changes, never what it leads to.
# Usage: place-program-link-test.sh <place-program-link.sh>
set -uo pipefail
STEP="$1"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
source "$(dirname "$0")/checks.sh"

# A fresh game folder, a program and a folder of the player's outside the game.
setup() {
  rm -rf "$WORK/case"
  mkdir -p "$WORK/case/game" "$WORK/case/player"
  printf 'program' > "$WORK/case/program"
  printf 'players own' > "$WORK/case/player/Game"
  printf 'notes' > "$WORK/case/player/notes.txt"
  PLAYER_BEFORE="$(cd "$WORK/case/player" && ls -la --time-style=+ . && cat Game notes.txt)"
}
player_unchanged() {
  [ "$(cd "$WORK/case/player" && ls -la --time-style=+ . && cat Game notes.txt)" = "$PLAYER_BEFORE" ] &&
    [ ! -L "$WORK/case/player/Game" ]
}
links_to_program() {
  [ -L "$WORK/case/game/Game" ] && [ "$(readlink "$WORK/case/game/Game")" = "$WORK/case/program" ]
}
place() {
  "$STEP" "$WORK/case/program" "$WORK/case/game" 2>"$WORK/stderr"
}

for shipped in none file link-to-folder link-to-file dangling-link link-to-link; do
  setup
  case "$shipped" in
    file) printf 'shipped' > "$WORK/case/game/Game" ;;
    link-to-folder) ln -s "$WORK/case/player" "$WORK/case/game/Game" ;;
    link-to-file) ln -s "$WORK/case/player/Game" "$WORK/case/game/Game" ;;
    dangling-link) ln -s "$WORK/case/missing" "$WORK/case/game/Game" ;;
    link-to-link)
      ln -s "$WORK/case/player" "$WORK/case/game/Inner"
      ln -s Inner "$WORK/case/game/Game" ;;
  esac
  check "$shipped: the step succeeds" place
  check "$shipped: Game links to the program" links_to_program
  check "$shipped: the player's folder is as it was" player_unchanged
  check "$shipped: no temporary name is left" \
    test -z "$(find "$WORK/case/game" -maxdepth 1 -name '.Game.*')"
done

# A real folder cannot be replaced: the step says so and changes nothing.
setup
mkdir "$WORK/case/game/Game"
printf 'kept' > "$WORK/case/game/Game/inside"
check "folder: the step fails" bash -c '! "$0" "$1" "$2" 2>"$3"' \
  "$STEP" "$WORK/case/program" "$WORK/case/game" "$WORK/stderr"
check "folder: it says why" grep -q "is a folder" "$WORK/stderr"
check "folder: the folder is as it was" \
  test "$(ls -A "$WORK/case/game/Game")" = "inside" -a ! -L "$WORK/case/game/Game"

end_checks
