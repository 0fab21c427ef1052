#!/usr/bin/env bash
# scripts/fuzz.sh [target] [seconds]
# scripts/fuzz.sh sweep [-p cores] [-t seconds] [-l max_len] [target ...]
#
# Builds the fuzz configuration with clang (every file instrumented for
# coverage, AddressSanitizer and UndefinedBehaviorSanitizer) into build/fuzz.
#
# The first form runs one target (CharConvertFuzz, ...), or each target in
# turn, for the given time (default 600 seconds each). It fuzzes a copy of the
# target's corpus in build/fuzz/corpus/<target>/ and stops on the first
# finding, whose input lands in build/fuzz/findings/<target>/.
# FUZZ_WORKERS=N runs N fuzzing processes per target (default 1).
# To keep a finding, copy it into fuzz/corpus/<target>/ so ./test.sh replays it.
# To keep new coverage, minimise it into the corpus:
#   build/fuzz/fuzz/fuzz_<target> -merge=1 fuzz/corpus/<target> build/fuzz/corpus/<target>
#
# The sweep runs every target (or those named) for the given time each
# (default 600 seconds), as many at once as there are cores given (default:
# half the machine's), then merges what each run found into its corpus in
# fuzz/corpus/<target>/: only inputs that reach an edge the corpus does not,
# none longer than max_len (default the target's longest seed, at least 1024
# bytes). Each
# target's line gives the edges and features its run reached, its executions,
# the inputs merged in and its findings (crash, leak, timeout and
# out-of-memory inputs, kept in build/fuzz/sweep/<target>/findings/). A run
# stops at its first finding; the sweep fails when any target found one.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/prepare-build.sh

mode=run
cores=$(( ($(nproc) + 1) / 2 ))
seconds=600
max_len=
requested=()
if [ "${1:-}" = sweep ]; then
  mode=sweep
  shift
  while getopts "p:t:l:" option; do
    case "$option" in
      p) cores="$OPTARG" ;;
      t) seconds="$OPTARG" ;;
      l) max_len="$OPTARG" ;;
      *) echo "usage: $0 sweep [-p cores] [-t seconds] [-l max_len] [target ...]" >&2; exit 2 ;;
    esac
  done
  shift $((OPTIND - 1))
  for name in "$@"; do requested+=("${name#fuzz_}"); done
else
  target="${1:-all}"
  seconds="${2:-600}"
  if [[ "$target" =~ ^[0-9]+$ ]]; then
    seconds="$target"
    target=all
  fi
  target="${target#fuzz_}"
  if [ "$target" != all ]; then requested=("$target"); fi
fi
for number in "$cores" "$seconds" ${max_len:+"$max_len"}; do
  if ! [[ "$number" =~ ^[1-9][0-9]*$ ]]; then
    echo "Not a positive number: $number" >&2
    exit 2
  fi
done

