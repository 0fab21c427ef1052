# Sourced by the shell tests: check counts what passed and failed, and
# end_checks prints the count and ends the test with its result.
PASSED=0
FAILED=0

check() {  # name, then a command that must succeed
  local name="$1"
  shift
  if "$@"; then
    PASSED=$((PASSED + 1))
  else
    FAILED=$((FAILED + 1))
    echo "FAILED: $name" >&2
  fi
}

end_checks() {
  echo "$PASSED passed, $FAILED failed"
  [ "$FAILED" -eq 0 ]
}
