#!/usr/bin/env bash
# The main job: installs what it needs, builds, lists the module's plug-in types and renders the
# default scene to out/default.png, printing the render's summary. Extra arguments go to vq_render
# (see build/refhost/vq_render --help).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build refhost
jobs=$(nproc 2>/dev/null || echo 2)
# Without the tests and the benchmarks, whose libraries the main job does not install
# (scripts/test.sh configures them back).
scripts/configure.sh default -DVQ_BUILD_TESTS=OFF -DVQ_BUILD_BENCHMARKS=OFF
cmake --build build -j"$jobs" --target vq_fog_e6 vq_inspect vq_render
mkdir -p out
build/modinfo/vq_inspect build/module/vq_fog_e6.so
build/refhost/vq_render --module build/module/vq_fog_e6.so --scene examples/default.json --output out/default.png "$@"
