#!/usr/bin/env bash
# Starts an updater binary on a generated 4 MB firmware image with standard
# descriptors closed: stdin, stdout, stderr or all three. Once the program
# has made its first socket (JUCE's message queue), each closed descriptor
# must hold /dev/null, not that socket; then the update must end with exit
# code 0 within 80 s. A socket on descriptor 1 takes the progress lines that
# nobody reads and hangs the update at the first full buffer.
# Usage: ClosedStandardDescriptors.sh <binary> <image generator> stdin|stdout|stderr|all
set -uo pipefail
binary="$1"
generator="$2"
closed="$3"

dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
out="$dir/out.txt"
: >"$out"
fail() {
  echo "FAIL ($closed closed): $1"
  tail -n 5 "$out"
  exit 1
}
"$generator" "$dir/fw.bin" --version 1.2.0.0 --size 4194304 >/dev/null || fail "cannot generate the image"

image="$dir/fw.bin"
case "$closed" in
  stdin)
    descriptors=(0)
    "$binary" --path "$image" <&- >"$out" 2>&1 &
    ;;
  stdout)
    descriptors=(1)
    "$binary" --path "$image" >&- 2>"$out" &
    ;;
  stderr)
    descriptors=(2)
    "$binary" --path "$image" 2>&- >"$out" &
    ;;
  all)
    descriptors=(0 1 2)
    "$binary" --path "$image" <&- >&- 2>&- &
    ;;
  *)
    echo "unknown descriptors: $closed"
    exit 2
    ;;
esac
pid=$!
stop() {
  kill -KILL "$pid" 2>/dev/null
  fail "$1"
}

hasSocket() {
  local link
  for link in /proc/"$pid"/fd/*; do
    [[ "$(readlink "$link" 2>/dev/null)" == socket:* ]] && return 0
  done
  return 1
}
deadline=$((SECONDS + 60))
until hasSocket; do
  kill -0 "$pid" 2>/dev/null || fail "the updater ended before it made a socket"
  ((SECONDS < deadline)) || stop "no socket within 60 s"
  sleep 0.05
done
for descriptor in "${descriptors[@]}"; do
  held="$(readlink /proc/"$pid"/fd/"$descriptor")"
  [[ "$held" == /dev/null ]] || stop "descriptor $descriptor holds '$held', not /dev/null"
done

deadline=$((SECONDS + 80))
while kill -0 "$pid" 2>/dev/null; do
  ((SECONDS < deadline)) || stop "the update still runs after 80 s"
  sleep 0.1
done
wait "$pid"
code=$?
((code == 0)) || fail "exit code $code, expected 0"
if [[ "$closed" == stdin || "$closed" == stderr ]]; then
  [[ "$(tail -n 1 "$out")" == "Firmware upgraded!" ]] || fail "the last line is not: Firmware upgraded!"
fi
echo "PASS: descriptors ${descriptors[*]} held /dev/null and the update finished"