all_targets=($(basename -s .cpp fuzz/*Fuzz.cpp))
targets=()
if [ ${#requested[@]} -eq 0 ]; then
  targets=("${all_targets[@]}")
else
  for name in "${requested[@]}"; do
    if [ ! -f "fuzz/$name.cpp" ]; then
      echo "No fuzz target named $name; the targets are:" "${all_targets[@]}" >&2
      exit 2
    fi
    targets+=("$name")
  done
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
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/fuzz/leaks.supp}"

if [ "$mode" = run ]; then
  workers="${FUZZ_WORKERS:-1}"
  for name in "${targets[@]}"; do
    # Absolute: a target may change its current folder while it runs.
    corpus="$PWD/$BUILD/corpus/$name"
    findings="$PWD/$BUILD/findings/$name"
    mkdir -p "$corpus" "$findings"
    # The working copy keeps what earlier runs found, and picks up new seeds.
    if [ -d "fuzz/corpus/$name" ]; then cp -n "fuzz/corpus/$name"/* "$corpus"/ 2>/dev/null || true; fi
    fork=()
    if [ "$workers" -gt 1 ]; then fork=(-fork="$workers"); fi
    echo "== $name: $seconds s, $workers worker(s)"
    if ! "$PWD/$BUILD/fuzz/fuzz_$name" "${fork[@]}" -max_total_time="$seconds" -timeout=30 \
           -artifact_prefix="$findings/" -print_final_stats=1 "$corpus"; then
      echo "== $name found a fault; its input is in $findings/" >&2
      exit 1
    fi
  done
  exit 0
fi

# One target of the sweep: fuzz from its seeds into a fresh folder, merge
# that folder into the seeds, and leave a summary line.
sweep_one() {
  local name="$1"
  local program="$PWD/$BUILD/fuzz/fuzz_$name"
  local work="$PWD/$BUILD/sweep/$name"
  local seeds="$PWD/fuzz/corpus/$name"
  rm -rf "$work"
  mkdir -p "$work/new" "$work/findings" "$seeds"
  local limit="$max_len"
  if [ -z "$limit" ]; then
    local longest
    longest=$(find "$seeds" -type f -printf '%s\n' | sort -n | tail -n 1)
    limit=$(( ${longest:-0} > 1024 ? ${longest:-0} : 1024 ))
  fi
  # libFuzzer writes what it finds into the first folder and reads the seeds
  # from both; a finding ends the run with a failure, which the line shows.
  # Files the target leaves behind go to the work folder.
  cd "$work"
  "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$limit" \
    -artifact_prefix="$work/findings/" -print_final_stats=1 "$work/new" "$seeds" \
    >"$work/fuzz.log" 2>&1 || true
  # Only inputs that reach new edges join the seeds: hit counts and compared
  # values would let thousands in.
  local merged=0
  if [ -n "$(ls -A "$work/new")" ]; then
    local before
    before=$(find "$seeds" -type f | wc -l)
    "$program" -merge=1 -use_counters=0 -use_value_profile=0 -timeout=10 -rss_limit_mb=2048 -max_len="$limit" \
      -artifact_prefix="$work/findings/" "$seeds" "$work/new" >"$work/merge.log" 2>&1 || true
    merged=$(( $(find "$seeds" -type f | wc -l) - before ))
  fi
  # The last status line holds the coverage reached; the final statistics the
  # executions (a run that ends on a finding may stop before printing them).
  local status cov ft execs
  status=$(grep -aE '^#[0-9]+' "$work/fuzz.log" | grep -a ' cov: ' | tail -n 1 || true)
  cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$status")
  ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$status")
  execs=$(sed -nE 's/^stat::number_of_executed_units: ([0-9]+)/\1/p' "$work/fuzz.log" | tail -n 1)
  if [ -z "$execs" ]; then execs=$(sed -nE 's/^#([0-9]+).*/\1/p' <<<"$status"); fi
  local findings
  findings=$(find "$work/findings" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
    -o -name 'oom-*' \) | wc -l)
  local size
  size=$(du -sk --apparent-size "$seeds" | cut -f1)
  printf '%-28s cov %7s  ft %8s  execs %11s  merged %4s  corpus %6s KB  findings %s\n' \
    "$name" "${cov:-?}" "${ft:-?}" "${execs:-?}" "$merged" "$size" "$findings" >"$work/summary"
}

echo "== sweep: ${#targets[@]} target(s), $seconds s each, $cores at a time"
rm -rf "$BUILD/sweep"
for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$cores" ]; do wait -n || true; done
  sweep_one "$name" &
done
wait

failed=0
for name in "${targets[@]}"; do
  cat "$BUILD/sweep/$name/summary"
  if ! grep -q ' findings 0$' "$BUILD/sweep/$name/summary"; then
    failed=1
    ls "$BUILD/sweep/$name/findings/" | sed "s|^|    $BUILD/sweep/$name/findings/|"
  fi
done
echo "== corpora: $(du -sk --apparent-size fuzz/corpus | cut -f1) KB in fuzz/corpus"
exit "$failed"
