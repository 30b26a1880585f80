#!/usr/bin/env bash
# Fails when a tracked C++ source is not formatted as .clang-format describes, naming each one.
# The sources are checked in batches on every processor.
set -euo pipefail
cd "$(dirname "$0")/.."
count=$(git ls-files '*.h' '*.cpp' | wc -l)
# Each batch prints the sources of it that are not formatted.
mapfile -t unformatted < <(git ls-files -z '*.h' '*.cpp' |
  xargs -0 -n 16 -P "$(nproc 2>/dev/null || echo 2)" sh -c \
    'for f in "$@"; do clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || echo "$f"; done' check | sort)
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "not formatted (run: clang-format -i FILE):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "format: ${count} sources formatted"
