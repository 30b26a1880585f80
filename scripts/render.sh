#!/usr/bin/env bash
# The main job: installs what it needs, builds, lists the module's plug-in types and renders the
# default scene to out/default.png (once the reference host is part of the build).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
has_renderer() { cmake --build build --target help | grep -qw vq_render; }
targets=(vq_fog_e6 vq_inspect)
has_renderer && targets+=(vq_render)
cmake --build build -j"$jobs" --target "${targets[@]}"
mkdir -p out
build/inspector/vq_inspect build/module/vq_fog_e6.so
if has_renderer; then
  build/refhost/vq_render --module build/module/vq_fog_e6.so --scene examples/default.json --output out/default.png "$@"
else
  echo "render.sh: the reference renderer (vq_render) is not part of this build yet; nothing rendered" >&2
fi
