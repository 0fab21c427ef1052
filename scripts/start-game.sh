#!/usr/bin/env bash
# Starts the program linked as "Game" in the game folder, from that folder:
#   ./scripts/start-game.sh <game folder> [game arguments]
# The dynamic loader reads an empty or relative entry of LD_LIBRARY_PATH, and
# a relative file name in LD_PRELOAD, against the current folder, which is
# then the game's: a library the game ships would run inside the program.
# So does the search for a program started by name (D-Bus's session launcher,
# for one) with an empty or relative entry of PATH: a program the game ships
# would run. Such entries are dropped first; the program's own start does the
# same for anyone who starts it by hand, but only after the libraries it links
# loaded.
set -euo pipefail
GAME_FOLDER="$1"
shift

# The entries of the list $1, split at any of the characters $2, for which
# the test $3 holds, joined by ':'.
kept_entries() {
  local IFS="$2" entry
  local -a entries kept=()
  read -r -d '' -a entries < <(printf '%s' "$1") || true
  for entry in "${entries[@]}"; do
    if "$3" "$entry"; then kept+=("$entry"); fi
  done
  IFS=:
  printf '%s' "${kept[*]}"
}
is_absolute() { [[ "$1" == /* ]]; }
# A bare name is searched like any library, in the entries that are left.
is_absolute_or_bare() { [[ "$1" == /* || "$1" != */* ]]; }

# The loader splits LD_LIBRARY_PATH at ':' and ';', LD_PRELOAD at ':' and ' '.
if [ -n "${LD_LIBRARY_PATH+set}" ]; then
  LD_LIBRARY_PATH="$(kept_entries "$LD_LIBRARY_PATH" ':;' is_absolute)"
  if [ -n "$LD_LIBRARY_PATH" ]; then export LD_LIBRARY_PATH; else unset LD_LIBRARY_PATH; fi
fi
if [ -n "${LD_PRELOAD+set}" ]; then
  LD_PRELOAD="$(kept_entries "$LD_PRELOAD" ': ' is_absolute_or_bare)"
  if [ -n "$LD_PRELOAD" ]; then export LD_PRELOAD; else unset LD_PRELOAD; fi
fi

# PATH is split at ':' alone. Unset, it is the system's absolute default.
if [ -n "${PATH+set}" ]; then
  PATH="$(kept_entries "$PATH" ':' is_absolute)"
  if [ -n "$PATH" ]; then export PATH; else unset PATH; fi
fi

cd "$GAME_FOLDER"
exec ./Game "$@"
