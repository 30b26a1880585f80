#!/usr/bin/env bash
# Configures a preset of CMakePresets.json: cmake --preset PRESET [ARGUMENTS...]. A folder that
# another generator configured (the presets build with Ninja; folders made earlier with make's),
# which CMake will not switch in place, is configured afresh.
#   scripts/configure.sh PRESET [ARGUMENTS...]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:?usage: scripts/configure.sh PRESET [ARGUMENTS...]}
shift
status=0
output=$(cmake --preset "$preset" "$@" 2>&1) || status=$?
if [ "$status" -ne 0 ] && grep -q "Does not match the generator used previously" <<<"$output"; then
  echo "configure: the folder of preset $preset was made by another generator; configuring it afresh"
  exec cmake --preset "$preset" --fresh "$@"
fi
printf '%s\n' "$output"
exit "$status"
