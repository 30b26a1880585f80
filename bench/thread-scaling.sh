#!/usr/bin/env bash
# The speed-up of the reference host on more threads, as a table: every scene at its own size and
# at the sizes given, on each thread count, with `vq_render --compare-threads` (one thread and N
# threads by turns, three renders each, medians). Each row gives the speed-up, the processor time
# of the N-thread renders against the one-thread renders (medians), and the share of the frame's
# tile time that its dearest tile took: a tile is traced by one thread, so 100 / share bounds the
# speed-up on any number of threads.
#
#   bench/thread-scaling.sh [--threads "2 4 8"] [--cores 0-14] [--sizes "scene 960x540"]
#                           [--scenes "default valley hills orbit"] [--build build] [--machine]
#
# --cores pins every render (taskset); --machine adds, for each thread count N, N one-thread renders
# of the scene run at once on N of the cores, against one alone: how much of a core the machine
# gives each of N busy threads, whatever the renderer does.
set -euo pipefail
cd "$(dirname "$0")/.."
threads="2 4 8" cores="" sizes="scene 960x540" scenes="default valley hills orbit" build=build machine=0
while [ $# -gt 0 ]; do
  case "$1" in
    --threads) threads=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    --scenes) scenes=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --machine) machine=1; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
render=("$build/refhost/vq_render" --module "$build/module/vq_fog_e6.so" --no-progress)
pin=()
[ -n "$cores" ] && pin=(taskset -c "$cores")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The cores of the --cores list, one a line.
coreList() {
  local list=${cores:-0-$(($(nproc) - 1))} part
  for part in ${list//,/ }; do
    if [[ $part == *-* ]]; then seq "${part%-*}" "${part#*-}"; else echo "$part"; fi
  done
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

printf '%-8s %-9s %7s %9s %10s %11s %9s\n' scene size threads speed-up "0.8 x N" "processor" "dearest"
for scene in $scenes; do
  for size in $sizes; do
    sizeArgs=()
    [ "$size" != scene ] && sizeArgs=(--width "${size%x*}" --height "${size#*x}")
    for n in $threads; do
      log="$out/$scene-$size-$n.txt"
      "${pin[@]}" "${render[@]}" --scene "examples/$scene.json" "${sizeArgs[@]}" --threads "$n" \
        --compare-threads --output "$out/image.pfm" >"$log"
      speedup=$(sed -n 's/^speed-up *\([0-9.]*\) x.*/\1/p' "$log")
      one=$(sed -n 's/^  1 thread  *//p' "$log" | grep -o 'processor [0-9.]*' | awk '{print $2}' | median)
      many=$(sed -n "s/^  $n threads  *//p" "$log" | grep -o 'processor [0-9.]*' | awk '{print $2}' | median)
      dearest=$(sed -n 's/.* \([0-9.]*\) % of them$/\1/p' "$log")
      met=$(awk -v s="$speedup" -v n="$n" 'BEGIN {print (s >= 0.8 * n) ? "met" : "not met"}')
      printf '%-8s %-9s %7s %9s %10s %10.2fx %8.1f%%\n' "$scene" "$size" "$n" "$speedup" "$met" \
        "$(awk -v a="$many" -v b="$one" 'BEGIN {print (b > 0) ? a / b : 0}')" "${dearest:-0}"
    done
  done
done

[ "$machine" = 1 ] || exit 0
echo
echo "the machine's share: N one-thread renders at once, each against one alone (medians of 3)"
mapfile -t all < <(coreList)
for scene in $scenes; do
  for n in $threads; do
    [ "$n" -le "${#all[@]}" ] || continue
    alone=() together=()
    for round in 1 2 3; do
      alone+=("$(taskset -c "${all[0]}" "${render[@]}" --scene "examples/$scene.json" --threads 1 \
        --output "$out/alone.pfm" | sed -n 's/^  time *\([0-9.]*\) s.*/\1/p')")
      for k in $(seq 0 $((n - 1))); do
        taskset -c "${all[$k]}" "${render[@]}" --scene "examples/$scene.json" --threads 1 \
          --output "$out/image-$k.pfm" | sed -n 's/^  time *\([0-9.]*\) s.*/\1/p' >"$out/seconds-$k" &
      done
      wait
      together+=("$(cat "$out"/seconds-* | median)")
      rm -f "$out"/seconds-*
    done
    a=$(printf '%s\n' "${alone[@]}" | median) t=$(printf '%s\n' "${together[@]}" | median)
    printf '%-8s %3s at once: %6.3f s each against %6.3f s alone (%.2fx)\n' "$scene" "$n" "$t" "$a" \
      "$(awk -v a="$t" -v b="$a" 'BEGIN {print a / b}')"
  done
done
