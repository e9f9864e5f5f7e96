#!/usr/bin/env bash
# Seeds a fuzz corpus: the target's own seeds in fuzz/seeds/TARGET, plus the test fixtures that
# its FIXTURES file lists (globs under tests/fixtures, one a line), so fixtures are not kept twice.
# A line "GLOB base-line" puts the site's address (sites/HOST/...) as a first line before the page,
# for targets that read a base address first.
# usage: scripts/seed-corpus.sh TARGET CORPUS_DIR
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TARGET="${1:?fuzz target name}"
CORPUS="${2:?corpus folder}"
SEEDS="$ROOT/fuzz/seeds/$TARGET"
mkdir -p "$CORPUS"
[ -d "$SEEDS" ] || exit 0
find "$SEEDS" -maxdepth 1 -type f ! -name '*.md' ! -name NOTICE ! -name FIXTURES -exec cp -n {} "$CORPUS"/ \;
[ -f "$SEEDS/FIXTURES" ] || exit 0
cd "$ROOT/tests/fixtures"
while read -r pattern mode; do
  [ -z "$pattern" ] && continue
  for f in $pattern; do
    [ -f "$f" ] || continue
    # Named after its path: many fixture sites have an index.html.
    out="$CORPUS/fixture_$(echo "$f" | tr '/' '_')"
    [ -e "$out" ] && continue
    if [ "$mode" = base-line ]; then
      host="$(echo "$f" | cut -d/ -f2)"
      { echo "http://$host/"; cat "$f"; } >"$out"
    else
      cp "$f" "$out"
    fi
  done
done <"$SEEDS/FIXTURES"
