#!/usr/bin/env bash
# The SDK as an outside author meets it: installs the SDK from build/ to a temporary prefix, checks
# what it holds, builds the installed example template against it (find_package), runs its tests
# and installs it, compiles a small program with the flags of vq_fog_sdk.pc, loads the example
# module in the installed inspector and validator, renders the example scene with the installed
# reference host, and builds the validator's faulty test layers against the SDK alone, each of
# which the installed validator must fail on its checks.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build"
jobs=$(nproc 2>/dev/null || echo 2)
fail() { echo "sdk: FAILED: $*" >&2; exit 1; }
"$root/scripts/install-deps.sh" build refhost tests

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --build "$build" -j"$jobs" --target zarn_core vq_fog_e6 vq_inspect vq_validate vq_render >/dev/null
cmake --install "$build" --prefix "$prefix" >/dev/null
echo "sdk: installed to a temporary prefix: $(find "$prefix" -type f | wc -l) files, $(du -sk "$prefix" | cut -f1) kB"
for file in bin/vq_validate bin/vq_inspect bin/vq_render include/vq_fog_sdk/root/SubAtmos.h lib/libzarn_core.so.3 \
  lib/cmake/vq_fog_sdk/mingw-w64-i686.cmake share/doc/vq_fog_sdk/docs/sdk.md share/vq_fog_sdk/example/CMakeLists.txt; do
  [ -e "$prefix/$file" ] || fail "the SDK lacks $file"
done
soname=$(readelf -d "$prefix/lib/libzarn_core.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libzarn_core.so.3" ] || fail "the core's soname is '$soname', not libzarn_core.so.3"
grep -q "RayQuery is valid during RayBegin only\|valid during RayBegin only" "$prefix/include/vq_fog_sdk/root/SubAtmos.h" ||
  fail "the installed SubAtmos.h does not carry the contract"
echo "sdk: programs, headers with the contract, core ($soname), package, toolchain file, docs and example template"
validator="$prefix/bin/vq_validate"

# The example sees nothing of this tree but what the SDK installed: it is built from the template.
cp -r "$prefix/share/vq_fog_sdk/example" "$work/source"
example="$work/example"
started=$SECONDS
cmake -S "$work/source" -B "$example" -DCMAKE_PREFIX_PATH="$prefix" -DOCEAN_BUILD_TESTS=ON \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$example" -j"$jobs" >/dev/null || fail "the example module does not build against the SDK"
echo "sdk: example module built against the SDK in $((SECONDS - started)) s"
ctest --test-dir "$example" --output-on-failure >/dev/null || {
  ctest --test-dir "$example" --output-on-failure
  fail "the example's tests"
}
echo "sdk: example tests pass"
cmake --install "$example" --prefix "$work/installed" >/dev/null
[ -f "$work/installed/lib/vq_fog/modules/vq_ocean.so" ] || fail "the example's install rules put no module in lib/vq_fog/modules"
echo "sdk: the example installs its module to lib/vq_fog/modules"

# pkg-config: the flags alone build a program that includes the contract and runs the core.
cat >"$work/probe.cpp" <<'PROBE'
#include <cstdio>
#include "host/Core.h"
#include "root/SubAtmos.h"
int main() {
    static_assert(SubAtmos::kObjectType == 9999999, "the sub-atmosphere object type");
    std::printf("%.0f\n", globalCore->PlanetRadius());
    return 0;
}
PROBE
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
pkg-config --exists vq_fog_sdk || fail "pkg-config does not find vq_fog_sdk"
# shellcheck disable=SC2046
c++ -std=c++17 -Wall -Wextra -Werror "$work/probe.cpp" -o "$work/probe" $(pkg-config --cflags --libs vq_fog_sdk) \
  -Wl,-rpath,"$(pkg-config --variable=libdir vq_fog_sdk)" || fail "a program built with pkg-config's flags"
[ "$("$work/probe")" = "6371000" ] || fail "the program built with pkg-config's flags does not run the core"
echo "sdk: vq_fog_sdk.pc $(pkg-config --modversion vq_fog_sdk): a program built with its flags runs"

module="$example/vq_ocean.so"
listing=$("$prefix/bin/vq_inspect" "$module") || fail "the inspector does not load $module"
grep -q 'object type name: "Example Ocean"' <<<"$listing" || fail "the inspector does not list the example's plug-in"
echo "sdk: the inspector lists \"Example Ocean\" from the example module"

# The example's scene: its ocean plugged into our root beside a "Surface", each module loaded by
# the reference host through its exports. Sunk out of sight, the ocean must change the picture:
# the root does take it as a sub-atmosphere.
render() {
  (cd "$work" && "$prefix/bin/vq_render" --module "$build/module/vq_fog_e6.so" --module "$module" \
    --scene "$root/examples/sdk/ocean.json" --width 96 --height 54 --threads 2 --no-progress "$@" >render.log 2>&1) || {
    cat "$work/render.log"
    fail "examples/sdk/ocean.json does not render"
  }
  if grep -q "not finite" "$work/render.log"; then cat "$work/render.log"; fail "examples/sdk/ocean.json: pixels not finite"; fi
}
render --output ocean.png
render --output sunk.png --set 1:Altitude=-100000
[ -s "$work/ocean.png" ] || fail "examples/sdk/ocean.json rendered no image"
! cmp -s "$work/ocean.png" "$work/sunk.png" || fail "the example's ocean changes nothing in examples/sdk/ocean.json"
echo "sdk: examples/sdk/ocean.json renders with both modules (96 x 54), the ocean in it"

# The contract validator runs the example's sub-atmosphere as the root would, alone and, with our
# module beside it, plugged into our root next to a "Surface".
(cd "$work" && "$validator" --rays 16 "$module" "$build/module/vq_fog_e6.so" >validate.txt) || {
  grep -v '^pass' "$work/validate.txt"
  fail "vq_validate finds the example module at fault"
}
echo "sdk: vq_validate passes the example module, and our root with its ocean: $(grep -c '^pass' "$work/validate.txt") checks"

# The validator's test layers as an outside author writes them: FaultyLayer.cpp built against the
# installed SDK alone. The sound one passes every check; each other fails the first check named.
cp -r "$root/tests/validate" "$work/faults-source"
faults="$work/faults"
cmake -S "$work/faults-source/sdk" -B "$faults" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$faults" -j"$jobs" >/dev/null || fail "the validator's test layers do not build against the SDK"
expected="none: stale_read:stale-references unended_light:light-rays backwards:event-order hang:zero-length-rays
  leak:ray-allocations crash:rays-from-inside keeps_query:ray-query grazing_nan:surface-fields name:identity
  grows:call-cost publish:threads cursor:light-cursor update_leak:lifecycle frame_hang:zero-length-rays"
for pair in $expected; do
  fault=${pair%%:*} check=${pair#*:}
  status=0
  "$validator" --rays 16 --timeout 4 "$faults/vq_faulty_$fault.so" >"$work/fault-$fault.txt" 2>&1 || status=$?
  if [ -z "$check" ]; then
    [ "$status" -eq 0 ] || { cat "$work/fault-$fault.txt"; fail "the sound test layer fails"; }
  else
    if [ "$status" -ne 1 ] || ! grep -q "^fail  .*  $check  " "$work/fault-$fault.txt"; then
      cat "$work/fault-$fault.txt"
      fail "vq_faulty_$fault.so does not fail $check"
    fi
  fi
done
echo "sdk: the installed validator passes the sound test layer built against the SDK and fails each of $(($(wc -w <<<"$expected") - 1)) faulty ones on its check"
