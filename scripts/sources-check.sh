#!/usr/bin/env bash
# Every tracked source file is named in its folder's CMakeLists.txt, and every test program in tests/CMakeLists.txt:
# the lists are explicit, so a file left out would silently not be built.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
missing=0
check() { # folder, list file, find pattern
  local dir=$1 list=$2
  shift 2
  while IFS= read -r f; do
    rel=${f#"$dir"/}
    if ! grep -qxF "  $rel" "$list"; then
      echo "not listed in $list: $f"
      missing=1
    fi
  done < <(git ls-files "$@")
}
for d in src/core src/browser src/app; do
  check "$d" "$d/CMakeLists.txt" "$d/*.cpp" "$d/*.h" "$d/*.qrc"
done
check tests tests/CMakeLists.txt 'tests/support/*.cpp' 'tests/support/*.h' 'tests/**/tst_*.cpp'
exit "$missing"
