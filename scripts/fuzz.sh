#!/usr/bin/env bash
# Builds the fuzz targets with clang, ASan and UBSan and runs one of them.
# usage: scripts/fuzz.sh TARGET [SECONDS]   e.g. scripts/fuzz.sh fuzz_ProcessData 600
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TREVASKO_FUZZ_DIR:-$ROOT/build-fuzz}"
TARGET="${1:?fuzz target name}"
SECONDS_TO_RUN="${2:-600}"
"$ROOT/scripts/install-deps.sh"
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTREVASKO_BUILD_FUZZ=ON -DTREVASKO_BUILD_APP=OFF -DTREVASKO_BUILD_TESTS=OFF -DTREVASKO_BUILD_BENCH=OFF
cmake --build "$BUILD" --target "$TARGET" -j "$(nproc)"
CORPUS="$BUILD/corpus/$TARGET"
mkdir -p "$CORPUS"
"$ROOT/scripts/seed-corpus.sh" "$TARGET" "$CORPUS"
"$BUILD/fuzz/$TARGET" -max_total_time="$SECONDS_TO_RUN" -rss_limit_mb=4096 "$CORPUS"
