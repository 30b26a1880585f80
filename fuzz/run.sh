#!/usr/bin/env bash
# Builds the fuzzers in the sanitized build, build-asan (clang, libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer; the test command has built them there already), and runs each for a
# fixed time from its seed corpus.
#
#   fuzz/run.sh [SECONDS [NAME...]]     NAME: rays, streams, scenes (default: all three)
#
# VQ_FUZZ_PARALLEL=1 runs the fuzzers at once instead of one after the other; VQ_FUZZ_FORK=N runs
# each in N processes (libFuzzer's -fork; the first finding ends it, unless VQ_FUZZ_KEEP_GOING=1,
# with which a forked run goes on for the whole time and keeps every finding). Each run's output
# is in build-asan/runs/NAME.log, the inputs it found in build-asan/runs/NAME/ (seeds stay as
# committed), and an input that made a finding in build-asan/findings/. Exit status 1 when any
# fuzzer made a finding.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
shift || true
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(rays streams scenes)
build=${VQ_FUZZ_BUILD:-$root/build-asan}
jobs=$(nproc 2>/dev/null || echo 2)
# Reports name their functions through clang's symbolizer (scripts/deps/asan.txt).
symbolizer=$(command -v llvm-symbolizer-14 || true)
[ -n "${ASAN_SYMBOLIZER_PATH:-}" ] || [ -z "$symbolizer" ] || export ASAN_SYMBOLIZER_PATH="$symbolizer"

targets=()
for name in "${names[@]}"; do targets+=("fuzz_$name"); done
# The configuration of CMakePresets.json's "asan", in the folder chosen here.
"$root/scripts/configure.sh" asan -B "$build" >/dev/null
cmake --build "$build" -j"$jobs" --target "${targets[@]}" >/dev/null

# Per fuzzer: the largest input, and libFuzzer's time limit per input (the scene fuzzer's own
# limit on vq_render is below it).
options() {
  case "$1" in
    rays) echo "-max_len=4096 -timeout=30" ;;
    streams) echo "-max_len=8192 -timeout=30" ;;
    scenes) echo "-max_len=16384 -timeout=120" ;;
  esac
}

run_one() {
  local name=$1
  local corpus="$build/runs/$name" log="$build/runs/$name.log"
  mkdir -p "$corpus" "$build/findings"
  touch "$build/runs/$name.started"
  # shellcheck disable=SC2046
  local fork=()
  [ "${VQ_FUZZ_FORK:-1}" -gt 1 ] && fork=(-fork="$VQ_FUZZ_FORK")
  [ "${VQ_FUZZ_KEEP_GOING:-0}" = 1 ] && fork+=(-ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  (cd "$build/runs" && "$build/fuzz/fuzz_$name" $(options "$name") "${fork[@]}" -max_total_time="$seconds" \
     -rss_limit_mb=2048 -malloc_limit_mb=2048 -print_final_stats=1 \
     -artifact_prefix="$build/findings/$name-" "$corpus" "$root/fuzz/$name/corpus") >"$log" 2>&1
}

report() {
  local name=$1 status=$2 log="$build/runs/$1.log"
  local runs
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' | tail -1 || true)
  # Forked runs report their executions in the status lines ("#123456: cov: ...").
  [ -n "$runs" ] || runs=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#' || true)
  local kept
  kept=$(find "$build/findings" -name "$name-*" -newer "$build/runs/$name.started" 2>/dev/null | wc -l)
  [ "$kept" -eq 0 ] || status=${status/#0/1}
  if [ "$status" -eq 0 ]; then
    echo "fuzz $name: $runs executions in ${seconds} s, no finding"
  else
    echo "fuzz $name: FINDING after $runs executions (status $status, $kept inputs kept in $build/findings); the log is $log:"
    grep -E '==== .* finding|ERROR: (AddressSanitizer|libFuzzer|LeakSanitizer)|runtime error|SUMMARY|Test unit written' "$log" | head -20 || true
  fi
}

failed=0
if [ "${VQ_FUZZ_PARALLEL:-0}" = 1 ]; then
  declare -A pids
  for name in "${names[@]}"; do run_one "$name" & pids[$name]=$!; done
  for name in "${names[@]}"; do
    status=0; wait "${pids[$name]}" || status=$?
    report "$name" "$status"; [ "$status" -eq 0 ] || failed=1
  done
else
  for name in "${names[@]}"; do
    status=0; run_one "$name" || status=$?
    report "$name" "$status"; [ "$status" -eq 0 ] || failed=1
  done
fi
exit "$failed"
