#!/usr/bin/env bash
# The cost of antialiasing: the processor time of a render at 16 eye rays per pixel against one at
# 1, with the host parameter reads of each, on one thread; and, with --callgrind, the instructions
# per eye ray of a crop at both, counted by callgrind (repeatable whatever else the machine does),
# with the functions that take them.
#
#   bench/antialiasing-cost.sh [--build DIR] [--scene FILE] [--size WxH] [--runs N]
#                              [--callgrind] [--crop X0,Y0,X1,Y1] [--top N]
#
# Defaults: build/, examples/default.json at 960x540, 3 runs of each (medians, the two kinds
# alternated so that a change in the machine's load falls on both), crop 448,192,576,320 (four
# tiles across the fog's horizon), the top 12 functions. Run it under taskset to keep it to your
# cores; it starts one render at a time.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
scene=examples/default.json
size=960x540
runs=3
callgrind=0
crop=448,192,576,320
top=12
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --scene) scene=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --callgrind) callgrind=1; shift ;;
    --crop) crop=$2; shift 2 ;;
    --top) top=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
width=${size%x*}
height=${size#*x}
render="$build/refhost/vq_render"
module="$build/module/vq_fog_e6.so"
for f in "$render" "$module"; do
  [ -e "$f" ] || { echo "missing $f: build vq_render and vq_fog_e6 first" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One render's summary: "processor_seconds eye_rays evaluations".
summary() {
  local spp=$1; shift
  "$render" --module "$module" --scene "$scene" --width "$width" --height "$height" --threads 1 \
    --spp "$spp" --no-progress --output "$work/image.pfm" "$@" >"$work/summary.txt"
  local cpu rays evals
  cpu=$(sed -n 's/.*(processor time \([0-9.]*\) s).*/\1/p' "$work/summary.txt")
  rays=$(sed -n 's/^ *rays *\([0-9]*\) eye rays.*/\1/p' "$work/summary.txt")
  evals=$(sed -n 's/^ *evaluations *\([0-9]*\) host parameter reads.*/\1/p' "$work/summary.txt")
  echo "$cpu $rays $evals"
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

echo "scene $scene at ${width}x${height}, one thread, $runs runs of each"
: >"$work/1.txt"
: >"$work/16.txt"
for ((i = 1; i <= runs; ++i)); do
  for spp in 1 16; do
    read -r cpu rays evals < <(summary "$spp")
    echo "$cpu $rays $evals" >>"$work/$spp.txt"
    printf '  run %d  spp %2d  %8.3f s processor time\n' "$i" "$spp" "$cpu"
  done
done
for spp in 1 16; do
  cpu=$(cut -d' ' -f1 "$work/$spp.txt" | median)
  read -r _ rays evals <"$work/$spp.txt"
  pixels=$((width * height))
  printf 'spp %2d  %8.3f s (median)  %9d eye rays  %10d host parameter reads (%.2f per pixel)\n' \
    "$spp" "$cpu" "$rays" "$evals" "$(awk -v e="$evals" -v p="$pixels" 'BEGIN {print e / p}')"
  echo "$cpu" >"$work/median.$spp"
done
awk -v a="$(cat "$work/median.1")" -v b="$(cat "$work/median.16")" \
  'BEGIN {printf "processor time spp 16 / spp 1: %.2f\n", b / a}'
e1=$(cut -d' ' -f3 "$work/1.txt" | head -n1)
e16=$(cut -d' ' -f3 "$work/16.txt" | head -n1)
awk -v a="$e1" -v b="$e16" 'BEGIN {printf "host parameter reads spp 16 / spp 1: %.2f\n", b / a}'

[ "$callgrind" = 1 ] || exit 0
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
echo
echo "callgrind, crop $crop of ${width}x${height} (its whole tiles are traced), one thread"
for spp in 1 16; do
  out="$work/callgrind.$spp.out"
  valgrind --tool=callgrind --callgrind-out-file="$out" "$render" --module "$module" --scene "$scene" \
    --width "$width" --height "$height" --crop "$crop" --threads 1 --spp "$spp" --no-progress \
    --output "$work/crop.pfm" >"$work/cg.$spp.txt" 2>&1
  total=$(sed -n 's/^==[0-9]*== Collected : \([0-9]*\)/\1/p' "$work/cg.$spp.txt")
  rays=$(sed -n 's/^ *rays *\([0-9]*\) eye rays.*/\1/p' "$work/cg.$spp.txt")
  awk -v t="$total" -v r="$rays" -v s="$spp" \
    'BEGIN {printf "spp %2d  %.0f instructions, %.0f eye rays: %.0f instructions per eye ray\n", s, t, r, t / r}'
  callgrind_annotate "$out" 2>/dev/null | awk '/file:function/ {on = 1; next} on' | grep -E '^ *[0-9,]+ +\(' | head -n "$top" |
    sed 's/^/    /' | cut -c1-160 || true  # head ends the listing early
done
