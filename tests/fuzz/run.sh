#!/usr/bin/env bash
# Runs every fuzz harness of a build for a while on a copy of its seed corpus
# (the corpus in git is never changed) and fails on the first finding.
# Usage: tests/fuzz/run.sh BUILD_DIR SECONDS [HARNESS...]
# Inputs that break a harness are kept as BUILD_DIR/fuzz-findings/<harness>-*.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"
seconds="$2"
shift 2
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for c in "$here"/corpus/*/; do names+=("$(basename "$c")"); done
fi
findings="$build/fuzz-findings"
mkdir -p "$findings"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"
failed=0
for name in "${names[@]}"; do
  if [ ! -x "$build/fuzz/${name}_fuzz" ]; then
    echo "$name: no harness in $build/fuzz"
    failed=1
    continue
  fi
  work="$(mktemp -d)"
  cp "$here/corpus/$name"/* "$work"/
  log="$findings/$name.log"
  if "$build/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -max_len=4096 -print_final_stats=1 -artifact_prefix="$findings/$name-" "$work" >"$log" 2>&1; then
    # executions, coverage and time of the run, from libFuzzer's own figures
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    cov=$(grep -ao 'cov: [0-9]*' "$log" | tail -1)
    printf '%-14s ok   %8s runs  %-10s %ss  corpus %s\n' "$name" "$runs" "$cov" "$seconds" "$(ls "$work" | wc -l)"
  else
    echo "$name: FINDING (log: $log)"
    grep -aE 'ERROR|runtime error|fuzz property|SUMMARY|Test unit written' "$log" | head -20
    failed=1
  fi
  rm -rf "$work"
done
exit $failed
