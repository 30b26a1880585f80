#!/usr/bin/env bash
# Each fuzzer of fuzz/ for 30 s from its seed corpus, built in the sanitized build (build-asan,
# which the test command has built by now); any finding fails the test command. The ray and stream
# fuzzers, one process each, run side by side where there are two cores for them; the scene
# fuzzer, whose vq_render runs on two threads, runs after them.
set -euo pipefail
here=$(dirname "$0")
"$here/../install-deps.sh" build refhost tests asan
if [ "$(nproc 2>/dev/null || echo 1)" -ge 2 ]; then
  status=0
  VQ_FUZZ_PARALLEL=1 bash "$here/../../fuzz/run.sh" 30 rays streams || status=$?
  bash "$here/../../fuzz/run.sh" 30 scenes || status=$?
  exit "$status"
fi
exec bash "$here/../../fuzz/run.sh" 30
