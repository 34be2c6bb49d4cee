#!/usr/bin/env bash
# Starts an updater binary on a generated 4 MB firmware image with every
# signal at its default action, reads its output through a pipe and sends a
# signal as soon as the first block has been written ("Updating: "). The pipe
# holds only part of the progress lines, so the signal arrives while blocks
# are being written. Expects exit code 1 and, as the last line and the only
# one ending the run, the interruption after the block in flight, with one
# progress line per block written and none after. With "ignored" the updater
# starts with the signal ignored, as under nohup or as a background job of a
# script (SIGINT, SIGQUIT): the update then finishes.
# Usage: SignalDuringFlash.sh <binary> <image generator> <signal name> [ignored]
set -uo pipefail
binary="$1"
generator="$2"
signal="$3"
mode="${4:-handled}"

dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
out="$dir/out.txt"
: >"$out"
fail() {
  echo "FAIL: $1"
  head -n 20 "$out"
  echo "..."
  tail -n 5 "$out"
  exit 1
}
"$generator" "$dir/fw.bin" --version 1.2.0.0 --size 4194304 >/dev/null || fail "cannot generate the image"
mkfifo "$dir/lines"

# Not handled, SIGQUIT would also dump core.
ulimit -c 0
start=(env --default-signal)
if [[ "$mode" == ignored ]]; then
  start+=("--ignore-signal=$signal")
fi
"${start[@]}" "$binary" --path "$dir/fw.bin" >"$dir/lines" 2>&1 &
pid=$!

sent=0
while true; do
  IFS= read -r -t 60 line
  status=$?
  ((status == 0)) || break
  printf '%s\n' "$line" >>"$out"
  if ((!sent)) && [[ "$line" == "Updating: "* ]]; then
    kill -"$signal" "$pid"
    sent=1
  fi
done <"$dir/lines"
if ((status > 128)); then
  kill -KILL "$pid"
  fail "no line for 60 s"
fi
wait "$pid"
code=$?

((sent)) || fail "no block was written"
if [[ "$mode" == ignored ]]; then
  ((code == 0)) || fail "exit code $code, expected 0: the ignored SIG$signal stopped the update"
else
  ((code == 1)) || fail "exit code $code, expected 1"
fi
ends=$(grep -c -e '^Update interrupted' -e '^Firmware upgrade' -e '^The amplifier did not come back' "$out")
((ends == 1)) || fail "$ends lines end the run, expected 1"
last="$(tail -n 1 "$out")"
if [[ "$mode" == ignored ]]; then
  [[ "$last" == "Firmware upgraded!" ]] || fail "the last line is not: Firmware upgraded!"
else
  interrupted='^Update interrupted after writing block ([0-9]+) of ([0-9]+): the amplifier is in its bootloader; running the updater again finishes the update$'
  [[ "$last" =~ $interrupted ]] || fail "the last line is not the interruption during the block writes"
  written="${BASH_REMATCH[1]}"
  total="${BASH_REMATCH[2]}"
  ((written < total)) || fail "every block was written"
  progress=$(grep -c '^Updating: ' "$out")
  ((progress == written)) || fail "$progress progress lines for $written blocks written"
fi
tail -n 2 "$out"
echo "PASS: SIG$signal ($mode), exit code $code"
