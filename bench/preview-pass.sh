#!/usr/bin/env bash
# The live page's coarse pass against its full render, as the page renders them: for each scene a
# server (`vq_render --serve --port 0`) renders the opening image, coarse pass then full, and its
# /status gives each pass's render time. Per scene and build:
#   coarse, full   the passes' render times on the page
#   share          coarse / full: the coarse pass's own time
#   added          (coarse + full - reference full) / reference full: what the coarse pass adds
#                  before the full image, against the full pass of the first build given (a build
#                  whose full pass renders alone, in a process of its own), once the full render
#                  takes over what the coarse pass computed
#   reads share, reads added   the same in host parameter reads (free of the machine's noise), the
#                  full render alone being the command line's render of the scene (`--output`),
#                  which reads what the page's full pass reads when nothing is taken over; "-" for
#                  a build whose /status gives no reads
# With --after-edit the passes measured are those after an edit that sets the camera's field of view
# to its own value (the same state; each pass then takes its tiles by the last pass's times, as
# after any edit), rather than the opening image's. Several builds are measured round by round in
# turn (interleaved, for a machine whose speed drifts); medians of the rounds.
#
#   bench/preview-pass.sh [--threads 8] [--cores 0-14] [--scenes "default valley hills orbit"]
#                         [--size WxH] [--build "reference-build [build ...]"] [--rounds 3] [--after-edit]
set -euo pipefail
cd "$(dirname "$0")/.."
threads=8 cores="" scenes="default valley hills orbit" size=scene builds=build rounds=3 afterEdit=0
while [ $# -gt 0 ]; do
  case "$1" in
    --threads) threads=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --scenes) scenes=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --build) builds=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --after-edit) afterEdit=1; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
pin=()
[ -n "$cores" ] && pin=(taskset -c "$cores")
sizeArgs=()
[ "$size" != scene ] && sizeArgs=(--width "${size%x*}" --height "${size#*x}")
out=$(mktemp -d)
server=""
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$out"' EXIT
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# Waits until the server has rendered the state of edit serial in full; its /status then in $status.
awaitFull() {
  local port=$1 serial=$2 tries
  for tries in $(seq 1 6000); do
    status=$(curl -s "http://127.0.0.1:$port/status" || true)
    python3 -c 'import json,sys; s=json.loads(sys.argv[1]); sys.exit(0 if s["full"]["serial"] >= int(sys.argv[2]) else 1)' \
      "$status" "$serial" 2>/dev/null && return
    sleep 0.1
  done
}

# Starts a server, waits for its first full pass (and, with --after-edit, for that of an edit) and
# prints "COARSE FULL COARSE-READS FULL-READS" (each pass's seconds, then its host parameter reads;
# "-" where the build's /status gives none).
passTimes() {
  local build=$1 scene=$2 port="" status="" tries fieldOfView
  "${pin[@]}" "$build/refhost/vq_render" --module "$build/module/vq_fog_e6.so" --scene "examples/$scene.json" \
    "${sizeArgs[@]}" --threads "$threads" --serve --port 0 >"$out/serve.txt" 2>&1 &
  server=$!
  for tries in $(seq 1 600); do
    port=$(sed -n 's|.*http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$out/serve.txt")
    [ -n "$port" ] && break
    sleep 0.1
  done
  awaitFull "$port" 0
  if [ "$afterEdit" = 1 ]; then
    fieldOfView=$(curl -s "http://127.0.0.1:$port/scene" | python3 -c 'import json,sys; print(json.load(sys.stdin)["camera"]["fieldOfView"])')
    curl -s -H 'Content-Type: application/json' -d "{\"path\": \"camera.fieldOfView\", \"value\": $fieldOfView}" \
      "http://127.0.0.1:$port/edit" >/dev/null
    awaitFull "$port" 1
  fi
  kill "$server"
  wait "$server" 2>/dev/null || true
  server=""
  python3 -c 'import json,sys; s=json.loads(sys.argv[1]); c, f = s["coarse"], s["full"]
print(c["render"], f["render"], c.get("evaluations", "-"), f.get("evaluations", "-"))' "$status"
}

# The host parameter reads of the command line's render of the scene.
aloneReads() {
  local build=$1 scene=$2
  "${pin[@]}" "$build/refhost/vq_render" --module "$build/module/vq_fog_e6.so" --scene "examples/$scene.json" \
    "${sizeArgs[@]}" --threads "$threads" --output "$out/alone.pfm" 2>&1 | awk '$1 == "evaluations" {print $2; exit}'
}

printf '%-8s %-24s %9s %9s %7s %7s %12s %12s\n' scene build coarse full share added "reads share" "reads added"
for scene in $scenes; do
  for round in $(seq 1 "$rounds"); do
    i=0
    for build in $builds; do
      i=$((i + 1))
      passTimes "$build" "$scene" >>"$out/$scene.$i.times"
    done
  done
  i=0 reference=""
  for build in $builds; do
    i=$((i + 1))
    times="$out/$scene.$i.times"
    c=$(awk '{print $1}' "$times" | median) f=$(awk '{print $2}' "$times" | median)
    [ -z "$reference" ] && reference=$f
    read -r cr fr < <(tail -n 1 "$times" | awk '{print $3, $4}')
    readShare=- readAdded=-
    if [ "$cr" != - ]; then
      a=$(aloneReads "$build" "$scene")
      readShare=$(awk -v c="$cr" -v a="$a" 'BEGIN {printf "%.1f%%", 100 * c / a}')
      readAdded=$(awk -v c="$cr" -v f="$fr" -v a="$a" 'BEGIN {printf "%.1f%%", 100 * (c + f - a) / a}')
    fi
    printf '%-8s %-24s %8.3fs %8.3fs %6.1f%% %6.1f%% %12s %12s\n' "$scene" "$build" "$c" "$f" \
      "$(awk -v c="$c" -v f="$f" 'BEGIN {print 100 * c / f}')" \
      "$(awk -v c="$c" -v f="$f" -v r="$reference" 'BEGIN {print 100 * (c + f - r) / r}')" "$readShare" "$readAdded"
  done
done
