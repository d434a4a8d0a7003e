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
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$root"

bash scripts/setup-deps.sh
run cmake -S . -B "$build" -G Ninja >/dev/null
run cmake --build "$build" -j "${QUAVERLY_BUILD_JOBS:-$(nproc)}" >/dev/null

work="$(mktemp -d /tmp/quaverly-demo.XXXXXX)"
at_end 'rm -rf "$work"'

# The sandbox web and the central server, each printing its QUAVERLY_CONNECT_TO first.
start "$stage/sandbox-web" --port 0 >"$work/web.log" 2>&1
# The central server keeps its songs in central.db of the build folder from run to run (brought
# to this version's layout first), serves what one agent reported (--quorum 1: one user on one
# machine) and logs every message and request (--log-level debug).
run "$stage/central" migrate --database "$build/central.db" >/dev/null
start "$stage/central" --agent-port 0 --versions-port 0 --quorum 1 --database "$build/central.db" \
  --log-level debug >"$work/central.log" 2>&1
web_map="$(connect_setting "$work/web.log" 120)" ||
  { echo "sandbox web did not start"; cat "$work/web.log"; exit 1; }
central_map="$(connect_setting "$work/central.log" 10)" ||
  { echo "central server did not start"; cat "$work/central.log"; exit 1; }
echo "sandbox web and central server running: QUAVERLY_CONNECT_TO=$central_map,$web_map"

# A few song jobs as the desktop program asks them when a song is opened (job 3: search text,
# artist, title, Last.fm length in ms and its flag, no exclusions; fields end with code 1),
# through ask-trawlex, which says what each answer is and prints it readably: the top result
# with its site and measured media, then every version with its site and length.
song_job() {  # song_job ARTIST TITLE MILLISECONDS
  local flag=1
  [[ -z "$3" ]] && flag=0
  printf '%s - %s\001%s\001%s\001%s\001%s\001\001' "$1" "$2" "$1" "$2" "$3" "$flag"
}
cd "$stage"
for song in "The Lanterns|Paper Moon Parade|232000" "Zoë & The Foxes|Crème Brûlée|194000" \
  "Noor Hadid|Saffron Kite|"; do
  IFS='|' read -r artist title ms <<<"$song"
  length="unknown to Last.fm"
  [[ -n "$ms" ]] && length="$((ms / 60000)):$(printf '%02d' $((ms / 1000 % 60))) on Last.fm"
  echo
  echo "== opening \"$artist - $title\" ($length): what the agent answers (job 3)"
  QUAVERLY_CONNECT_TO="$web_map" run ./ask-trawlex 3 "$(song_job "$artist" "$title" "$ms")" \
    >"$work/answers"
  sed 's/^/  /' "$work/answers"
done
cd "$root"
echo

# A private prefix and XDG home: the program links its installed files into the data folder at
# its first start; settings and autostart go there too.
run cmake --install "$build" --prefix "$work/prefix" >/dev/null
echo "installed: $work/prefix/lib/quaverly/ (linked into the data folder $work/prefix/share/Quaverly/ at the first start)"
program_env=(
  XDG_DATA_HOME="$work/prefix/share" QUAVERLY_CONNECT_TO="$central_map,$web_map"
)

if [[ -n "${DISPLAY:-}" && -z "${QUAVERLY_DEMO_HEADLESS:-}" ]]; then
  mkdir -p "$work/home" "$work/config" "$work/xdg" "$work/cache" "$work/run"
  chmod 700 "$work/run"
  echo "quaverly runs on $DISPLAY: type a song (\"paper moon\", \"lanterns\", \"Top Tracks\"),"
  echo "double-click it; its menu's Exit ends the demo."
  run env "${program_env[@]}" HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
    XDG_CONFIG_DIRS="$work/xdg" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run" \
    TMPDIR="$work/run" "$work/prefix/bin/quaverly"
  exit 0
fi

# Without a display: quaverly-drive runs the program under an Xvfb of its own with a private
# XDG home and a web browser stand-in, and walks through a song as a person would.
run "$build/tests/ui/desktop/quaverly-drive" "$work/prefix/bin/quaverly" demo "paper moon" \
  "${program_env[@]}"
echo "what the central server saw:"
sed '1d; s/^/  /' "$work/central.log"
