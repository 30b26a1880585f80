#!/usr/bin/env bash
# The live page's coarse pass against its full render: each scene rendered as the page's two passes
# render it (the coarse pass: the image a quarter of the size each way, one eye ray per pixel, box
# filter; then the scene as it is), on the same threads, medians of three. Prints the times, their
# ratio, the evaluations per pixel of each pass and the share of the coarse pass's dearest tile.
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
render=("$build/refhost/vq_render" --module "$build/module/vq_fog_e6.so" --no-progress --threads "$threads")
pin=()
[ -n "$cores" ] && pin=(taskset -c "$cores")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
field() { sed -n "$1" "$2" | head -1; }

printf '%-8s %9s %9s %8s %8s %14s %14s\n' scene full coarse ratio tiles "evals/px full" "evals/px coarse"
for scene in $scenes; do
  if [ "$size" = scene ]; then
    read -r w h < <(python3 -c "import json,sys; c=json.load(open(sys.argv[1]))['camera']; print(c['width'], c['height'])" "examples/$scene.json")
  else
    w=${size%x*} h=${size#*x}
  fi
  cw=$(((w + 3) / 4)) ch=$(((h + 3) / 4))
  full=() coarse=()
  for round in 1 2 3; do
    "${pin[@]}" "${render[@]}" --scene "examples/$scene.json" --width "$w" --height "$h" --output "$out/full.pfm" >"$out/full.txt"
    "${pin[@]}" "${render[@]}" --scene "examples/$scene.json" --width "$cw" --height "$ch" --spp 1 --filter box \
      --output "$out/coarse.pfm" >"$out/coarse.txt"
    full+=("$(field 's/^  time *\([0-9.]*\) s.*/\1/p' "$out/full.txt")")
    coarse+=("$(field 's/^  time *\([0-9.]*\) s.*/\1/p' "$out/coarse.txt")")
  done
  f=$(printf '%s\n' "${full[@]}" | median) c=$(printf '%s\n' "${coarse[@]}" | median)
  printf '%-8s %8.3fs %8.3fs %7.1f%% %8s %14s %14s\n' "$scene" "$f" "$c" "$(awk -v a="$c" -v b="$f" 'BEGIN {print 100 * a / b}')" \
    "$(field 's/.* in \([0-9]*\) tiles*$/\1/p' "$out/coarse.txt")" \
    "$(field 's/^  evaluations .*, \([0-9.]*\) per pixel/\1/p' "$out/full.txt")" \
    "$(field 's/^  evaluations .*, \([0-9.]*\) per pixel/\1/p' "$out/coarse.txt")"
done
