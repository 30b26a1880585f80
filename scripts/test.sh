#!/usr/bin/env bash
# The test command, the gate CI runs: installs what it needs, checks the sources' format, builds
# everything and runs the whole suite in build/, builds it again with clang's AddressSanitizer and
# UndefinedBehaviorSanitizer, the fuzzers beside it (in build-asan), and runs it there, then runs
# every script of scripts/test.d, each of which installs its own tools (README, "Commands").
#
#   scripts/test.sh           the whole gate
#   scripts/test.sh --quick   a developer's loop: the format check, the default build and the unit
#                             tests (ctest -L unit)
#
# At the end (or at the stage that fails) it prints how long each stage took.
set -euo pipefail
cd "$(dirname "$0")/.."
quick=""
case "${1:-}" in
  "") ;;
  --quick) quick=1 ;;
  *) echo "usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
esac
jobs=$(nproc 2>/dev/null || echo 2)

times=()
current=""
started=$SECONDS
report() {
  local status=$?
  wait_for_later_installs
  # An analysis still running beside a stage that failed is of no use any more.
  [ -z "${background_tidy:-}" ] || kill -- -"$background_tidy" 2>/dev/null || true
  [ -z "$current" ] || times+=("$current: FAILED after $((SECONDS - stage_started)) s")
  echo "test: stages (${jobs} jobs):"
  printf '  %s\n' "${times[@]}"
  echo "test: $([ "$status" -eq 0 ] && echo passed || echo FAILED) in $((SECONDS - started)) s"
}
# Never leave apt halfway through an install, nor run two at once.
wait_for_later_installs() {
  [ -n "${later_installs:-}" ] || return 0
  wait "$later_installs" 2>/dev/null || echo "test: the later stages' install failed (build/later-installs.log); each stage installs its own"
  later_installs=""
}
trap report EXIT
# stage NAME COMMAND...: runs one stage and keeps its time.
stage() {
  current=$1
  shift
  stage_started=$SECONDS
  "$@"
  times+=("$current: $((SECONDS - stage_started)) s")
  echo "test: stage ${times[-1]}"
  current=""
}

stage install scripts/install-deps.sh format build refhost tests
# The later stages' tools, fetched while the default build takes the processors: each stage's own
# install then finds them installed (and installs what a failed fetch left out).
later_installs=""
if [ -z "$quick" ]; then
  mkdir -p build
  nice -n 10 scripts/install-deps.sh asan tidy browser slurm windows i386 >build/later-installs.log 2>&1 &
  later_installs=$!
fi
stage format scripts/check-format.sh
# The configurations are those of CMakePresets.json.
stage build bash -c "scripts/configure.sh default && cmake --build --preset default -j$jobs"
if [ -n "$quick" ]; then
  stage unit-tests ctest --preset default -j"$jobs" -L unit
  exit 0
fi
wait_for_later_installs

# The static analysis reads the sources with the default build's compile commands and nothing the
# later stages build, so it runs from here on beside them, at the lowest priority: it takes the
# processor time they leave (while they wait for a test's process, a browser, the cluster's daemons
# or wine) and slows them next to nothing. Its stage, at the end, waits for it and shows its output.
tidy=scripts/test.d/tidy.sh
background_tidy=""
if [ -f "$tidy" ]; then
  tidy_started=$SECONDS
  # A process group of its own, so that a failing stage can stop all of it (report, above); in
  # this session still, for a new session would be scheduled as a peer of this one, whatever its
  # priority.
  set -m
  nice -n 19 bash "$tidy" </dev/null >build/tidy-stage.log 2>&1 &
  background_tidy=$!
  set +m
fi
finish_tidy() {
  local status=0
  wait "$background_tidy" || status=$?
  background_tidy=""
  cat build/tidy-stage.log
  echo "test: tidy ran beside the stages after the default build, $((SECONDS - tidy_started)) s in all"
  return "$status"
}

stage tests ctest --preset default -j"$jobs"

# The sanitized build is clang's, and builds the fuzzers beside the suite (fuzz.sh runs them).
stage asan-build bash -c "scripts/install-deps.sh build refhost tests asan && scripts/configure.sh asan && cmake --build --preset asan -j$jobs"
stage asan-tests ctest --preset asan -j"$jobs"

for extra in scripts/test.d/*.sh; do
  [ "$extra" = "$tidy" ] && continue
  [ -f "$extra" ] && stage "$(basename "$extra" .sh)" bash "$extra"
done
[ -z "$background_tidy" ] || stage tidy finish_tidy
exit 0
