#!/usr/bin/env bash
# Installs what is needed, builds the program in release mode and starts it.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TREVASKO_RUN_DIR:-$ROOT/build-release}"
JOBS="${TREVASKO_JOBS:-$(nproc)}"

"$ROOT/scripts/install-deps.sh"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTREVASKO_BUILD_TESTS=OFF -DTREVASKO_BUILD_BENCH=OFF
cmake --build "$BUILD" -j "$JOBS" --target trevasko

# Menu entry and icon for this user, pointing at this build.
APPS="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
ICONS="${XDG_DATA_HOME:-$HOME/.local/share}/icons/hicolor/scalable/apps"
mkdir -p "$APPS" "$ICONS"
cp "$ROOT/packaging/trevasko.svg" "$ICONS/trevasko.svg"
sed "s|@EXEC@|$BUILD/src/app/trevasko|" "$ROOT/packaging/trevasko.desktop.in" > "$APPS/trevasko.desktop"

exec "$BUILD/src/app/trevasko" "$@"
