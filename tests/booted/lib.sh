# Shared by the booted checks: results, calls and their outcomes.

passed=0
failed=0

# check DESC ACTUAL EXPECTED: one result, with both texts shown when they differ.
check() {
  if [ "$2" == "$3" ]; then
    passed=$((passed + 1))
    printf 'ok      %s\n' "$1"
  else
    failed=$((failed + 1))
    printf 'FAILED  %s\n  expected: %s\n  actual:   %s\n' "$1" "$3" "$2"
  fi
}

# check_that DESC COMMAND...: a result that holds when COMMAND succeeds.
check_that() {
  local desc=$1
  shift
  if "$@" >/dev/null 2>&1; then check "$desc" yes yes; else check "$desc" "no: $*" yes; fi
}

# call [PREFIX... --] ARGS...: runs vornctl with ARGS, bounded, and keeps what it said in
# $out, $err and $status. A PREFIX before "--" runs it another way (as another user).
call() {
  local prefix=()
  if [[ " $* " == *" -- "* ]]; then
    while [ "$1" != -- ]; do prefix+=("$1"); shift; done
    shift
  fi
  status=0
  out=$(timeout 60 "${prefix[@]}" /usr/bin/vornctl "$@" 2>/run/vorn-call.err </dev/null) || status=$?
  err=$(cat /run/vorn-call.err)
}

# The generated parts of a quarantine's names (its time and UUID, an item's UUID) as fixed
# words, so that a reply or a listing can be compared whole.
normalized() {
  sed -E 's/[0-9]+-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}/QUARANTINE/g
    s/[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}/UUID/g
    s/[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z/TIME/g
    s/\(pid [0-9]+\)/(pid PID)/g'
}

summary() {
  printf '\nbooted: %d passed, %d failed\n' "$passed" "$failed"
  [ "$failed" -eq 0 ]
}
