#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy: bugprone checks fail, long functions are
# reported) on the C++ files a change touches: those changed since BASE
# (default: where this branch left main, or the last commit on main itself)
# and those changed and not yet committed. A touched header brings the .cpp
# of the same name. --all checks every file. Needs build/compile_commands.json
# (any configure of build/ writes it).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZG_TIDY_BUILD:-build}
if [[ ! -f $build/compile_commands.json ]]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
tidy=$(command -v clang-tidy || command -v clang-tidy-14 || true)
if [[ -z $tidy ]]; then
  echo "tidy: clang-tidy not found" >&2
  exit 1
fi

files=()
if [[ ${1:-} == --all ]]; then
  mapfile -t files < <(git ls-files 'src/*.cpp' 'tools/*.cpp' 'tests/*.cpp' 'bench/*.cpp')
else
  base=${1:-}
  if [[ -z $base ]]; then
    if git rev-parse -q --verify main >/dev/null && [[ $(git rev-parse HEAD) != $(git rev-parse main) ]]; then
      base=$(git merge-base HEAD main)
    elif git rev-parse -q --verify HEAD~1 >/dev/null; then
      base=HEAD~1
    else
      base=HEAD
    fi
  fi
  declare -A seen=()
  while read -r f; do
    [[ $f == *.h ]] && f=${f%.h}.cpp
    [[ $f == *.cpp && -f $f && -z ${seen[$f]:-} ]] || continue
    seen[$f]=1
    files+=("$f")
  done < <({ git diff --name-only "$base" -- src tools tests bench; git ls-files --others --exclude-standard src tools tests bench; } | sort -u)
fi
if ((${#files[@]} == 0)); then
  echo "tidy: no C++ file touched"
  exit 0
fi
# Files the build does not compile (a fuzz harness without its build) are
# left out: clang-tidy would guess their flags.
checked=()
for f in "${files[@]}"; do
  if grep -q "\"file\": \"$PWD/$f\"" "$build/compile_commands.json"; then checked+=("$f"); fi
done
if ((${#checked[@]} == 0)); then
  echo "tidy: none of the touched files is in the build"
  exit 0
fi
echo "tidy: ${#checked[@]} file(s)"
# clang-tidy counts the warnings it hid in system headers; only its
# findings are shown.
set +e
printf '%s\n' "${checked[@]}" | xargs -P "$(nproc)" -n 4 "$tidy" -p "$build" --quiet 2>&1 |
  grep -v '^[0-9]* warnings\? \(and [0-9]* errors\? \)\?generated\.$'
status=${PIPESTATUS[1]}
exit $((status != 0))
