#!/usr/bin/env bash
# Builds in release mode, runs every benchmark and prints one table of the figures with their aims.
# Each program's console output and JSON stay in build-bench/figures/.
# usage: scripts/bench-table.sh [BENCHMARK-PROGRAM...]   (default: every bench_* program)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TREVASKO_BENCH_DIR:-$ROOT/build-bench}"
[ "${TREVASKO_SKIP_DEPS:-0}" = 1 ] || "$ROOT/scripts/install-deps.sh"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTREVASKO_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)"
export QT_QPA_PLATFORM="offscreen:configfile=$ROOT/tests/fixtures/offscreen.json"
OUT="$BUILD/figures"
rm -rf "$OUT"
mkdir -p "$OUT"
PROGRAMS=("$@")
if [ "${#PROGRAMS[@]}" -eq 0 ]; then
  for b in "$BUILD"/bench/bench_*; do [ -f "$b" ] && [ -x "$b" ] && PROGRAMS+=("$(basename "$b")"); done
fi
for name in "${PROGRAMS[@]}"; do
  echo "== $name" >&2
  # A failing program is a row of the table, not the end of the run.
  "$BUILD/bench/$name" --benchmark_out="$OUT/$name.json" --benchmark_out_format=json \
    >"$OUT/$name.log" 2>&1 || echo "   exited with status $?" >&2
done
echo
python3 "$ROOT/bench/figures.py" "$OUT"
