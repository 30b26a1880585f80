#!/bin/sh
# Rewrites the generated reference of docs/parameters.md from the built module and the
# description table (paramdocs/ParameterDescriptions.cpp). BUILD (default build/) holds the build.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
cmake --build "$build" --target vq_inspect vq_fog_e6
cmake -DINSPECT="$build/modinfo/vq_inspect" -DMODULE="$build/module/vq_fog_e6.so" -DDOC="$root/docs/parameters.md" \
      -DUPDATE=ON -P "$root/tests/modinfo/check_parameter_docs.cmake"
