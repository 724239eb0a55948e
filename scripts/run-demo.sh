#!/usr/bin/env bash
# The main job: builds Skald, builds demo release 1 as the installed package and release 2 on a
# local resource server (`skald serve`), then runs the headless client three times: the first
# run updates from 1 to 2, restarts on the new content, reaches the game (release 2 logs itself)
# and fetches the background bundle; the second run finds nothing to update; the third plays
# the game for a few seconds from a scripted input (demo/input/demo.txt) and writes a frame of
# it as a PNG and its sound as a WAV into ./demo-out/ (DEMO_OUT=folder to choose another).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target skald
skald="${SKALD:-./build/release/skald}"
work="$(mktemp -d)"
serve_pid=""
cleanup() {
  if [ -n "$serve_pid" ]; then
    kill "$serve_pid" 2>/dev/null || true
    wait "$serve_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Release 1, installed with the package.
"$skald" content build demo/content "$work/release1" --version 1.0.0 --package Test

# Release 2: demo/content with demo/release2 laid over it (a changed Lua bundle, a new asset,
# a background bundle), laid out for the resource server.
cp -R demo/content "$work/content2"
cp -R demo/release2/. "$work/content2/"
rm -f "$work/content2/README.md"
printf '\n# Release 2 fetches its extras during play.\nbackground Extras\n' \
  >> "$work/content2/skald-content.txt"
"$skald" content build "$work/content2" "$work/release2" --version 1.1.0 --package Test \
  --server "$work/server"
# Files the server offers beside the release (the game's news picture).
cp -R demo/served/. "$work/server/Android/v1.1.0/"

"$skald" serve "$work/server" --port 0 > "$work/serve.log" &
serve_pid=$!
for _ in $(seq 100); do
  grep -q '^serving' "$work/serve.log" 2>/dev/null && break
  sleep 0.05
done
url="$(sed -n 's|^serving .* at \(http://[^ ]*\)$|\1|p' "$work/serve.log")"
[ -n "$url" ] || { echo "run-demo: skald serve did not start" >&2; exit 1; }

echo "== run 1: release 1 installed, release 2 on $url =="
"$skald" run --streaming-assets "$work/release1" --persistent "$work/persistent" \
  --set "update.server=$url" --yes --exit-when-current --seconds 60
echo
echo "== run 2: the same install, nothing left to update =="
"$skald" run --streaming-assets "$work/release1" --persistent "$work/persistent" \
  --set "update.server=$url" --yes --exit-when-current --seconds 60
echo
out="${DEMO_OUT:-demo-out}"
mkdir -p "$out"
echo "== run 3: the game after the update, played by demo/input/demo.txt =="
"$skald" run --streaming-assets "$work/release1" --persistent "$work/persistent" \
  --set "update.server=$url" --yes --input demo/input/demo.txt --frames 240 --fixed-fps 60 \
  --screenshot 200 "$out/demo-frame.png" --audio-out "$out/demo.wav"
echo
echo "server requests: $(grep -c '^GET' "$work/serve.log")"
echo "a frame of the game: $out/demo-frame.png; its sound: $out/demo.wav"
