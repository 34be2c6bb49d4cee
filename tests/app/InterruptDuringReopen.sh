#!/usr/bin/env bash
# Starts an updater binary on a firmware file, waits until its output shows
# the reopen wait before the flash ("Set FW Status as 0"), sends a stop
# signal (SIGINT, as a terminal's Ctrl-C does), and expects exit code 1 with
# one interruption line, the last, and no block written.
# With a second signal and a number of tries, that signal follows the first
# 2 to 8 ms later and again every half millisecond until the program has ended,
# so that one arrives while the program ends, after the update has stopped:
# it must change nothing. The run is repeated that many times.
# Usage: InterruptDuringReopen.sh <binary> <firmware file> [<signal> [<second signal> <tries>]]
set -uo pipefail
binary="$1"
image="$2"
signal="${3:-INT}"
second="${4:-}"
tries="${5:-1}"
expected="Update interrupted while waiting for the amplifier to restart: the amplifier was told to restart into its bootloader and has not answered since"

dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
out="$dir/out.txt"
source "$(dirname "${BASH_SOURCE[0]}")/SignalScriptSupport.sh"
open_pause "$dir"
fail() {
  echo "try $try: $1"
  cat "$out"
  exit 1
}

for ((try = 1; try <= tries; try++)); do
  : >"$out"
  # A background job of a script starts with SIGINT and SIGQUIT ignored,
  # which the updater keeps: every signal at its default action instead, as
  # for a program in the foreground of a terminal.
  env --default-signal "$binary" --path "$image" >"$out" 2>&1 9>&- &
  pid=$!
  deadline=$((SECONDS + 60))
  until grep -qx "Set FW Status as 0" "$out"; do
    kill -0 "$pid" 2>/dev/null || fail "the updater ended before the reopen wait"
    if ((SECONDS >= deadline)); then
      kill -KILL "$pid"
      fail "no reopen wait within 60 s"
    fi
    sleep 0.05
  done
  kill -"$signal" "$pid"
  if [[ -n "$second" ]]; then
    pause "0.00$((2 + RANDOM % 7))"
    signal_until_ended "$pid" "$second" 10000
  fi
  wait "$pid"
  code=$?

  ((code == 1)) || fail "exit code $code, expected 1"
  [[ "$(tail -n 1 "$out")" == "$expected" ]] || fail "the last line is not: $expected"
  ends=$(grep -c -e '^Update interrupted' -e '^Firmware upgrade' -e '^The amplifier did not come back' "$out")
  ((ends == 1)) || fail "$ends lines end the run, expected 1"
  if grep -q '^Updating: ' "$out"; then
    fail "a block was written after the interruption"
  fi
done
tail -n 1 "$out"
echo "PASS: SIG$signal${second:+, then SIG$second,} $tries time(s)"
