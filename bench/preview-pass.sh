#!/usr/bin/env bash
# The live page's coarse pass against its full render, as the page renders them: for each scene a
# server (`vq_render --serve --port 0`) renders the opening image, coarse pass then full, and its
# /status gives each pass's render time; three servers per scene, medians. Prints both times and
# the coarse pass's share of the full render's.
#
#   bench/preview-pass.sh [--threads 8] [--cores 0-14] [--scenes "default valley hills orbit"]
#                         [--size WxH] [--build build]
set -euo pipefail
cd "$(dirname "$0")/.."
threads=8 cores="" scenes="default valley hills orbit" size=scene build=build
while [ $# -gt 0 ]; do
  case "$1" in
    --threads) threads=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --scenes) scenes=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
pin=()
[ -n "$cores" ] && pin=(taskset -c "$cores")
out=$(mktemp -d)
server=""
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$out"' EXIT
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# Starts a server, waits for its first full pass and prints "COARSE FULL" (seconds of each pass).
passTimes() {
  local scene=$1 sizeArgs=() port="" status="" tries
  [ "$size" != scene ] && sizeArgs=(--width "${size%x*}" --height "${size#*x}")
  "${pin[@]}" "$build/refhost/vq_render" --module "$build/module/vq_fog_e6.so" --scene "examples/$scene.json" \
    "${sizeArgs[@]}" --threads "$threads" --serve --port 0 >"$out/serve.txt" 2>&1 &
  server=$!
  for tries in $(seq 1 600); do
    port=$(sed -n 's|.*http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$out/serve.txt")
    [ -n "$port" ] && break
    sleep 0.1
  done
  for tries in $(seq 1 6000); do
    status=$(curl -s "http://127.0.0.1:$port/status" || true)
    python3 -c 'import json,sys; s=json.loads(sys.argv[1]); sys.exit(0 if s["full"]["serial"] >= 0 else 1)' "$status" \
      2>/dev/null && break
    sleep 0.1
  done
  kill "$server"
  wait "$server" 2>/dev/null || true
  server=""
  python3 -c 'import json,sys; s=json.loads(sys.argv[1]); print(s["coarse"]["render"], s["full"]["render"])' "$status"
}

printf '%-8s %10s %10s %8s\n' scene coarse full share
for scene in $scenes; do
  coarse=() full=()
  for round in 1 2 3; do
    read -r c f < <(passTimes "$scene")
    coarse+=("$c") full+=("$f")
  done
  c=$(printf '%s\n' "${coarse[@]}" | median) f=$(printf '%s\n' "${full[@]}" | median)
  printf '%-8s %9.3fs %9.3fs %7.1f%%\n' "$scene" "$c" "$f" "$(awk -v a="$c" -v b="$f" 'BEGIN {print 100 * a / b}')"
done
