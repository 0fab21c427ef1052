#!/usr/bin/env bash
# Installs what is missing, builds the tests with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test suite and fuzz replay.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/prepare-build.sh
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Tests run without a display or sound card.
export SDL_VIDEODRIVER=offscreen
export SDL_AUDIODRIVER=dummy

JOBS="$(nproc)"
# Line tables are enough for sanitizer reports, and keep the fuzz replay
# programs and the compile cache small; at -O1 the sanitizers' checks compile
# in half the time.
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DRURAZ_SANITIZE=ON -DRURAZ_TESTS=ON -DRURAZ_BENCH=OFF \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
cmake --build build/test -j "$JOBS"
cd build/test
# The quick programs run twice, the second time shuffled in a fixed order
# (label "shuffled").
ctest --output-on-failure -j "$JOBS" --timeout 600
