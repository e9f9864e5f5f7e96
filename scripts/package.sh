#!/usr/bin/env bash
# Makes the Debian package trevasko_VERSION_ARCH.deb with CPack.
#   scripts/package.sh                   installs what is needed, builds in release mode (build-package/), packs
#   scripts/package.sh --from-build DIR  packs the build in DIR as it is (CI: the build the tests used)
# The binaries are stripped when packed. Prints the package's path on the last line.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TREVASKO_PACKAGE_DIR:-$ROOT/build-package}"
JOBS="${TREVASKO_JOBS:-$(nproc)}"
FROM_BUILD=""

while [ $# -gt 0 ]; do
  case "$1" in
    --from-build) FROM_BUILD="$2"; shift 2 ;;
    *) echo "usage: $0 [--from-build DIR]" >&2; exit 2 ;;
  esac
done

if [ -n "$FROM_BUILD" ]; then
  BUILD="$(cd "$FROM_BUILD" && pwd)"
  [ -f "$BUILD/CPackConfig.cmake" ] || { echo "package: $BUILD is not a configured build" >&2; exit 1; }
  # Brings the build up to date; nothing is built when the tests' build is current.
  cmake --build "$BUILD" -j "$JOBS"
else
  "$ROOT/scripts/install-deps.sh"
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTREVASKO_BUILD_TESTS=OFF -DTREVASKO_BUILD_BENCH=OFF
  cmake --build "$BUILD" -j "$JOBS"
fi

OUT="$BUILD/package"
rm -rf "$OUT"
mkdir -p "$OUT"
(cd "$BUILD" && cpack -G DEB -B "$OUT" >"$OUT/cpack.log") || { cat "$OUT/cpack.log" >&2; exit 1; }
rm -rf "$OUT/_CPack_Packages"
shopt -s nullglob
debs=("$OUT"/trevasko_*.deb)
[ "${#debs[@]}" -eq 1 ] || { echo "package: expected one .deb in $OUT" >&2; exit 1; }
echo "package: $(du -h "${debs[0]}" | cut -f1) $(dpkg-deb -f "${debs[0]}" Depends)"
echo "${debs[0]}"
