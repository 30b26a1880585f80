#!/usr/bin/env bash
# Each fuzzer of fuzz/ for 30 s from its seed corpus; any finding fails the test command.
set -euo pipefail
"$(dirname "$0")/../install-deps.sh" build refhost tests clang
exec bash "$(dirname "$0")/../../fuzz/run.sh" 30
