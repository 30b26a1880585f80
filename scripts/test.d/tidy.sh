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
[ -f "$build/compile_commands.json" ] || cmake --preset default -S "$root" >/dev/null

# The project's own sources: everything in build/compile_commands.json but what the build generates
# (GoogleTest is compiled from Debian's sources only in the cross build).
folders="host|standin|module|common|fog|root|isosurface|loader|modinfo|validate|paramdocs|refhost|tests|bench|fuzz|examples"
escaped=$(sed 's/[.+*?^$(){}|[]/\\&/g' <<<"$root")  # the path as a regular expression
log="$build/tidy.log"
status=0
# Not the rooms' include probes: each is a source that must fail to compile.
run-clang-tidy-14 -clang-tidy-binary clang-tidy-14 -p "$build" -j "$jobs" -quiet \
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
