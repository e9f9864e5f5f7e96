#!/usr/bin/env bash
# What can be checked of the Windows build on Debian: the sources (with the platform layer's Win32
# implementation in place of the POSIX one) compile with the MinGW-w64 cross
# compiler, against the Win32 headers, this machine's Qt headers and the libraries' own headers.
# A syntax and type check only: nothing is linked or run, and MSVC (the compiler of the real
# Windows build) is not this compiler.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CXX="${TREVASKO_MINGW_CXX:-x86_64-w64-mingw32-g++-posix}" # the posix flavour has std::mutex and friends
JOBS="${TREVASKO_JOBS:-4}"
if ! command -v "$CXX" >/dev/null; then
  echo "windows-check: $CXX not found (Debian package g++-mingw-w64-x86-64; scripts/install-deps.sh installs it)" >&2
  exit 1
fi
cd "$ROOT"

# The libraries' headers, each on its own: the host's C library headers must never stand in for
# the Win32 ones, so /usr/include itself is not searched.
SHIM="$(mktemp -d)"
trap 'rm -rf "$SHIM"' EXIT
for h in pcre2.h libpsl.h xlsxwriter.h xlsxwriter freexl.h zlib.h zconf.h phonenumbers sqlcipher unicode google absl \
  qt6keychain; do
  ln -s "/usr/include/$h" "$SHIM/$h"
done
# OpenSSL's headers, with the few that Debian keeps in the architecture's folder.
mkdir "$SHIM/openssl"
ln -s /usr/include/openssl/* "$SHIM/openssl/"
ln -sf /usr/include/"$(gcc -print-multiarch)"/openssl/* "$SHIM/openssl/"
# libpq's headers live in a folder of their own.
mkdir "$SHIM/postgresql"
for h in libpq-fe.h postgres_ext.h pg_config_ext.h; do
  ln -s "/usr/include/postgresql/$h" "$SHIM/postgresql/$h"
done
CURL_HEADERS="$(pkg-config --variable=includedir libcurl)/curl"
[ -e "$CURL_HEADERS/curl.h" ] || CURL_HEADERS=/usr/include/curl
ln -s "$CURL_HEADERS" "$SHIM/curl"
# glibc brings iconv on Linux; on Windows it is libiconv (vcpkg), whose header declares the same
# POSIX interface. Those declarations, and nothing else, stand in for it here.
cat >"$SHIM/iconv.h" <<'H'
#pragma once
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
typedef void* iconv_t;
iconv_t iconv_open(const char* tocode, const char* fromcode);
size_t iconv(iconv_t cd, char** inbuf, size_t* inbytesleft, char** outbuf, size_t* outbytesleft);
int iconv_close(iconv_t cd);
#ifdef __cplusplus
}
#endif
H

QT_HEADERS="$(pkg-config --variable=includedir Qt6Core)"
FLAGS=(-std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wcast-qual -Wformat=2
  -Wshadow=local -Werror
  # What CMake and cmake/Warnings.cmake define for an MSVC build.
  -DWIN32 -D_WINDOWS -DUNICODE -D_UNICODE -DNOMINMAX -DWIN32_LEAN_AND_MEAN
  -DTREVASKO_VERSION='"0"')
for v in SITE_ROOT SUPPORT_EMAIL HELP_URL_EN HELP_URL_ZH HOME_URL_EN HOME_URL_ZH LEGAL_URL_EN LEGAL_URL_ZH; do
  FLAGS+=("-DTREVASKO_$v=\"\"")
done
FLAGS+=(-Isrc/core -Isrc/browser -Isrc/app -Isrc/cli -Isrc/xlsreader)
# Qt's headers are system headers here: their Linux build configuration is not ours to warn about.
FLAGS+=(-isystem "$QT_HEADERS")
for module in QtCore QtConcurrent QtGui QtWidgets QtNetwork QtWebChannel QtWebEngineCore QtWebEngineWidgets; do
  FLAGS+=(-isystem "$QT_HEADERS/$module")
done
FLAGS+=(-isystem "$SHIM" -isystem /usr/include/libxml2 -isystem /usr/include/poppler/cpp
  -isystem /usr/include/poppler -isystem /usr/include/minizip -isystem "$SHIM/postgresql")

# By default the platform layer's Windows half and the files that call into the layer, the part that
# differs between the two systems; TREVASKO_WINDOWS_CHECK=all takes every source file (4-5 min of CPU).
if [ "${TREVASKO_WINDOWS_CHECK:-layer}" = all ]; then
  mapfile -t FILES < <(git ls-files 'src/*.cpp' | grep -v '^src/core/platform/PlatformPosix\.cpp$')
else
  mapfile -t FILES < <({ git ls-files 'src/core/platform/*.cpp'; git grep -l '#include "platform/' -- 'src/*.cpp'; } |
    sort -u | grep -v '^src/core/platform/PlatformPosix\.cpp$')
fi
LOG="$SHIM/log"
mkdir "$LOG"
export CXX LOG
status=0
printf '%s\n' "${FILES[@]}" | xargs -P "$JOBS" -I{} sh -c \
  '"$CXX" "$@" -I"$(dirname "{}")" "{}" >"$LOG/$(echo "{}" | tr / _).txt" 2>&1 || echo "{}" >>"$LOG/failed"' \
  sh "${FLAGS[@]}"
if [ -s "$LOG/failed" ]; then
  while IFS= read -r f; do
    echo "windows-check: $f does not compile for Windows:" >&2
    head -20 "$LOG/$(echo "$f" | tr / _).txt" >&2
  done <"$LOG/failed"
  status=1
else
  echo "windows-check: ${#FILES[@]} files compile for Windows (MinGW-w64, syntax and types only)"
fi
exit "$status"
