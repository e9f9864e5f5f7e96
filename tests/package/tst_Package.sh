#!/usr/bin/env bash
# Checks a built package: lintian, the desktop entry and the AppStream metainfo, then unpacks it into
# a throw-away root and runs the installed command line from there.
#   tests/package/tst_Package.sh trevasko_VERSION_ARCH.deb
set -euo pipefail
DEB="$(realpath "$1")"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
FIXTURES="$ROOT/tests/fixtures"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
pass() { echo "PASS: $*"; }

# Errors fail; warnings are printed for the reader.
if lintian --fail-on error "$DEB" >"$WORK/lintian.txt" 2>&1; then
  pass "lintian: no error"
else
  fail "lintian reports errors"
fi
cat "$WORK/lintian.txt"

INSTALL="$WORK/root"
dpkg-deb -x "$DEB" "$INSTALL"
VERSION="$(dpkg-deb -f "$DEB" Version)"

# Every file under /usr: the user's data stays in the data folder, written at run time.
outside=$(dpkg-deb -c "$DEB" | awk '{print $6}' | grep -v -e '^\./$' -e '^\./usr/' || true)
if [ -z "$outside" ]; then pass "every file under /usr"; else fail "files outside /usr: $outside"; fi
for f in usr/bin/trevasko usr/bin/trevasko-cli usr/libexec/trevasko/trevasko-xls-reader \
  usr/share/icons/hicolor/scalable/apps/trevasko.svg usr/share/icons/hicolor/48x48/apps/trevasko.png \
  usr/share/man/man1/trevasko-cli.1.gz usr/share/doc/trevasko/copyright \
  usr/share/doc/trevasko/catalogue/NOTICE.md; do
  [ -e "$INSTALL/$f" ] || fail "missing /$f"
done
if grep -q '^License: ODbL-1.0$' "$INSTALL/usr/share/doc/trevasko/copyright" &&
  grep -q 'Open Database License' "$INSTALL/usr/share/doc/trevasko/copyright"; then
  pass "copyright carries the catalogue's licence"
else
  fail "copyright lacks the catalogue's licence"
fi
if file -L "$INSTALL/usr/bin/trevasko-cli" | grep -q 'not stripped'; then fail "trevasko-cli is not stripped"; fi
deps="$(dpkg-deb -f "$DEB" Depends)"
for d in libc6 libqt6core6 libsqlcipher fonts-noto-cjk qt6-translations-l10n publicsuffix libqt6svg6; do
  case "$deps" in *"$d"*) ;; *) fail "Depends lacks $d ($deps)" ;; esac
done

desktop=("$INSTALL"/usr/share/applications/*.desktop)
metainfo=("$INSTALL"/usr/share/metainfo/*.metainfo.xml)
if desktop-file-validate "${desktop[@]}"; then pass "desktop-file-validate"; else fail "desktop-file-validate"; fi
# --no-net: the check sends nothing beyond this machine.
if appstreamcli validate --no-net "${metainfo[@]}"; then pass "appstreamcli validate"; else fail "appstreamcli validate"; fi
id="$(basename "${metainfo[0]}" .metainfo.xml)"
[ "$(basename "${desktop[0]}")" = "$id.desktop" ] || fail "desktop entry is not named after the metainfo id $id"
grep -q "^Exec=trevasko$" "${desktop[0]}" || fail "desktop entry does not start /usr/bin/trevasko"

# The installed command line, from the throw-away root, on a data folder of its own.
export LD_LIBRARY_PATH="$INSTALL/usr/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/.local/share" QT_QPA_PLATFORM=offscreen LANG=C.UTF-8
unset LANGUAGE LC_ALL
unset TREVASKO_XLS_READER
mkdir -p "$HOME"
CLI="$INSTALL/usr/bin/trevasko-cli"
out="$("$CLI" --version)"
if [ "$out" = "trevasko-cli $VERSION" ]; then pass "--version: $out"; else fail "--version printed '$out', package is $VERSION"; fi

"$CLI" parse "$FIXTURES/gmaps/gosom_search_tbm-map_2024-12_coffee-athens.json" >"$WORK/parse.json"
if python3 - "$WORK/parse.json" <<'PY'; then pass "parse prints the fixture's records"; else fail "parse output"; fi
import json, sys
records = json.load(open(sys.argv[1]))
assert isinstance(records, list) and records, "no records"
assert all(isinstance(r.get("Company"), str) and r["Company"] for r in records), "a record without a company"
PY

# The .xls reader is found beside the real program, through the /usr/bin link: a workbook without the
# needed columns reaches the column check, which only the reader's output gets to.
set +e
"$CLI" --data-dir "$WORK/data" import "$FIXTURES/spreadsheets/readxl/mtcars.xls" >"$WORK/import.out" 2>&1
rc=$?
set -e
if [ "$rc" -ne 0 ] && grep -q "Company column" "$WORK/import.out"; then
  pass "installed .xls reader runs"
else
  fail "import of an .xls from the installed files (status $rc): $(cat "$WORK/import.out")"
fi
# Nothing written beside the installed files.
if [ -n "$(find "$INSTALL" -newer "$DEB" -type f)" ]; then fail "files written into the installed tree"; fi

if [ "$failures" -ne 0 ]; then
  echo "package checks: $failures failed"
  exit 1
fi
echo "package checks: all passed"
