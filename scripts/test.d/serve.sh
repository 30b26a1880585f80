#!/usr/bin/env bash
# The --serve page in a real browser: vq_render --serve on a free port with examples/default.json
# and the animated examples/flyby.json (copies, so that saving never touches the examples) at 96 x 54 pixels on two threads, driven by
# headless Chromium through Selenium (tests/serve/page_test.py). Uses the build in build/; the
# packages come from scripts/deps/browser.txt.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-deps.sh" browser
build="$root/build"
[ -x "$build/refhost/vq_render" ] || { echo "serve.sh: $build/refhost/vq_render is not built" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/examples/default.json" "$root/examples/flyby.json" "$work/"
# Chromium keeps its profile and caches under HOME; the test's own stay in the work folder.
HOME="$work" /usr/bin/python3 "$root/tests/serve/page_test.py" "$build" "$work/default.json" "$work/flyby.json" "$work" \
  ${VQ_SERVE_SCREENSHOT:+"$VQ_SERVE_SCREENSHOT"}
echo "serve.sh: the --serve page passed in headless Chromium"
