#!/bin/sh
# Fails when the program defines a symbol that one of the test archives
# defines: then an object of the test doubles or the fixtures went into it.
# Only strong definitions count; template and inline copies are weak and may
# be in both. Usage: check-program-links.sh <program> <archive>...
set -eu
program=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
strong() {
  nm --defined-only --extern-only "$1" 2>/dev/null | awk 'NF == 3 && $2 ~ /^[BDGRST]$/ { print $3 }' | sort -u
}
strong "$program" > "$work/program"
if [ ! -s "$work/program" ]; then
  echo "no symbols read from $program" >&2
  exit 1
fi
status=0
for archive in "$@"; do
  strong "$archive" > "$work/archive"
  if [ ! -s "$work/archive" ]; then
    echo "no symbols read from $archive" >&2
    exit 1
  fi
  comm -12 "$work/program" "$work/archive" > "$work/shared"
  if [ -s "$work/shared" ]; then
    echo "$program defines symbols of $archive:" >&2
    c++filt < "$work/shared" | head -n 20 >&2
    status=1
  fi
done
exit $status
