#!/usr/bin/env bash
# scripts/fuzz.sh [target] [seconds]
#
# Builds the fuzz configuration with clang (every file instrumented for
# coverage, AddressSanitizer and UndefinedBehaviorSanitizer) into build/fuzz and
# runs one target (CharConvertFuzz, ...), or each target in turn, for the given
# time (default 600 seconds each). It fuzzes a copy of the target's corpus in
# build/fuzz/corpus/<target>/ and stops on the first finding, whose input lands
# in build/fuzz/findings/<target>/.
#
# FUZZ_WORKERS=N runs N fuzzing processes per target (default 1).
# To keep a finding, copy it into fuzz/corpus/<target>/ so ./test.sh replays it.
# To keep new coverage, minimise it into the corpus:
#   build/fuzz/fuzz/fuzz_<target> -merge=1 fuzz/corpus/<target> build/fuzz/corpus/<target>
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/prepare-build.sh

target="${1:-all}"
seconds="${2:-600}"
if [[ "$target" =~ ^[0-9]+$ ]]; then
  seconds="$target"
  target=all
fi
target="${target#fuzz_}"
workers="${FUZZ_WORKERS:-1}"

targets=()
for source in fuzz/*Fuzz.cpp; do
  name="$(basename "$source" .cpp)"
  if [ "$target" = all ] || [ "$target" = "$name" ]; then targets+=("$name"); fi
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "No fuzz target named $target; the targets are:" $(basename -s .cpp fuzz/*Fuzz.cpp) >&2
  exit 2
fi

BUILD=build/fuzz
mkdir -p "$BUILD"
# Runs of several targets at once take turns at building.
(
  flock 9
  CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DRURAZ_FUZZ=ON -DRURAZ_TESTS=ON -DRURAZ_BENCH=OFF >/dev/null
  cmake --build "$BUILD" -j "${JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"
) 9>"$BUILD/build.lock"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
for name in "${targets[@]}"; do
  corpus="$BUILD/corpus/$name"
  findings="$BUILD/findings/$name"
  mkdir -p "$corpus" "$findings"
  # The working copy keeps what earlier runs found, and picks up new seeds.
  if [ -d "fuzz/corpus/$name" ]; then cp -n "fuzz/corpus/$name"/* "$corpus"/ 2>/dev/null || true; fi
  fork=()
  if [ "$workers" -gt 1 ]; then fork=(-fork="$workers"); fi
  echo "== $name: $seconds s, $workers worker(s)"
  if ! "$BUILD/fuzz/fuzz_$name" "${fork[@]}" -max_total_time="$seconds" -timeout=30 \
         -artifact_prefix="$findings/" -print_final_stats=1 "$corpus"; then
    echo "== $name found a fault; its input is in $findings/" >&2
    exit 1
  fi
done
