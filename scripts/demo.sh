#!/usr/bin/env bash
# The main job: installs what is missing, builds, starts the sandbox web (the fictional video
# sites and Last.fm on 127.0.0.1) and the central server, asks trawlex (through ask-trawlex) for
# a few songs as the desktop program does and prints its answers readably, then installs the
# programs into a private prefix and runs quaverly there, with a private XDG home, against them.
#
# On a display (DISPLAY set) the program is yours: type a song, double-click it, use the page's
# buttons; "Exit" in its menu ends the demo. Without a display (or with QUAVERLY_DEMO_HEADLESS=1)
# it runs under its own Xvfb: types a search, opens the first song, waits for the loading,
# top-result and version-list pages, saves their screenshots in build/screenshots/demo-*.png,
# presses "Play Video" (a stand-in web browser notes the address) and prints what happened.
# Either way it stops everything it started. The first start of the sandbox web makes its media
# building blocks (a few seconds). QUAVERLY_BUILD_DIR names another build folder than build/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="${QUAVERLY_BUILD_DIR:-build}"

bash scripts/setup-deps.sh
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "${QUAVERLY_BUILD_JOBS:-$(nproc)}" >/dev/null

stage="$root/$build/stage"
shots="$root/$build/screenshots"
work="$(mktemp -d /tmp/quaverly-demo.XXXXXX)"
pids=()
cleanup() {
  local pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid="${pids[i]}"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits until file has a line matching pattern (grep -E); false after seconds.
wait_for_line() {  # wait_for_line FILE PATTERN SECONDS
  local file="$1" pattern="$2" tenths=$(($3 * 10))
  for ((t = 0; t < tenths; t++)); do
    grep -qE "$pattern" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# The sandbox web and the central server, each printing its QUAVERLY_CONNECT_TO first.
"$stage/sandbox-web" --port 0 >"$work/web.log" 2>&1 &
pids+=($!)
# The central server keeps its songs in build/central.db from run to run, and serves what one
# agent reported (--quorum 1: one user on one machine).
"$stage/central" --agent-port 0 --versions-port 0 --quorum 1 --database "$root/$build/central.db" \
  >"$work/central.log" 2>&1 &
pids+=($!)
wait_for_line "$work/web.log" '^QUAVERLY_CONNECT_TO=' 120 || { echo "sandbox web did not start"; cat "$work/web.log"; exit 1; }
wait_for_line "$work/central.log" '^QUAVERLY_CONNECT_TO=' 10 || { echo "central server did not start"; cat "$work/central.log"; exit 1; }
web_map="$(grep -m1 '^QUAVERLY_CONNECT_TO=' "$work/web.log" | cut -d= -f2-)"
central_map="$(grep -m1 '^QUAVERLY_CONNECT_TO=' "$work/central.log" | cut -d= -f2-)"
echo "sandbox web and central server running: QUAVERLY_CONNECT_TO=$central_map,$web_map"

# A few song jobs as the desktop program asks them (job 3: search text, artist, title, Last.fm
# length in ms and its flag, no exclusions; fields end with code 1), through ask-trawlex, which
# prints each answer readably: the top result with its site and media, then the versions.
song_job() {  # song_job ARTIST TITLE MILLISECONDS
  local flag=1
  [[ -z "$3" ]] && flag=0
  printf '%s - %s\001%s\001%s\001%s\001%s\001\001' "$1" "$2" "$1" "$2" "$3" "$flag"
}
cd "$stage"
for song in "The Lanterns|Paper Moon Parade|232000" "Zoë & The Foxes|Crème Brûlée|194000" \
  "Noor Hadid|Saffron Kite|"; do
  IFS='|' read -r artist title ms <<<"$song"
  echo
  echo "== \"$artist - $title\" (job 3, the song job; Last.fm length: ${ms:-unknown})"
  QUAVERLY_CONNECT_TO="$web_map" ./ask-trawlex 3 "$(song_job "$artist" "$title" "$ms")" |
    sed 's/^/  /'
done
cd "$root"
echo

# A private prefix and XDG home: the program links its installed files into the data folder at
# its first start; settings and autostart go there too.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
mkdir -p "$work/home" "$work/config" "$work/xdg" "$work/cache" "$work/run" "$work/bin"
chmod 700 "$work/run"
echo "installed: $work/prefix/lib/quaverly/ (linked into the data folder $work/prefix/share/Quaverly/ at the first start)"
program_env=(
  HOME="$work/home" XDG_DATA_HOME="$work/prefix/share" XDG_CONFIG_HOME="$work/config"
  XDG_CONFIG_DIRS="$work/xdg" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run"
  TMPDIR="$work/run" QUAVERLY_TRACE="$work/trace"
  QUAVERLY_CONNECT_TO="$central_map,$web_map"
)

if [[ -n "${DISPLAY:-}" && -z "${QUAVERLY_DEMO_HEADLESS:-}" ]]; then
  echo "quaverly runs on $DISPLAY: type a song (\"paper moon\", \"lanterns\", \"Top Tracks\"),"
  echo "double-click it; its menu's Exit ends the demo."
  env "${program_env[@]}" "$work/prefix/bin/quaverly"
  exit 0
fi

# Without a display: a private Xvfb, and a web browser stand-in that notes its addresses.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
exec 3>&-
wait_for_line "$work/display" '^[0-9]+$' 10 || { echo "Xvfb did not start"; exit 1; }
display=":$(head -1 "$work/display")"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s/web-browser.log"\n' "$work" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"

env "${program_env[@]}" DISPLAY="$display" QT_QPA_PLATFORM=xcb PATH="$work/bin:$PATH" \
  QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu DBUS_SESSION_BUS_ADDRESS= \
  "$work/prefix/bin/quaverly" >"$work/quaverly.log" 2>&1 &
pids+=($!)
trace="$work/trace"
step() {  # step PATTERN SECONDS WHAT
  wait_for_line "$trace" "$1" "$2" || { echo "no $3 within $2 s"; cat "$trace"; exit 1; }
}
position() {  # position EVENT: the "X Y" of the last such trace line
  grep -E "^[0-9]+ $1 " "$trace" | tail -1 | awk '{print $(NF-1), $NF}'
}
xdo() { DISPLAY="$display" xdotool "$@"; }
shot() {  # shot NAME: the search and player windows
  local x y
  read -r x y < <(position "player shown")
  mkdir -p "$shots"
  ffmpeg -loglevel error -y -f x11grab -video_size 1024x768 -i "$display" -frames:v 1 \
    -vf "crop=250:340:$x:$y" "$shots/demo-$1.png"
  echo "  screenshot: $build/screenshots/demo-$1.png"
}

step ' search-window painted' 30 "search window"
read -r sx sy < <(position "search-window shown")
echo "search window on screen; typing \"paper moon\""
xdo mousemove $((sx + 100)) $((sy + 20)) click 1 sleep 0.3 type --delay 60 "paper moon"
step ' row 0 entry ' 20 "song list"
grep -E ' row [0-9]+ entry ' "$trace" | sed -E 's/^[0-9]+ row ([0-9]+) entry [0-9]+ [a-z]+ /  row \1: /'
sleep 0.5
read -r px py < <(position "player shown")
echo "double-clicking the first song"
xdo mousemove $((px + 120)) $((py + 48)) click --repeat 2 --delay 80 1 sleep 0.2 mousemove 1010 750
# A song the central server knows from an earlier run goes straight to its version list: the
# server's answer makes the list final before the agent's top result comes.
step ' browser loaded http://127.0.0.1:3050/\?(loadsong|songinfo)=' 20 "loading page"
if grep -qE ' browser loaded http://127.0.0.1:3050/\?loadsong=' "$trace"; then
  # The agent may answer within a few hundred milliseconds: the loading page is taken at once.
  sleep 0.1
  shot loading
fi
step ' browser loaded http://127.0.0.1:3050/\?(topresult|songinfo)=' 60 "top-result page"
if grep -qE ' browser loaded http://127.0.0.1:3050/\?topresult=' "$trace"; then
  sleep 0.4
  shot top-result
else
  echo "  (the central server knew the song from an earlier run: its versions made the list"
  echo "   final at once, so there is no top-result page; remove $build/central.db to see it)"
fi
step ' browser loaded http://127.0.0.1:3050/\?songinfo=' 60 "version-list page"
sleep 0.4
shot version-list
echo "pressing \"Play Video\""
xdo mousemove $((px + 7 + 110)) $((py + 7 + 98)) click 1 sleep 0.2 mousemove 1010 750
step ' web-browser ' 10 "web browser"

echo
echo "what the program did (its trace, milliseconds from the double click):"
sed -n '/ open [0-9]/,$p' "$trace" |
  grep -E ' (open|agent|central|message|navigate|page|browser loaded|web-browser) ' |
  awk 'NR == 1 { start = $1 } { time = $1; $1 = ""; printf "  %+6d ms %s\n", time - start, substr($0, 2) }'
echo "what the central server saw:"
sed '1d; s/^/  /' "$work/central.log"
echo "what the default web browser was given:"
sed 's/^/  /' "$work/web-browser.log"
# The agent ends on its own shortly after its last message.
sleep 1.5
