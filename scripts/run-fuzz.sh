#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UBSan) and runs each for a bounded
# time: scripts/run-fuzz.sh [seconds per target] (default 30). New inputs go to build/fuzz/corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
bash scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
for t in bundle_reader assets_path_map file_list; do
  mkdir -p "build/fuzz/corpus/$t"
  "build/fuzz/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    "build/fuzz/corpus/$t" "fuzz/corpus/$t"
done
