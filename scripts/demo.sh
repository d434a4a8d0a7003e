#!/usr/bin/env bash
# The main job: installs what is missing, builds, starts the sandbox web (the fictional video
# sites on 127.0.0.1), asks trawlex for the titles every site finds for a few catalog songs and
# resolves a video page to its media, printing each answer readably. Stops the sandbox web at the
# end. The first start of the sandbox web makes its media building blocks (a few seconds).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/setup-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "${QUAVERLY_BUILD_JOBS:-$(nproc)}" >/dev/null

stage="$root/build/stage"
log="$(mktemp)"
"$stage/sandbox-web" --port 0 >"$log" 2>&1 &
web=$!
trap 'kill "$web" 2>/dev/null || true; wait "$web" 2>/dev/null || true; rm -f "$log"' EXIT

for _ in $(seq 1200); do
  grep -q '^QUAVERLY_CONNECT_TO=' "$log" && break
  kill -0 "$web" 2>/dev/null || break
  sleep 0.1
done
route="$(grep -m1 '^QUAVERLY_CONNECT_TO=' "$log")" || { echo "sandbox web did not start"; cat "$log"; exit 1; }
export "${route?}"
echo "sandbox web running: $route"

# trawlex runs in its data folder, the ready-to-run tree, where its plug-ins are.
cd "$stage"
songs=(
  "The Lanterns Paper Moon Parade"
  "Zoë & The Foxes Crème Brûlée"
  "Dexter Vail Highway 9"
)
for song in "${songs[@]}"; do
  echo
  echo "== titles for \"$song\" (job 10, JSON track list)"
  ./ask-trawlex 10 "$song"
done
echo
echo "== titles for \"${songs[0]}\" (job 6, XML track list)"
./ask-trawlex 6 "${songs[0]}"
echo
echo "== a video page resolved to its media (job 1): media address, then the page"
./ask-trawlex 1 "http://www.osprel.example/watch/lt01v1os/"
