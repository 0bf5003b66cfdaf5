#!/bin/sh
# Runs one test program. GoogleTest removes TEST_PREMATURE_EXIT_FILE only when
# every test has run, so a program the door's Halt ended in the middle (exit
# code 0, tests left unrun) fails instead of passing.
marker=$(mktemp -u "${TMPDIR:-/tmp}/zg-premature.XXXXXX")
TEST_PREMATURE_EXIT_FILE=$marker "$@"
rc=$?
if [ -e "$marker" ]; then
  rm -f "$marker"
  echo "$1 ended before all its tests had run (exit code $rc)"
  exit 1
fi
exit $rc
