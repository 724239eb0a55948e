#!/usr/bin/env bash
# The main job: builds Skald and runs the headless client on the demo content.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target skald
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
./build/release/skald run --streaming-assets demo/fixture/StreamingAssets \
  --persistent "$work/persistent" --frames 120
