#!/usr/bin/env bash
# Starts a local ZIPGLASS session in this terminal on the demo archives.
#
#   demo/run.sh [ARCHIVE]     ARCHIVE: DEMO.ZIP (default), INNER.ARJ, OLDIES.ARC
#
# The archives are made on first run with zip, arj and arc from the texts in
# demo/content. Everything the door writes (the unpacked files, the usage
# log) stays in demo/scratch, which git ignores; remove it to start afresh.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${ZIPGLASS_BUILD:-$here/../build}"
door="$build/zipglass"
scratch="$here/scratch"
if [ ! -x "$door" ] || [ ! -x "$build/archivers/Pkunzip.exe" ]; then
  echo "The door is not built yet: run scripts/demo.sh" >&2
  exit 1
fi
for tool in zip arj arc; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/deps.sh" >&2; exit 1; }
done

mkdir -p "$scratch/node1" "$scratch/work"
if [ ! -f "$scratch/files/DEMO.ZIP" ]; then
  stage="$(mktemp -d "$scratch/make.XXXXXX")"
  trap 'rm -rf "$stage"' EXIT
  # DOS text files: every line ends in CR LF.
  for part in top inner oldies; do
    mkdir -p "$stage/$part"
    for f in "$here/content/$part"/*; do
      sed 's/\r$//; s/$/\r/' "$f" >"$stage/$part/$(basename "$f")"
      touch -r "$f" "$stage/$part/$(basename "$f")"
    done
  done
  mkdir -p "$stage/files"
  (cd "$stage/inner" && arj a -y -e "$stage/files/INNER.ARJ" -- *.TXT >/dev/null)
  (cd "$stage/oldies" && arc a "$stage/files/OLDIES.ARC" *.TXT >/dev/null)
  (cd "$stage" && zip -j -q files/DEMO.ZIP top/* files/INNER.ARJ files/OLDIES.ARC)
  rm -rf "$scratch/files"
  mv "$stage/files" "$scratch/files"
  rm -rf "$stage"
  trap - EXIT
fi

archive="${1:-DEMO.ZIP}"
if [ ! -f "$scratch/files/$archive" ]; then
  echo "No demo archive $archive; there are: $(cd "$scratch/files" && echo *)" >&2
  exit 1
fi
echo "ZIPGLASS demo: press Enter at the name prompt to log on as the sysop."
sleep 1
cd "$scratch"
# The configuration names the archivers on drive D:, the build directory.
export ZIPGLASS_DRIVE_D="$(cd "$build" && pwd)"
exec "$door" /L '/T..\zipglass.ctl' "/Ffiles\\$archive" /Dnode1
