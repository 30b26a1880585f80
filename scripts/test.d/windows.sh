#!/usr/bin/env bash
# The Windows part of the test command: cross-builds the stand-in core, the module, the test suite
# and the inspector for 32-bit Windows with mingw-w64, checks the DLLs' export and import tables,
# and runs the tests and the inspector under wine. Any failure fails the test command.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build-win32
toolchain=cmake/mingw-w64-i686.cmake
jobs=$(nproc 2>/dev/null || echo 2)
started=$SECONDS

fail() { echo "windows: FAILED: $*" >&2; exit 1; }
scripts/install-deps.sh build windows i386

# The toolchain's flags only seed a new cache, so a build folder configured with another version
# of the toolchain file starts afresh; otherwise it is reconfigured in place and built incrementally.
stamp="$build/toolchain.sha256"
fresh=()
if [ ! -f "$build/CMakeCache.txt" ] || ! sha256sum --status -c "$stamp" 2>/dev/null; then
  fresh=(--fresh)
fi
scripts/configure.sh win32 "${fresh[@]}"  # CMakePresets.json: build-win32 with the toolchain file
sha256sum "$toolchain" >"$stamp"
cmake --build "$build" -j"$jobs"

objdump=i686-w64-mingw32-objdump
# The name in a DLL's export table, and its exports and imports, each sorted on one line.
table_name() { awk '/^Name[ \t]/ {print $NF; exit}' <<<"$1"; }
exports_of() {
  sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$1" | awk '/\[ *[0-9]+\]/ {print $NF}' | sort | tr '\n' ' '
}
imports_of() { awk '/DLL Name:/ {print tolower($NF)}' <<<"$1" | sort -u | tr '\n' ' ' | sed 's/ $//'; }

# The export table: named vq_fog_e6.dll, exactly the four C functions, undecorated.
dll="$build/module/vq_fog_e6.dll"
[ -f "$dll" ] || fail "no module DLL at $dll"
table=$("$objdump" -p "$dll")
name=$(table_name "$table")
[ "$name" = "vq_fog_e6.dll" ] || fail "export table is named '$name', not vq_fog_e6.dll"
exports=$(exports_of "$table")
[ "$exports" = "AboutString NumPlugs Plugin Version " ] || fail "exports are '$exports'"
echo "windows: $dll exports $exports(table name $name)"

# The module imports the host's core and otherwise only what every Windows process offers: the C++
# runtime is linked in, in the module as in the core.
system_dlls=" kernel32.dll msvcrt.dll opengl32.dll user32.dll gdi32.dll advapi32.dll ntdll.dll "
imports=$(imports_of "$table")
for imported in $imports; do
  [ "$imported" = "zarn_core.dll" ] && continue
  case "$system_dlls" in *" $imported "*) ;; *) fail "$dll imports $imported, neither the core nor a system DLL" ;; esac
done
case " $imports " in *" zarn_core.dll "*) ;; *) fail "$dll does not import zarn_core.dll" ;; esac
echo "windows: $dll imports $imports"

# The stand-in core: zarn_core.dll, importing only Windows' own DLLs.
core="$build/zarn_core.dll"
[ -f "$core" ] || fail "no stand-in core at $core"
core_table=$("$objdump" -p "$core")
core_name=$(table_name "$core_table")
[ "$core_name" = "zarn_core.dll" ] || fail "the core's export table is named '$core_name', not zarn_core.dll"
core_imports=$(imports_of "$core_table")
for imported in $core_imports; do
  case "$system_dlls" in *" $imported "*) ;; *) fail "$core imports $imported, not a system DLL" ;; esac
done
echo "windows: $core imports only $core_imports"

# A wine of its own in the build folder, without debug output or GUI dialogs, that finds the core
# beside the programs that import it as a host's folder holds its core.
export WINEPREFIX="$PWD/$build/wineprefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPATH="Z:$PWD/$build"
[ -f "$WINEPREFIX/system.reg" ] || timeout 600 wineboot -i </dev/null
trap 'wineserver -w || true' EXIT

ctest --test-dir "$build" --output-on-failure -j"$jobs"

# A host's view: the inspector loads the DLL with LoadLibrary and lists the three plug-in types.
inspector="$build/modinfo/vq_inspect.exe"
[ -f "$inspector" ] || fail "no inspector at $inspector"
listing=$(timeout 300 wine "$inspector" "$dll" </dev/null | tr -d '\r') || fail "$inspector failed"
for type_name in "VQ Volumetric Fog (4e)" "Volumetrics" "Surface"; do
  grep -qF "$type_name" <<<"$listing" || fail "the inspector's listing lacks \"$type_name\""
done
echo "windows: $inspector under wine lists the three plug-in types"

# An author's DLL built with the flags of the Windows SDK's vq_fog_sdk.pc, with the toolchain's
# -static and without: it links, and imports the core and Windows' own DLLs only.
sdk=$(mktemp -d)
cmake --install "$build" --prefix "$sdk/prefix" >/dev/null
for static in "" -static; do
  # shellcheck disable=SC2046
  PKG_CONFIG_PATH="$sdk/prefix/lib/pkgconfig" i686-w64-mingw32-g++-posix -std=c++17 -msse2 -mfpmath=sse -shared \
    examples/sdk/SAOcean.cpp examples/sdk/Exports.cpp -o "$sdk/ocean.dll" $static \
    $(PKG_CONFIG_PATH="$sdk/prefix/lib/pkgconfig" pkg-config --cflags --libs vq_fog_sdk) ||
    fail "a DLL built with vq_fog_sdk.pc's flags ${static:-without -static} does not link"
  ocean_imports=$(imports_of "$("$objdump" -p "$sdk/ocean.dll")")
  for imported in $ocean_imports; do
    [ "$imported" = "zarn_core.dll" ] && continue
    case "$system_dlls" in *" $imported "*) ;; *) fail "a DLL built with vq_fog_sdk.pc ${static:-without -static} imports $imported" ;; esac
  done
done
rm -rf "$sdk"
echo "windows: a DLL built with vq_fog_sdk.pc's flags, with -static and without, imports only $ocean_imports"

echo "windows: done in $((SECONDS - started)) s"
