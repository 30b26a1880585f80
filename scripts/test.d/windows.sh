#!/usr/bin/env bash
# The Windows part of the test command: cross-builds the module, the test suite and the inspector
# for 32-bit Windows with mingw-w64, checks the DLL's export and import tables, and runs the tests
# and the inspector under wine. Any failure fails the test command.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build-win32
jobs=$(nproc 2>/dev/null || echo 2)
started=$SECONDS

# --fresh: the toolchain's flags take effect in a build folder configured before they changed.
cmake --fresh -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$jobs"

fail() { echo "windows: FAILED: $*" >&2; exit 1; }

# The export table: named vq_fog_e6.dll, exactly the four C functions, undecorated.
dll="$build/module/vq_fog_e6.dll"
objdump=i686-w64-mingw32-objdump
table=$("$objdump" -p "$dll")
name=$(awk '/^Name[ \t]/ {print $NF; exit}' <<<"$table")
[ "$name" = "vq_fog_e6.dll" ] || fail "export table is named '$name', not vq_fog_e6.dll"
exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$table" | awk '/\[ *[0-9]+\]/ {print $NF}' | sort | tr '\n' ' ')
[ "$exports" = "AboutString NumPlugs Plugin Version " ] || fail "exports are '$exports'"
echo "windows: $dll exports $exports(table name $name)"

# The host's process offers nothing but Windows' own DLLs: the C++ runtime is linked in.
system_dlls=" kernel32.dll msvcrt.dll opengl32.dll user32.dll gdi32.dll advapi32.dll ntdll.dll "
imports=$(awk '/DLL Name:/ {print tolower($NF)}' <<<"$table" | sort -u | tr '\n' ' ' | sed 's/ $//')
for imported in $imports; do
  case "$system_dlls" in *" $imported "*) ;; *) fail "$dll imports $imported, not a system DLL" ;; esac
done
echo "windows: $dll imports only $imports"

# A wine of its own in the build folder, without debug output or GUI dialogs.
export WINEPREFIX="$PWD/$build/wineprefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -f "$WINEPREFIX/system.reg" ] || timeout 600 wineboot -i </dev/null
trap 'wineserver -w || true' EXIT

ctest --test-dir "$build" --output-on-failure -j"$jobs"

# A host's view: the inspector loads the DLL with LoadLibrary and lists the three plug-in types.
# The newest one, should a folder left from an earlier layout hold an old build.
inspector=$(find "$build" -name vq_inspect.exe -not -path "*/CMakeFiles/*" -printf '%T@ %p\n' | sort -rn |
  head -n 1 | cut -d' ' -f2-)
[ -n "$inspector" ] || fail "no inspector (vq_inspect.exe) built in $build"
listing=$(timeout 300 wine "$inspector" "$dll" </dev/null | tr -d '\r') || fail "$inspector failed"
for type_name in "VQ Volumetric Fog (4e)" "Volumetrics" "Surface"; do
  grep -qF "$type_name" <<<"$listing" || fail "the inspector's listing lacks \"$type_name\""
done
echo "windows: $inspector under wine lists the three plug-in types"

echo "windows: done in $((SECONDS - started)) s"
