#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TREVASKO_BUILD_DIR:-$ROOT/build}"
JOBS="${TREVASKO_JOBS:-$(nproc)}"

"$ROOT/scripts/install-deps.sh"
# Layout first: a formatting slip fails in seconds, before the long build.
"$ROOT/scripts/format.sh" --check
# Source lists are explicit: a file missing from them fails here, not as a silent gap in the build.
"$ROOT/scripts/sources-check.sh"
# System calls stay in src/core/platform, and the sources compile for Windows (MinGW-w64, syntax only).
"$ROOT/scripts/portability.sh"
"$ROOT/scripts/windows-check.sh"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTREVASKO_WERROR=ON
cmake --build "$BUILD" -j "$JOBS"
cd "$BUILD"
CTEST_LOG="$BUILD/ctest-summary.log"
# Below four cores the database soak runs 20 s instead of a minute, like the fuzz run below.
if [ "$(nproc)" -lt 4 ] && [ -z "${TREVASKO_SOAK_SECONDS:-}" ]; then
  export TREVASKO_SOAK_SECONDS=20
fi
ctest --output-on-failure -j "$JOBS" "$@" | tee "$CTEST_LOG"

# The Debian package, packed (and stripped) from this build, then checked: nothing is built again.
# (tee to a file, not to /dev/stderr: opening that again truncates a log file the run writes to.)
PACKAGE_LOG="$BUILD/package-summary.log"
"$ROOT/scripts/package.sh" --from-build "$BUILD" | tee "$PACKAGE_LOG" >&2
DEB=$(tail -1 "$PACKAGE_LOG")
"$ROOT/tests/package/tst_Package.sh" "$DEB"

# Fuzz smoke run: every fuzz target for TREVASKO_FUZZ_SECONDS each (0 skips it), in its own build.
# Below four cores the targets share fewer slots: half the time keeps a whole run within 30 minutes.
DEFAULT_FUZZ_SECONDS=60
[ "$(nproc)" -lt 4 ] && DEFAULT_FUZZ_SECONDS=30
FUZZ_SECONDS="${TREVASKO_FUZZ_SECONDS:-$DEFAULT_FUZZ_SECONDS}"
if [ "$FUZZ_SECONDS" != 0 ]; then
  TREVASKO_SKIP_DEPS=1 TREVASKO_FUZZ_DIR="${TREVASKO_FUZZ_DIR:-$ROOT/build-fuzz}" \
    "$ROOT/scripts/fuzz-all.sh" "$FUZZ_SECONDS"
fi

# The test count again as the last line, after the fuzz report.
if summary=$(grep -Eo '[0-9]+ tests failed out of [0-9]+' "$CTEST_LOG" | tail -1); then
  failed=$(echo "$summary" | awk '{print $1}')
  total=$(echo "$summary" | awk '{print $NF}')
  echo "tests: $((total - failed)) passed, $failed failed"
fi
