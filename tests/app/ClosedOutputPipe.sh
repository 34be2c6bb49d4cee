#!/usr/bin/env bash
# Pipes an updater binary's output into `head -n <lines>`, which closes the
# pipe after that many lines, with SIGPIPE at its default action when the
# updater starts. The update must go on to its end: exit code 0 (the
# firmware was written), where a killed run gives 141.
# Usage: ClosedOutputPipe.sh <binary> <firmware file> <lines>
set -uo pipefail
binary="$1"
image="$2"
lines="$3"

out="$(mktemp)"
trap 'rm -f "$out"' EXIT
fail() {
  echo "FAIL: $1"
  cat "$out"
  exit 1
}

timeout -s KILL 80 env --default-signal=PIPE "$binary" --path "$image" | head -n "$lines" >"$out"
codes=("${PIPESTATUS[@]}")
((codes[0] != 137)) || fail "still running after 80 s"
((codes[0] == 0)) || fail "exit code ${codes[0]}, expected 0 (141: ended by SIGPIPE)"
((codes[1] == 0)) || fail "head failed with ${codes[1]}"
got=$(wc -l <"$out")
((got == lines)) || fail "head read $got lines, expected $lines"
tail -n 1 "$out"
echo "PASS: the update finished after its output closed at line $lines"
