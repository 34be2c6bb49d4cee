#!/usr/bin/env bash
# Starts a window program that updates its emulated amplifier by itself
# (UpdatingWindowApp.cpp) on an X server of its own, waits until the blocks
# are being written (the image's sector lines, then a second), and ends the
# update from outside:
#   display-lost   kills the X server, as a dropped `ssh -X` session or a
#                  logout does;
#   second-signal  sends SIGTERM, then SIGHUP every half millisecond until
#                  the program has ended.
# Either way the update must stop after the block in flight: exit code 1 and,
# as the last line and the only one ending the run, the interruption during
# the block writes.
# Usage: WindowUpdateEnd.sh <program> <display-lost|second-signal>
set -uo pipefail
program="$1"
how="$2"
source "$(dirname "${BASH_SOURCE[0]}")/SignalScriptSupport.sh"

dir="$(mktemp -d)"
out="$dir/out.txt"
: >"$out"
xserver=
pid=
# Ended by SIGTERM, Xvfb removes its lock file and socket; SIGKILL after 5 s.
stop_xserver() {
  [[ -n "$xserver" ]] || return
  kill -TERM "$xserver" 2>/dev/null
  for ((waited = 0; waited < 100; waited++)); do
    kill -0 "$xserver" 2>/dev/null || break
    sleep 0.05
  done
  kill -KILL "$xserver" 2>/dev/null
  wait "$xserver" 2>/dev/null
  xserver=
}
cleanup() {
  [[ -n "$pid" ]] && kill -KILL "$pid" 2>/dev/null
  stop_xserver
  rm -rf "$dir"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $1"
  cat "$out"
  exit 1
}
deadline=$((SECONDS + 90))

# A free display number from 99 up, as xvfb-run -a picks one: the lower ones
# are where programs without DISPLAY look, the other tests among them.
display=
for ((number = 99; number < 199 && SECONDS < deadline; number++)); do
  [[ -e "/tmp/.X$number-lock" || -e "/tmp/.X11-unix/X$number" ]] && continue
  Xvfb ":$number" -screen 0 800x900x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 &
  xserver=$!
  while kill -0 "$xserver" 2>/dev/null && [[ ! -e "/tmp/.X11-unix/X$number" ]] && ((SECONDS < deadline)); do
    sleep 0.05
  done
  if kill -0 "$xserver" 2>/dev/null && [[ -e "/tmp/.X11-unix/X$number" ]]; then
    display=":$number"
    break
  fi
  stop_xserver
done
[[ -n "$display" ]] || fail "Xvfb did not start: $(cat "$dir/xvfb.log")"

# Every signal at its default action, as in the foreground of a terminal.
DISPLAY="$display" env --default-signal "$program" >"$out" 2>&1 &
pid=$!
until (($(grep -c '^Sector len:' "$out") >= 7)); do
  kill -0 "$pid" 2>/dev/null || fail "the program ended before the flash"
  ((SECONDS < deadline)) || fail "no flash within the deadline"
  sleep 0.05
done
sleep 1

case "$how" in
  display-lost)
    stop_xserver
    ;;
  second-signal)
    open_pause "$dir"
    kill -TERM "$pid"
    pause 0.002
    signal_until_ended "$pid" HUP 20000
    ;;
  *)
    fail "unknown way to end the update: $how"
    ;;
esac

while running "$pid"; do
  ((SECONDS < deadline)) || fail "the program did not end"
  sleep 0.05
done
wait "$pid"
code=$?
pid=

((code == 1)) || fail "exit code $code, expected 1"
ends=$(grep -c -e '^Update interrupted' -e '^Firmware upgrade' -e '^The amplifier did not come back' "$out")
((ends == 1)) || fail "$ends lines end the run, expected 1"
interrupted='^Update interrupted after writing block ([0-9]+) of ([0-9]+): the amplifier is in its bootloader; running the updater again finishes the update$'
last="$(tail -n 1 "$out")"
[[ "$last" =~ $interrupted ]] || fail "the last line is not the interruption during the block writes"
((BASH_REMATCH[1] < BASH_REMATCH[2])) || fail "every block was written"
echo "$last"
echo "PASS: $how, exit code $code"
