# shellcheck shell=bash
# Sourced by the scripts and benches (bash, under set -euo pipefail): the repository's folders,
# building, and the programs a script starts, every one of them stopped however the script ends
# (at its end, on a failure half-way, on Ctrl-C, SIGTERM or SIGHUP).
#
#   root, build, stage    the repository; the build folder (QUAVERLY_BUILD_DIR, default build:
#                         a relative one is taken from the repository, an absolute one as it is)
#                         and its ready-to-run tree
#   build_targets [T...]  configures the build folder when it has no build yet and builds the
#                         targets T (everything without any), quietly
#   start CMD...          starts CMD in the background, stopped at the end; its pid in $started_pid
#   run CMD...            runs CMD to its end as a child the script can still stop (never exec:
#                         an exec'ed program skips the stopping); returns CMD's exit code
#   stop_program PID      stops one started program now (SIGTERM, SIGKILL after 5 s)
#   connect_setting FILE SECONDS
#                         waits for the QUAVERLY_CONNECT_TO=... line a server started with its
#                         output in FILE prints first; prints its value, fails after SECONDS
#   start_sandbox_web LOG SECONDS
#                         starts the ready-to-run tree's sandbox-web on a free port (its output
#                         in LOG) and exports the QUAVERLY_CONNECT_TO it prints; fails, saying
#                         so, when none came within SECONDS
#   at_end CMD            runs CMD (eval'ed) at the end, after every program is stopped
#
# A stopped program's children and their children are stopped too, also those in process groups
# of their own (the desktop program, the browser engine's helpers, Xvfb, PostgreSQL).

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUAVERLY_BUILD_DIR:-build}"
[[ "$build" == /* ]] || build="$root/$build"
stage="$build/stage"

started=()
at_end_commands=()
started_pid=

build_targets() {
  local targets=() target
  for target in "$@"; do targets+=(--target "$target"); done
  [[ -f "$build/build.ninja" ]] || run cmake -S "$root" -B "$build" -G Ninja >/dev/null
  run cmake --build "$build" "${targets[@]}" >/dev/null
}

start() {
  "$@" &
  started_pid=$!
  started+=("$started_pid")
}

run() {
  local pid code=0
  "$@" &
  pid=$!
  started+=("$pid")
  wait "$pid" || code=$?
  _forget "$pid"
  return "$code"
}

at_end() { at_end_commands+=("$1"); }

connect_setting() {  # connect_setting FILE SECONDS
  local file="$1" tenths=$(($2 * 10)) t line
  for ((t = 0; t < tenths; t++)); do
    line="$(grep -m1 '^QUAVERLY_CONNECT_TO=' "$file" 2>/dev/null || true)"
    if [[ -n "$line" ]]; then
      echo "${line#QUAVERLY_CONNECT_TO=}"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

start_sandbox_web() {  # start_sandbox_web LOG SECONDS
  start "$stage/sandbox-web" --port 0 >"$1" 2>&1
  QUAVERLY_CONNECT_TO="$(connect_setting "$1" "$2")" ||
    { echo "the sandbox web did not start" >&2; return 1; }
  export QUAVERLY_CONNECT_TO
}

_forget() {
  local i
  for i in "${!started[@]}"; do [[ "${started[i]}" == "$1" ]] && unset 'started[i]'; done
  started=("${started[@]}")
}

# The processes below pid, each after its own children.
_descendants() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    _descendants "$child"
    echo "$child"
  done
}

_alive() {
  local state
  state="$(ps -o stat= -p "$1" 2>/dev/null)" || return 1
  [[ -n "$state" && "$state" != Z* ]]
}

stop_program() {
  local pid="$1" t tree=() seen below
  # The program first, so that it stops what it started the way it knows; what is still
  # running below it then (noted while it ran: it is adopted elsewhere when it ends) goes too.
  mapfile -t tree < <(_descendants "$pid")
  kill -TERM "$pid" 2>/dev/null || true
  for ((t = 0; t < 50; t++)); do
    _alive "$pid" || break
    mapfile -t below < <(_descendants "$pid")
    for seen in "${below[@]}"; do [[ " ${tree[*]} " == *" $seen "* ]] || tree+=("$seen"); done
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  _forget "$pid"
  local left=()
  for seen in "${tree[@]}"; do _alive "$seen" && left+=("$seen"); done
  ((${#left[@]} == 0)) && return 0
  kill -TERM "${left[@]}" 2>/dev/null || true
  for ((t = 0; t < 50; t++)); do
    below=()
    for seen in "${left[@]}"; do _alive "$seen" && below+=("$seen"); done
    ((${#below[@]} == 0)) && return 0
    sleep 0.1
  done
  kill -KILL "${below[@]}" 2>/dev/null || true
}

_stop_everything() {
  local i command
  trap '' INT TERM HUP
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do stop_program "${started[i]}"; done
  for command in "${at_end_commands[@]}"; do eval "$command" || true; done
}

trap _stop_everything EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
