#!/usr/bin/env bash
# Static analysis: clang-tidy (Debian's clang-tidy 14) with the checks of .clang-tidy on every
# source of the project that build/ compiles, with that build's flags (build/compile_commands.json).
# Any finding fails the test command.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build"
jobs=$(nproc 2>/dev/null || echo 2)
started=$SECONDS
"$root/scripts/install-deps.sh" build refhost tests tidy

# The default build exports its compile commands; configure it if the test command has not.
[ -f "$build/compile_commands.json" ] || "$root/scripts/configure.sh" default >/dev/null

# The build's compile commands as the analysis reads them: without the precompiled headers (GCC's,
# which clang cannot read; each source is analysed with its own includes alone), and each source
# with one set of flags once (a source built with other definitions for another target is analysed
# again, for its code differs).
database="$build/tidy"
mkdir -p "$database"
python3 - "$build/compile_commands.json" "$database/compile_commands.json" <<'FILTER'
import json, re, sys
kept, seen = [], set()
for entry in json.load(open(sys.argv[1])):
    if "/cmake_pch.hxx" in entry["file"]:
        continue
    command = re.sub(r" -Winvalid-pch| -include \S+/cmake_pch\.hxx", "", entry["command"])
    flags = (entry["file"], re.sub(r" -o \S+", "", command))
    if flags not in seen:
        seen.add(flags)
        kept.append(dict(entry, command=command))
json.dump(kept, open(sys.argv[2], "w"), indent=1)
FILTER

# The project's own sources: everything in build/compile_commands.json but what the build generates
# (GoogleTest is compiled from Debian's sources only in the cross build).
folders="host|standin|module|common|fog|root|isosurface|loader|modinfo|validate|paramdocs|refhost|tests|bench|fuzz|examples"
escaped=$(sed 's/[.+*?^$(){}|[]/\\&/g' <<<"$root")  # the path as a regular expression
log="$build/tidy.log"
status=0
# Not the rooms' include probes: each is a source that must fail to compile.
run-clang-tidy-14 -clang-tidy-binary clang-tidy-14 -p "$database" -j "$jobs" -quiet \
  "^$escaped/(?!tests/rooms/ProbeInclude\.cpp)($folders)/" 2>&1 |
  sed 's/\x1b\[[0-9;]*m//g' >"$log" || status=$?
findings=$({ grep -E '(warning|error): .*\[[a-zA-Z0-9.,-]+\]$' "$log" || true; } | sort -u | wc -l)
checked=$(grep -c '^clang-tidy-14 ' "$log" || true)
if [ "$status" -ne 0 ] || [ "$findings" -gt 0 ]; then
  echo "tidy: FAILED: $findings findings (status $status); the log is $log:"
  grep -E -A3 '(warning|error): ' "$log" | head -80
  exit 1
fi
echo "tidy: $checked sources, no finding, in $((SECONDS - started)) s"
