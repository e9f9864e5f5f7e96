#!/usr/bin/env bash
# Formats every tracked C++ file with the project's .clang-format.
# usage: scripts/format.sh           rewrite the files in place
#        scripts/format.sh --check   change nothing; list the files that differ and exit 1 if any do
# Pinned to clang-format 14 (Debian 12): other versions lay out the same config differently.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

MODE=fix
case "${1:-}" in
  "") ;;
  --check) MODE=check ;;
  -h|--help) sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "format: unknown option '$1' (use --check or nothing)" >&2; exit 2 ;;
esac

CLANG_FORMAT=""
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null 2>&1; then
    CLANG_FORMAT="$candidate"
    break
  fi
done
if [ -z "$CLANG_FORMAT" ]; then
  echo "format: clang-format 14 not found; run scripts/install-deps.sh (Debian package clang-format)" >&2
  exit 2
fi
VERSION_LINE="$("$CLANG_FORMAT" --version)"
MAJOR="$(echo "$VERSION_LINE" | sed -n 's/.*version \([0-9][0-9]*\)\..*/\1/p')"
if [ "$MAJOR" != 14 ]; then
  echo "format: need clang-format 14, found '$VERSION_LINE' ($CLANG_FORMAT)." >&2
  echo "format: other versions format this tree differently; install Debian 12's clang-format-14." >&2
  exit 2
fi

FILES=()
while IFS= read -r -d '' f; do
  [ -f "$f" ] && FILES+=("$f")
done < <(git ls-files -z -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' \
                           'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h')
if [ "${#FILES[@]}" -eq 0 ]; then
  echo "format: no tracked C++ files found (is this a git checkout?)" >&2
  exit 2
fi

JOBS="${TREVASKO_JOBS:-$(nproc)}"
if [ "$MODE" = fix ]; then
  printf '%s\0' "${FILES[@]}" | xargs -0 -n 16 -P "$JOBS" "$CLANG_FORMAT" -i --style=file
  echo "format: formatted ${#FILES[@]} files with $CLANG_FORMAT"
  exit 0
fi

# Check: compare each file with what clang-format would make of it.
export CLANG_FORMAT
DIFFER="$(printf '%s\0' "${FILES[@]}" | xargs -0 -n 16 -P "$JOBS" sh -c '
  for f in "$@"; do
    "$CLANG_FORMAT" --style=file "$f" | cmp -s - "$f" || echo "$f"
  done' sh | sort)"
if [ -n "$DIFFER" ]; then
  count="$(echo "$DIFFER" | wc -l)"
  echo "$DIFFER"
  echo "format: $count of ${#FILES[@]} files differ from .clang-format; run scripts/format.sh" >&2
  exit 1
fi
echo "format: all ${#FILES[@]} files match .clang-format"
