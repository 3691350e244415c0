#!/usr/bin/env bash
# Checks the C++ files a change touches: clang-tidy with the project's checks
# (.clang-tidy), coroutines taking references (scripts/coro_refs.py) and, with
# --format, the changed lines against .clang-format. A report for the author,
# not a gate: it exits 1 when it has something to say.
#   scripts/tidy.sh [--format] [BASE]   BASE: where the change starts (default:
#                                       where the branch left main)
#   KESH_TIDY_BUILD=<dir>               a configured build folder (default:
#                                       build-dev, else build-asan, else build)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

format=""
if [ "${1:-}" = "--format" ]; then
  format=1
  shift
fi
base=${1:-$(git merge-base HEAD main)}

build=${KESH_TIDY_BUILD:-}
if [ -z "$build" ]; then
  for candidate in build-dev build-asan build; do
    [ -f "$candidate/compile_commands.json" ] && { build=$candidate; break; }
  done
fi
[ -n "$build" ] && [ -f "$build/compile_commands.json" ] || {
  echo "tidy.sh: no configured build folder with compile_commands.json; set KESH_TIDY_BUILD" >&2
  exit 2
}

mapfile -t files < <(git diff --name-only --diff-filter=ACMR "$base" -- '*.cpp' '*.h' | grep -v '^build')
if [ ${#files[@]} -eq 0 ]; then
  echo "tidy.sh: no C++ file changed since $base"
  exit 0
fi

# clang does not know GCC's -fcoroutines (C++20 turns coroutines on anyway).
db=$(mktemp -d)
trap 'rm -rf "$db"' EXIT
python3 - "$build/compile_commands.json" "$db/compile_commands.json" <<'PY'
import json, sys
entries = json.load(open(sys.argv[1]))
for e in entries:
    e["command"] = e["command"].replace(" -fcoroutines", "")
json.dump(entries, open(sys.argv[2], "w"))
PY

status=0
sources=()
for f in "${files[@]}"; do
  [[ $f == *.cpp ]] && sources+=("$f")
done
if [ ${#sources[@]} -gt 0 ]; then
  clang-tidy -p "$db" --quiet "${sources[@]}" 2>/dev/null | grep -E -A3 '(warning|error):' && status=1
fi
python3 scripts/coro_refs.py "${files[@]}" || status=1
if [ -n "$format" ]; then
  out=$(git clang-format --diff --quiet "$base" -- "${files[@]}" 2>/dev/null)
  if [ -n "$out" ] && [ "$out" != "no modified files to format" ]; then
    echo "$out"
    status=1
  fi
fi
exit $status
