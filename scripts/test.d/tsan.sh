#!/usr/bin/env bash
# The reference host under ThreadSanitizer: builds vq_render, the validator and the module in
# build-tsan, renders every example at a small size on four threads and runs the validator's
# threads check on the module. Any data race report fails the command.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-tsan"
jobs=$(nproc 2>/dev/null || echo 2)
"$root/scripts/install-deps.sh" build refhost
("$root/scripts/configure.sh" tsan >/dev/null && cd "$root" && cmake --build --preset tsan -j"$jobs" >/dev/null)

out="$build/renders"
mkdir -p "$out"
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
# An animation renders its first two frames (the frame loop steps the objects from one to the next).
render() {
  local host=("$build/refhost/vq_render" --module "$build/module/vq_fog_e6.so" --scene "$1")
  local output=("$(basename "$1" .json).png") frames
  if frames=$("${host[@]}" --output "x.#.png" --list-frames 2>/dev/null | cut -f1 | head -n 2) && [ -n "$frames" ]; then
    output=("$(basename "$1" .json).####.png" --frames "$(head -n 1 <<<"$frames")-$(tail -n 1 <<<"$frames")")
  fi
  (cd "$out" && "${host[@]}" --output "${output[@]}" --width 96 --height 54 --threads 4 --no-progress --quiet)
}
failed=0
for scene in "$root"/examples/*.json; do
  log="$out/$(basename "$scene" .json).log"
  status=0
  render "$scene" >"$log" 2>&1 || status=$?
  # Kernels with wide address randomisation break ThreadSanitizer's memory layout; run without it.
  if [ "$status" -ne 0 ] && grep -q "unexpected memory mapping" "$log"; then
    status=0
    setarch "$(uname -m)" -R bash -c "$(declare -f render); build='$build' out='$out' render '$scene'" >"$log" 2>&1 || status=$?
  fi
  if [ "$status" -eq 0 ]; then
    echo "tsan $(basename "$scene"): 96 x 54 on 4 threads, no report"
  else
    echo "tsan $(basename "$scene"): FAILED (status $status):"
    head -60 "$log"
    failed=1
  fi
done
# The validator's threads check: clones of each sub-atmosphere on 8 threads at once, under the sanitizer.
validate() { "$build/validate/vq_validate" --check threads "$build/module/vq_fog_e6.so"; }
status=0
log="$out/validate-threads.log"
validate >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ] && grep -q "unexpected memory mapping" "$log"; then
  status=0
  setarch "$(uname -m)" -R bash -c "$(declare -f validate); build='$build' validate" >"$log" 2>&1 || status=$?
fi
if [ "$status" -eq 0 ] && ! grep -q "ThreadSanitizer" "$log"; then
  echo "tsan vq_validate --check threads: $(grep -c '^pass' "$log") checks, no report"
else
  echo "tsan vq_validate --check threads: FAILED (status $status):"
  head -60 "$log"
  failed=1
fi
exit "$failed"
