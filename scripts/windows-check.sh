#!/usr/bin/env bash
# What can be checked of the Windows build on Debian: the program's Windows code compiles with
# the MinGW-w64 cross compiler, against the Win32 headers and this machine's Qt headers. A syntax
# and type check only: nothing is linked or run, and MSVC (the compiler of the real Windows build)
# is not this compiler.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CXX="${TREVASKO_MINGW_CXX:-x86_64-w64-mingw32-g++-posix}" # the posix flavour has std::mutex and friends
if ! command -v "$CXX" >/dev/null; then
  echo "windows-check: $CXX not found (Debian package g++-mingw-w64-x86-64; scripts/install-deps.sh installs it)" >&2
  exit 1
fi
QT_HEADERS="$(pkg-config --variable=includedir Qt6Core)"
# Only curl's own headers from the host include folder, never its C library headers.
SHIM="$(mktemp -d)"
trap 'rm -rf "$SHIM"' EXIT
CURL_HEADERS="$(pkg-config --variable=includedir libcurl)/curl"
[ -e "$CURL_HEADERS/curl.h" ] || CURL_HEADERS=/usr/include/curl
ln -s "$CURL_HEADERS" "$SHIM/curl"

# The Win32 implementation, and every other file with a Windows branch of its own.
FILES=(
  src/core/platform/PlatformWin.cpp
  src/core/webmine/HttpClient.cpp # its socket callback, through platform/Sockets.h
  src/core/config/IniFile.cpp
  src/browser/WebEngineSetup.cpp
)
QT_INCLUDES=(-isystem "$QT_HEADERS")
for module in QtCore QtGui QtWidgets QtNetwork QtWebChannel QtWebEngineCore QtWebEngineWidgets; do
  QT_INCLUDES+=(-isystem "$QT_HEADERS/$module")
done
status=0
for f in "${FILES[@]}"; do
  # Qt's headers are system headers here: their Linux build configuration is not ours to warn about.
  if "$CXX" -std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Wcast-qual -Wformat=2 -Wshadow=local -Werror \
    -DUNICODE -D_UNICODE -DNOMINMAX -DWIN32_LEAN_AND_MEAN -I"$ROOT/src/core" -I"$ROOT/src/browser" \
    -I"$ROOT/$(dirname "$f")" "${QT_INCLUDES[@]}" -isystem "$SHIM" "$ROOT/$f"; then
    echo "windows-check: $f compiles for Windows"
  else
    echo "windows-check: $f does not compile for Windows" >&2
    status=1
  fi
done
exit "$status"
