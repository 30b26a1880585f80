#!/usr/bin/env bash
# Fails when a tracked C++ source is not formatted as .clang-format describes, naming each one.
# The sources are checked in batches on every processor.
set -euo pipefail
cd "$(dirname "$0")/.."
count=$(git ls-files '*.h' '*.cpp' | wc -l)
# Each batch is one clang-format (one per source took eight times as long, most of it starting them)
# and prints the sources of it that are not formatted: those its complaints name, or, when it fails
# without naming one (a source it cannot read), every source of the batch.
batch='report=$(clang-format --dry-run --Werror --ferror-limit=1 "$@" 2>&1 >/dev/null) && exit 0
named=$(printf "%s\n" "$report" | sed -n "s/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p")
if [ -n "$named" ]; then printf "%s\n" "$named"; else printf "%s\n" "$@"; fi'
mapfile -t unformatted < <(git ls-files -z '*.h' '*.cpp' |
  xargs -0 -n 48 -P "$(nproc 2>/dev/null || echo 2)" sh -c "$batch" check | sort -u)
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "not formatted (run: clang-format -i FILE):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "format: ${count} sources formatted"
