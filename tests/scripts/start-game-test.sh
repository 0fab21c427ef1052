#!/usr/bin/env bash
# run.sh's last step, which starts the program from the game folder, on a game
# that ships a library the program links (libgif.so.7, and lib/libgif.so.7)
# and a program that a library starts by name (dbus-launch): whatever
# LD_LIBRARY_PATH, LD_PRELOAD and PATH hold, the game's copies never run.
# A stand-in program linked with libgif, as the game program is, reports the
# variables and arguments it got, then asks for "dbus-launch --version" as
# D-Bus's library asks for its launcher.
# Usage: start-game-test.sh <start-game.sh> <C++ compiler>
set -uo pipefail
STEP="$1"
COMPILER="$2"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
GAME="$WORK/a game"
MARK="$WORK/mark"
REPORT="$WORK/report"
source "$(dirname "$0")/checks.sh"

# A libgif.so.7 whose constructor writes which copy ran into the mark file.
build_game_library() {  # output, name written
  printf '%s\n' '#include <cstdio>' \
    '__attribute__((constructor)) static void LeaveMark() {' \
    '  if (std::FILE* mark = std::fopen(MARK_FILE, "a")) { std::fputs(WHO "\n", mark); std::fclose(mark); }' \
    '}' > "$WORK/mark.cpp"
  "$COMPILER" -shared -fPIC -Wl,-soname,libgif.so.7 -DMARK_FILE="\"$MARK\"" -DWHO="\"$2\"" \
    -o "$1" "$WORK/mark.cpp"
}

mkdir -p "$GAME/lib" "$GAME/bin" "$WORK/bin"
build_game_library "$GAME/libgif.so.7" game || exit 1
build_game_library "$GAME/lib/libgif.so.7" game/lib || exit 1
for launcher in dbus-launch bin/dbus-launch; do
  printf '#!/bin/sh\necho game/%s >> "%s"\n' "$launcher" "$MARK" > "$GAME/$launcher"
  chmod +x "$GAME/$launcher"
done
printf '%s\n' '#include <cstdio>' '#include <cstdlib>' '#include <fcntl.h>' '#include <sys/wait.h>' \
  '#include <unistd.h>' \
  'static const char* Value(const char* name) { const char* v = std::getenv(name); return v ? v : "(unset)"; }' \
  'int main(int argc, char** argv) {' \
  '  std::FILE* report = std::fopen(REPORT_FILE, "w");' \
  '  if (!report) return 1;' \
  '  char folder[4096] = {};' \
  '  std::fprintf(report, "cwd=%s\n", getcwd(folder, sizeof(folder)));' \
  '  std::fprintf(report, "LD_LIBRARY_PATH=%s\n", Value("LD_LIBRARY_PATH"));' \
  '  std::fprintf(report, "LD_PRELOAD=%s\n", Value("LD_PRELOAD"));' \
  '  std::fprintf(report, "PATH=%s\n", Value("PATH"));' \
  '  for (int i = 1; i < argc; ++i) std::fprintf(report, "argument=%s\n", argv[i]);' \
  '  if (std::fclose(report) != 0) return 1;' \
  '  const pid_t child = fork();' \
  '  if (child == 0) {' \
  '    dup2(open("/dev/null", O_WRONLY), 1);' \
  '    execlp("dbus-launch", "dbus-launch", "--version", (char*)nullptr);' \
  '    _exit(127);' \
  '  }' \
  '  return child > 0 && waitpid(child, nullptr, 0) == child ? 0 : 1;' \
  '}' > "$WORK/program.cpp"
"$COMPILER" -DREPORT_FILE="\"$REPORT\"" -o "$WORK/bin/program" "$WORK/program.cpp" \
  -Wl,--no-as-needed -lgif || exit 1
ln -s "$WORK/bin/program" "$GAME/Game"

