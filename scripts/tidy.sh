#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over the project's sources, in parallel, using the
# build's compile_commands.json, and prints the findings with a count per check.
# usage: scripts/tidy.sh [--strict] [REGEX...]
#   --strict  exit 1 when there is any finding (default: report only)
#   REGEX     only the sources whose path matches, e.g. scripts/tidy.sh src/core/webmine
# Environment: TREVASKO_BUILD_DIR (default build/), TREVASKO_JOBS (default all cores).
# Pinned to clang-tidy 14 (Debian 12), like the format check.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TREVASKO_BUILD_DIR:-$ROOT/build}"
JOBS="${TREVASKO_JOBS:-$(nproc)}"

STRICT=0
FILTERS=()
for arg in "$@"; do
  case "$arg" in
    --strict) STRICT=1 ;;
    -h|--help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "tidy: unknown option '$arg'" >&2; exit 2 ;;
    *) FILTERS+=("$arg") ;;
  esac
done

CLANG_TIDY=""
for candidate in clang-tidy-14 clang-tidy; do
  if command -v "$candidate" >/dev/null 2>&1; then
    CLANG_TIDY="$candidate"
    break
  fi
done
if [ -z "$CLANG_TIDY" ]; then
  echo "tidy: clang-tidy 14 not found; run scripts/install-deps.sh (Debian package clang-tidy-14)" >&2
  exit 2
fi
VERSION_LINE="$("$CLANG_TIDY" --version | grep -i version | head -1)"
MAJOR="$(echo "$VERSION_LINE" | sed -n 's/.*version \([0-9][0-9]*\)\..*/\1/p')"
if [ "$MAJOR" != 14 ]; then
  echo "tidy: need clang-tidy 14, found '$VERSION_LINE' ($CLANG_TIDY)." >&2
  exit 2
fi
RUNNER=""
for candidate in run-clang-tidy-14 run-clang-tidy; do
  if command -v "$candidate" >/dev/null 2>&1; then
    RUNNER="$candidate"
    break
  fi
done

# The sources include files that moc and rcc generate, so the build must exist, not only its
# configuration.
if [ ! -f "$BUILD/compile_commands.json" ]; then
  echo "tidy: no $BUILD/compile_commands.json; configuring and building first"
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$BUILD" -j "$JOBS"
fi

# The project's own translation units: not the generated ones in the build folder.
mapfile -t SOURCES < <(python3 - "$BUILD/compile_commands.json" "$ROOT" "$BUILD" "${FILTERS[@]}" <<'EOF'
import json, os, re, sys
db, root, build, filters = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
root = os.path.realpath(root) + os.sep
build = os.path.realpath(build) + os.sep
seen = set()
for entry in json.load(open(db)):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    rel = path[len(root):]
    if not path.startswith(root) or path.startswith(build) or path in seen:
        continue
    if rel.split(os.sep)[0] not in ("src", "tests", "bench", "fuzz"):
        continue
    if filters and not any(re.search(f, rel) for f in filters):
        continue
    seen.add(path)
    print(path)
EOF
)
if [ "${#SOURCES[@]}" -eq 0 ]; then
  echo "tidy: no sources matched" >&2
  exit 2
fi

ROOT_RE="$(printf '%s' "$ROOT" | sed 's/[][\.*^$+?(){}|/]/\\&/g')"
HEADER_FILTER="^$ROOT_RE/(src|tests|bench|fuzz)/"
# The build's flags are GCC's: clang must not stop at the ones it does not know, nor at -Werror.
EXTRA=(-extra-arg=-Wno-unknown-warning-option -extra-arg=-Wno-error)
LOG="$(mktemp)"
trap 'rm -f "$LOG"' EXIT

echo "tidy: ${#SOURCES[@]} files, $JOBS jobs, $CLANG_TIDY"
start=$(date +%s)
if [ -n "$RUNNER" ]; then
  # run-clang-tidy takes regexes; each path is matched exactly.
  PATTERNS=()
  for f in "${SOURCES[@]}"; do
    PATTERNS+=("^$(printf '%s' "$f" | sed 's/[][\.*^$+?(){}|/]/\\&/g')\$")
  done
  "$RUNNER" -clang-tidy-binary "$(command -v "$CLANG_TIDY")" -p "$BUILD" -j "$JOBS" -quiet \
    -header-filter "$HEADER_FILTER" "${EXTRA[@]}" "${PATTERNS[@]}" >"$LOG" 2>&1 || true
else
  printf '%s\0' "${SOURCES[@]}" | xargs -0 -n 1 -P "$JOBS" "$CLANG_TIDY" -p "$BUILD" --quiet \
    --header-filter="$HEADER_FILTER" "${EXTRA[@]/-extra-arg=/--extra-arg=}" >"$LOG" 2>&1 || true
fi
elapsed=$(( $(date +%s) - start ))

# A header's finding comes once per file that includes it: each is printed once.
python3 - "$LOG" "$ROOT" <<'EOF'
import collections, re, sys
log, root = sys.argv[1], sys.argv[2].rstrip("/") + "/"
finding = re.compile(r"^(/[^:]+):(\d+):(\d+): (warning|error): (.*?)(?: \[([\w\-.,]+)\])?$")
seen, per_check, blocks, current = set(), collections.Counter(), [], None
ansi = re.compile(r"\x1b\[[0-9;]*m")
for line in open(log, errors="replace"):
    line = ansi.sub("", line.rstrip("\n"))
    if re.match(r"^\S*clang-tidy\S* ", line):
        continue
    m = finding.match(line)
    if m:
        path, row, col, kind, text, check = m.groups()
        check = check or ("compile-error" if kind == "error" else "clang-diagnostic")
        key = (path, row, col, check)
        if key in seen:
            current = None
            continue
        seen.add(key)
        per_check[check] += 1
        current = [line.replace(root, "")]
        blocks.append(current)
    elif current is not None and not line.startswith(("clang-tidy", "Running", "Suppressed", "Use -header-filter",
                                                       "Enabled checks", "Error while processing")) \
            and re.match(r"^\d+ warnings? (and \d+ errors? )?generated\.?$", line) is None:
        if re.match(r"^/[^:]+:\d+:\d+: note:", line):
            line = line.replace(root, "")
        current.append(line)
for block in blocks:
    print("\n".join(block))
print()
for check, n in sorted(per_check.items(), key=lambda kv: (-kv[1], kv[0])):
    print(f"{n:6d}  {check}")
print(f"tidy: {sum(per_check.values())} findings")
open(log + ".count", "w").write(str(sum(per_check.values())))
EOF
count="$(cat "$LOG.count")"
rm -f "$LOG.count"
echo "tidy: ${elapsed}s"
if [ "$STRICT" = 1 ] && [ "$count" != 0 ]; then
  exit 1
fi
exit 0
