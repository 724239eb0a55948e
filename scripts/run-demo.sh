#!/usr/bin/env bash
# The main job: builds Skald, builds the demo's content into a release folder and runs the
# headless client on it (boot, then the demo's launcher script in Lua).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target skald
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
./build/release/skald content build demo/content "$work/release" --version 1.0.0 --package Test
./build/release/skald run --streaming-assets "$work/release" \
  --persistent "$work/persistent" --frames 180