# Starts the game as run.sh does, with the three variables given ("-" leaves
# one unset), and compares what the program got.
start_with() {  # library path, preload, path, expected library path, expected preload, expected path
  rm -f "$MARK" "$REPORT"
  local -a environment=(env -u LD_LIBRARY_PATH -u LD_PRELOAD -u PATH)
  [ "$1" = "-" ] || environment+=("LD_LIBRARY_PATH=$1")
  [ "$2" = "-" ] || environment+=("LD_PRELOAD=$2")
  [ "$3" = "-" ] || environment+=("PATH=$3")
  "${environment[@]}" "$STEP" "$GAME" "two words" last 2>"$WORK/stderr"
  local expected
  expected="$(printf 'cwd=%s\nLD_LIBRARY_PATH=%s\nLD_PRELOAD=%s\nPATH=%s\nargument=two words\nargument=last' \
    "$GAME" "$4" "$5" "$6")"
  check "[$1] [$2] [$3]: the program ran from the game folder with what it was given" \
    test "$(cat "$REPORT" 2>/dev/null)" = "$expected"
  check "[$1] [$2] [$3]: no library or program of the game ran" test ! -e "$MARK"
  [ -e "$MARK" ] && echo "  ran: $(tr '\n' ' ' < "$MARK")" >&2
  return 0
}
start() {  # library path, preload, expected library path, expected preload
  start_with "$1" "$2" "$SYSTEM_PATH" "$3" "$4" "$SYSTEM_PATH"
}
SYSTEM_PATH=/usr/bin:/bin

#     LD_LIBRARY_PATH           LD_PRELOAD                  seen by the program
start ":/usr/local/lib"         -                           /usr/local/lib  "(unset)"
start "/usr/local/lib:"         -                           /usr/local/lib  "(unset)"
start "."                       -                           "(unset)"       "(unset)"
start "lib:/usr/local/lib"      -                           /usr/local/lib  "(unset)"
start "/usr/local/lib::./lib"   -                           /usr/local/lib  "(unset)"
start "/usr/local/lib;;lib;/opt" -                          /usr/local/lib:/opt "(unset)"
start ""                        -                           "(unset)"       "(unset)"
start -                         -                           "(unset)"       "(unset)"
start ":/usr/local/lib"         "lib/libgif.so.7"           /usr/local/lib  "(unset)"
start -                         "./libgif.so.7 libm.so.6"   "(unset)"       libm.so.6
start -                         "libm.so.6:lib/libgif.so.7" "(unset)"       libm.so.6

#          PATH                        seen by the program
start_with - - "$SYSTEM_PATH:"        "(unset)" "(unset)" "$SYSTEM_PATH"
start_with - - ".:$SYSTEM_PATH"       "(unset)" "(unset)" "$SYSTEM_PATH"
start_with - - "bin::$SYSTEM_PATH"    "(unset)" "(unset)" "$SYSTEM_PATH"
start_with - - "/opt/a;b:$SYSTEM_PATH" "(unset)" "(unset)" "/opt/a;b:$SYSTEM_PATH"

# The same game started without the step runs the game's copy: the mark shows it.
rm -f "$MARK"
(cd "$GAME" && LD_LIBRARY_PATH=":/usr/local/lib" ./Game)
check "without the step, an empty entry runs the game's library" grep -qx game "$MARK"
rm -f "$MARK"
(cd "$GAME" && LD_PRELOAD="lib/libgif.so.7" ./Game)
check "without the step, a relative preload runs the game's library" grep -qx game/lib "$MARK"
rm -f "$MARK"
(cd "$GAME" && PATH="$SYSTEM_PATH:" ./Game)
check "without the step, an empty PATH entry runs the game's program" grep -qx game/dbus-launch "$MARK"
rm -f "$MARK"
(cd "$GAME" && PATH="bin:$SYSTEM_PATH" ./Game)
check "without the step, a relative PATH entry runs the game's program" grep -qx game/bin/dbus-launch "$MARK"

end_checks
