#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TREVASKO_BUILD_DIR:-$ROOT/build}"
JOBS="${TREVASKO_JOBS:-$(nproc)}"

"$ROOT/scripts/install-deps.sh"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTREVASKO_WERROR=ON
cmake --build "$BUILD" -j "$JOBS"
cd "$BUILD"
ctest --output-on-failure -j "$JOBS" "$@"

# Fuzz smoke run: every fuzz target for TREVASKO_FUZZ_SECONDS each (0 skips it), in its own build.
FUZZ_SECONDS="${TREVASKO_FUZZ_SECONDS:-60}"
if [ "$FUZZ_SECONDS" != 0 ]; then
  TREVASKO_SKIP_DEPS=1 TREVASKO_FUZZ_DIR="${TREVASKO_FUZZ_DIR:-$ROOT/build-fuzz}" \
    "$ROOT/scripts/fuzz-all.sh" "$FUZZ_SECONDS"
fi
