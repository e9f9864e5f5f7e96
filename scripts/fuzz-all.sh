#!/usr/bin/env bash
# Builds every fuzz target of fuzz/ with clang, ASan and UBSan and runs each for SECONDS
# (default 60), as many at once as there are cores. Exits non-zero when any target finds a fault;
# the reproducer (crash-*, timeout-*, oom-*) and the log are kept under build-fuzz/findings/.
# usage: scripts/fuzz-all.sh [SECONDS]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TREVASKO_FUZZ_DIR:-$ROOT/build-fuzz}"
SECONDS_TO_RUN="${1:-60}"
JOBS="${TREVASKO_FUZZ_JOBS:-$(nproc)}"
[ "${TREVASKO_SKIP_DEPS:-0}" = 1 ] || "$ROOT/scripts/install-deps.sh"
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTREVASKO_BUILD_FUZZ=ON -DTREVASKO_BUILD_APP=OFF -DTREVASKO_BUILD_TESTS=OFF -DTREVASKO_BUILD_BENCH=OFF >/dev/null
TARGETS=()
for src in "$ROOT"/fuzz/fuzz_*.cpp; do TARGETS+=("$(basename "$src" .cpp)"); done
cmake --build "$BUILD" --target "${TARGETS[@]}" -j "$(nproc)"

FINDINGS="${TREVASKO_FUZZ_FINDINGS:-$BUILD/findings}"
mkdir -p "$FINDINGS"
run_one() {
  local t="$1" corpus="$BUILD/corpus/$1" out="$FINDINGS/$1"
  mkdir -p "$corpus" "$out"
  rm -f "$out/status" "$out/log.txt"
  "$ROOT/scripts/seed-corpus.sh" "$t" "$corpus"
  # Allocations over 512 MB from one input count as findings; the readers cap what they take.
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
    "$BUILD/fuzz/$t" -max_total_time="$SECONDS_TO_RUN" -rss_limit_mb=2048 -malloc_limit_mb=512 -timeout=25 \
      -print_final_stats=1 -artifact_prefix="$out/" "$corpus" >"$out/log.txt" 2>&1
  echo $? >"$out/status"
}

FAILED=()
for t in "${TARGETS[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n || true; done
  echo "== $t: ${SECONDS_TO_RUN} s"
  (set +e; run_one "$t") &
done
wait
for t in "${TARGETS[@]}"; do
  [ "$(cat "$FINDINGS/$t/status" 2>/dev/null || echo missing)" = 0 ] || FAILED+=("$t")
done

printf '\n%-26s %12s %8s %8s %s\n' target executions cov ft result
for t in "${TARGETS[@]}"; do
  log="$FINDINGS/$t/log.txt"
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  cov=$(echo "$last" | grep -o 'cov: [0-9]*' | grep -o '[0-9]*' || echo '?')
  ft=$(echo "$last" | grep -o 'ft: [0-9]*' | grep -o '[0-9]*' || echo '?')
  result=ok
  for f in "${FAILED[@]}"; do [ "$f" = "$t" ] && result="FINDING (see $FINDINGS/$t)"; done
  printf '%-26s %12s %8s %8s %s\n' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$result"
done
if [ "${#FAILED[@]}" -gt 0 ]; then
  for t in "${FAILED[@]}"; do echo "--- $t"; grep -E -A25 'ERROR|runtime error|Timeout|out-of-memory' "$FINDINGS/$t/log.txt" | head -n 60; done
  exit 1
fi
