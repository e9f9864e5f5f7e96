#!/usr/bin/env bash
# Builds in release mode and runs every benchmark; each prints its figures.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TREVASKO_BENCH_DIR:-$ROOT/build-bench}"
"$ROOT/scripts/install-deps.sh"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTREVASKO_BUILD_TESTS=OFF
cmake --build "$BUILD" -j "$(nproc)"
export QT_QPA_PLATFORM="offscreen:configfile=$ROOT/tests/fixtures/offscreen.json"
for b in "$BUILD"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@"
done
