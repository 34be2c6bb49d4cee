# Sourced by the test scripts that signal a program they started.

# True while the process runs: neither gone nor ended and not yet waited for.
running() {
  local stat
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  stat="${stat##*) }"
  [[ "${stat%% *}" != Z ]]
}

# Opens descriptor 9 on a FIFO in directory $1 that nothing ever writes:
# reading it with a timeout (pause) waits without starting a process, so
# pauses of a millisecond or less keep their length. A program started
# afterwards should get 9>&-.
open_pause() {
  mkfifo "$1/pause"
  exec 9<>"$1/pause"
}

# Waits $1 seconds.
pause() {
  read -r -t "$1" -u 9
}

# Sends signal $2 to process $1 every half millisecond until it has ended,
# at most $3 times.
signal_until_ended() {
  local sent
  for ((sent = 0; sent < $3; sent++)); do
    running "$1" || break
    kill -"$2" "$1" 2>/dev/null || break
    pause 0.0005
  done
}
