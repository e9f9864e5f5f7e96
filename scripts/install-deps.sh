#!/usr/bin/env bash
# Installs every Debian package needed to build, test and benchmark the program.
# Safe to run again: packages already present are left alone.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ccache
  qt6-base-dev qt6-base-dev-tools libgl-dev
  qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev
  qt6-httpserver-dev qt6-websockets-dev
  qt6-l10n-tools qt6-tools-dev-tools
  libqt6svg6 qt6-qpa-plugins
  libsqlcipher-dev sqlcipher sqlite3
  libcurl4-openssl-dev
  libxml2-dev libpcre2-dev
  libpsl-dev publicsuffix libphonenumber-dev libpoppler-cpp-dev
  libxlsxwriter-dev libminizip-dev libfreexl-dev zlib1g-dev
  # The desktop keyring for stored passwords; a real HTTP proxy for the proxy tests
  qtkeychain-qt6-dev libssl-dev tinyproxy
  libbenchmark-dev
  # The shared team store: the client library, and a throw-away server for its tests
  libpq-dev postgresql postgresql-common
  clang libclang-rt-14-dev clang-format-14 clang-tidy-14
  # The Windows files' compile check (scripts/windows-check.sh)
  g++-mingw-w64-x86-64
  python3 python3-openpyxl
  xvfb xauth xdotool x11-apps fonts-dejavu-core libxkbcommon-dev
  # Chinese interface: a CJK font, and Qt's own texts (standard buttons, file dialogs) in Chinese
  fonts-noto-cjk qt6-translations-l10n
  # The Debian package: its 48 px icon, its checks, and what it adds to the libraries at run time
  librsvg2-bin lintian desktop-file-utils appstream file libqt6webenginecore6-bin
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
