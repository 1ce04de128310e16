#!/usr/bin/env bash
# Runs the libFuzzer targets of a fuzz build for a bounded time each and says how each went.
#   tests/fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
# Each target starts from a scratch corpus (BUILD_DIR/fuzz-corpus/TARGET: its seeds, its
# regressions, and what earlier runs found), so the committed seeds are never changed. A failing
# input is left in BUILD_DIR/findings/TARGET/; copy it to tests/fuzz/regressions/TARGET/ beside
# the fix and the ordinary suite replays it from then on. Exit status 1 when any target failed.
set -uo pipefail
cd "$(dirname "$0")/../.."
build=$1 seconds=$2
shift 2
src=tests/fuzz
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$build"/fuzz/fuzz_*; do [ -x "$t" ] && targets+=("${t##*/fuzz_}"); done
fi

# ASan keeps freed memory aside (256 MB by default) to catch late uses; that alone would pass the
# 256 MB limit below, which is meant for the target's own memory.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16}

failed=0
summary=()
for name in "${targets[@]}"; do
  bin=$build/fuzz/fuzz_$name
  [ -x "$bin" ] || { echo "no target $bin" >&2; exit 2; }
  corpus=$build/fuzz-corpus/$name findings=$build/findings/$name log=$build/fuzz-logs/$name.log
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  cp -n "$src/corpus/$name"/* "$corpus"/ 2>/dev/null
  [ -d "$src/regressions/$name" ] && cp -n "$src/regressions/$name"/* "$corpus"/ 2>/dev/null
  dict=()
  [ -f "$src/$name.dict" ] && dict=(-dict="$src/$name.dict")
  echo "== fuzz_$name: ${seconds}s"
  # -rss_limit_mb: memory growth past 256 MB is a finding; -timeout: so is one input over 1 s.
  "$bin" "$corpus" "${dict[@]}" -max_total_time="$seconds" -rss_limit_mb=256 -timeout=1 \
    -print_final_stats=1 -artifact_prefix="$findings/" >"$log" 2>&1
  status=$?
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' <<<"$last" | grep -o '[0-9]*')
  ft=$(grep -o 'ft: [0-9]*' <<<"$last" | grep -o '[0-9]*')
  if [ $status -eq 0 ]; then
    result=ok
  else
    result="FAILED (input in $findings/, log $log)"
    failed=1
    grep -E 'ERROR|SUMMARY|\*\*\* fuzz target|property failed|Test unit written' "$log" | head -8
  fi
  summary+=("$(printf '%-10s %10s execs  cov %6s  ft %6s  %s' "$name" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$result")")
done
echo "== fuzz summary (${seconds}s per target)"
printf '%s\n' "${summary[@]}"
exit $failed
