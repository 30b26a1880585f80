#!/usr/bin/env bash
# The test command: installs what it needs, checks the sources' format, builds everything and runs
# the whole suite, builds and runs it again with AddressSanitizer and UndefinedBehaviorSanitizer (in
# build-asan), then runs every script of scripts/test.d (README, "Commands").
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/check-format.sh
jobs=$(nproc 2>/dev/null || echo 2)
# The configurations are those of CMakePresets.json.
cmake --preset default
cmake --build --preset default -j"$jobs"
ctest --preset default -j"$jobs"

cmake --preset asan
cmake --build --preset asan -j"$jobs"
ctest --preset asan -j"$jobs"

for extra in scripts/test.d/*.sh; do
  [ -f "$extra" ] && bash "$extra"
done
exit 0
