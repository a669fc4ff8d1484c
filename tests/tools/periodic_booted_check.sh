#!/bin/bash
# periodic on a machine that systemd has booted: run as root inside such a machine (a throwaway
# one: it adds units to /etc/systemd/system). Exits 0 when every check holds, 1 naming the first
# that does not.
#
# Test timers of each period start services that append to marker files in MARKERS; the checks
# are the exact failure lines, the exit status, and which markers exist when periodic returns.
set -u
markers=${1:-/run/periodic-check}
units=/etc/systemd/system
fail() { echo "periodic booted check: $*" >&2; exit 1; }

rm -rf "$markers" && mkdir -p "$markers" "$units/timers.target.wants" || fail "cannot prepare $markers"
timer() {  # NAME CALENDAR: a timer that timers.target wants, so the manager loads it
  printf '[Timer]\nOnCalendar=%s\n[Install]\nWantedBy=timers.target\n' "$2" > "$units/$1.timer"
  ln -sf "$units/$1.timer" "$units/timers.target.wants/$1.timer"
}
service() {  # NAME TYPE SHELL-COMMAND [UNIT-SECTION-LINES]
  printf '[Unit]\n%b\n[Service]\nType=%s\nExecStart=/bin/sh -c "%s"\n' "${4:-}" "$2" "$3" > "$units/$1.service"
}
timer periodic-ok daily
service periodic-ok oneshot "echo ok >> $markers/ok"
timer periodic-bad '*-*-* 6,18:00'
service periodic-bad oneshot "echo bad >> $markers/bad; exit 3"
# Its start job ends at once: periodic must wait for the process.
timer periodic-simple weekly
service periodic-simple simple "sleep 2; echo simple >> $markers/simple"
timer periodic-hourly hourly
service periodic-hourly oneshot "echo hourly >> $markers/hourly"
timer periodic-dependent monthly
service periodic-dependent oneshot "echo dependent >> $markers/dependent" \
  'Requires=periodic-bad.service\nAfter=periodic-bad.service'
timer periodic-condition '*-*~01'
service periodic-condition oneshot "echo condition >> $markers/condition" 'ConditionPathExists=/nonexistent'
timer periodic-masked daily
ln -sf /dev/null "$units/periodic-masked.service"
systemctl daemon-reload || fail "daemon-reload failed"

expect() {  # DESC ARGS EXPECTED-STATUS EXPECTED-STDERR EXPECTED-MARKERS
  rm -f "$markers"/*
  local err status
  err=$(timeout 120 /usr/sbin/periodic $2 2>&1 >/dev/null)
  status=$?
  [ "$status" = "$3" ] || fail "$1: status $status, not $3; stderr: $err"
  [ "$err" = "$4" ] || fail "$1: stderr was: $err"
  local found
  found=$(cd "$markers" && for f in *; do [ -e "$f" ] && printf '%s:%s ' "$f" "$(tr '\n' ' ' < "$f")"; done)
  [ "$found" = "$5" ] || fail "$1: markers were: $found"
}

expect "daily" "daily" 1 \
  "periodic: periodic-bad.service failed (exit-code)
periodic: periodic-masked.service failed (Unit periodic-masked.service is masked.)" \
  "bad:bad  ok:ok  "
expect "weekly waits for a simple service's process" "weekly" 0 "" "simple:simple  "
expect "monthly: a failed dependency, an unmet condition" "monthly" 1 \
  "periodic: periodic-dependent.service failed (dependency)" "bad:bad  "
expect "every period in the order named" "monthly weekly daily" 1 \
  "periodic: periodic-dependent.service failed (dependency)
periodic: periodic-bad.service failed (exit-code)
periodic: periodic-masked.service failed (Unit periodic-masked.service is masked.)" \
  "bad:bad bad  ok:ok  simple:simple  "
echo "periodic booted check: all passed"
