#!/usr/bin/env bash
# The test command: installs what it needs, checks the sources' format, builds everything and runs the whole suite, then
# builds and runs it again with AddressSanitizer and UndefinedBehaviorSanitizer (in build-asan).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/check-format.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVQ_SANITIZE=ON -DVQ_BUILD_BENCHMARKS=OFF
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan --output-on-failure -j"$jobs"

for extra in scripts/test.d/*.sh; do
  [ -f "$extra" ] && bash "$extra"
done
exit 0
