#!/usr/bin/env bash
# scripts/tsan.sh [test arguments]
#
# Builds the platform and Sound test programs with ThreadSanitizer into
# build/tsan and runs each once, passing the arguments on (for instance
# --gtest_filter=... or --gtest_repeat=200). Not part of ./test.sh: the
# build shares no objects with the others and the run takes long.
#
# Races in outside libraries that are theirs alone are suppressed by name in
# scripts/tsan.supp; every other report fails the run. JOBS sets the build's
# parallel jobs (default 3); TSAN_OPTIONS given in the environment are added.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/prepare-build.sh
export SDL_VIDEODRIVER=offscreen
export SDL_AUDIODRIVER=dummy

cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DRURAZ_SANITIZE=OFF -DRURAZ_TESTS=ON -DRURAZ_BENCH=OFF \
      -DCMAKE_C_FLAGS="-fsanitize=thread" -DCMAKE_CXX_FLAGS="-fsanitize=thread" \
      -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" \
      -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=thread" \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
programs=(platform_tests library_Sound_tests)
cmake --build build/tsan -j "${JOBS:-3}" --target "${programs[@]}"

# A report fails the program (exit code 66) but the run goes on to its end.
export TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp halt_on_error=0 exitcode=66 ${TSAN_OPTIONS:-}"
status=0
for program in "${programs[@]}"; do
  echo "== $program"
  (cd build/tsan/tests && "./$program" "$@") || { echo "== $program failed ($?)"; status=1; }
done
exit "$status"
