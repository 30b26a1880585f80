#!/usr/bin/env bash
# The cluster part of the test command: starts a single-node Slurm cluster on this machine
# (munged, slurmctld and slurmd on localhost, configured in a temporary folder, on unprivileged
# ports), renders a short, small animation of examples/flyby.json through scripts/slurm-render.sh
# and compares every frame bit for bit with the same frames rendered locally in one sequence;
# renders one still (examples/valley.json) as ranges of tiles merged into a PNG and a PFM and
# compares them byte for byte with a local render; and cancels one task of an animation and one of
# a still, whose checks must then name every frame, or the range of tiles, that task would have
# rendered. The daemons it started are
# stopped by their process ids, whatever happens.
set -euo pipefail
cd "$(dirname "$0")/../.."
started=$SECONDS
fail() { echo "slurm: FAILED: $*" >&2; exit 1; }

# The daemons run as root, as on CI; Debian's packages are installed through scripts/deps.
[ "$(id -u)" -eq 0 ] || exec sudo -E bash "$0" "$@"
scripts/install-deps.sh build refhost tests slurm
for tool in munged slurmctld slurmd sbatch sinfo; do command -v "$tool" >/dev/null || fail "$tool is not installed"; done

jobs=$(nproc 2>/dev/null || echo 2)
scripts/configure.sh default >/dev/null  # build/, as the other jobs configure it
cmake --build build -j"$jobs" --target vq_fog_e6 vq_render >/dev/null

run=$(mktemp -d /tmp/vq-slurm.XXXXXX)
chmod 700 "$run"
pids=()
stop_daemons() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
}
report_logs() {
  for log in "$run"/*.log "$run"/out/slurm-logs/*.log; do
    [ -f "$log" ] && { echo "--- $log"; tail -n 20 "$log"; }
  done
}
finish() {
  local status=$?
  [ "$status" -eq 0 ] || report_logs >&2
  stop_daemons
  rm -rf "$run"
  exit "$status"
}
trap finish EXIT

# Ports above the well-known range, picked at random so that two runs on one machine rarely meet.
port=$((20000 + RANDOM % 20000))
node=vqnode
cpus=$(nproc)
export SLURM_CONF="$run/slurm.conf"
cat >"$SLURM_CONF" <<CONF
ClusterName=vqtest
SlurmctldHost=$(hostname -s)(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$run/munge.socket
StateSaveLocation=$run/state
SlurmdSpoolDir=$run/spool
SlurmctldPidFile=$run/slurmctld.pid
SlurmdPidFile=$run/slurmd.pid
SlurmctldLogFile=$run/slurmctld.log
SlurmdLogFile=$run/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SwitchType=switch/none
MpiDefault=none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
SlurmdTimeout=30
MinJobAge=30
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=test Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
mkdir -p "$run/state" "$run/spool"

dd if=/dev/urandom of="$run/munge.key" bs=1024 count=1 status=none
chmod 400 "$run/munge.key"
munged --foreground --force --socket="$run/munge.socket" --key-file="$run/munge.key" \
  --pid-file="$run/munged.pid" --log-file="$run/munged.log" --seed-file="$run/munge.seed" >>"$run/munged.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -S "$run/munge.socket" ] && break; sleep 0.1; done
[ -S "$run/munge.socket" ] || fail "munged did not start"

slurmctld -D -i -f "$SLURM_CONF" >>"$run/slurmctld.log" 2>&1 &
pids+=($!)
slurmd -D -N "$node" -f "$SLURM_CONF" >>"$run/slurmd.log" 2>&1 &
pids+=($!)
ready=""
for _ in $(seq 300); do
  state=$(sinfo -h -n "$node" -o %T 2>/dev/null || true)
  case "$state" in idle*|mixed*|allocated*) ready=1; break ;; esac
  sleep 0.2
done
[ -n "$ready" ] || fail "the node did not come up (state '${state:-none}')"
echo "slurm: cluster up on ports $port-$((port + 1)) ($cpus CPUs) after $((SECONDS - started)) s"

# Six frames, two per task, at a size that renders in a moment.
size=(--width 48 --height 27)
frames=1-6
mkdir -p "$run/out" "$run/local"
scripts/slurm-render.sh examples/flyby.json "$run/out/flyby.####.png" --frames "$frames" --chunk 2 --wait \
  --sbatch --time=10 -- "${size[@]}" --quiet || fail "the cluster render did not finish every frame"
(cd "$run/local" && "$OLDPWD/build/refhost/vq_render" --module "$OLDPWD/build/module/vq_fog_e6.so" \
  --scene "$OLDPWD/examples/flyby.json" --output "$run/local/flyby.####.png" --frames "$frames" \
  --threads 1 --no-progress --quiet "${size[@]}") || fail "the local render failed"

compared=0
for local_frame in "$run"/local/flyby.*.png; do
  cluster_frame="$run/out/$(basename "$local_frame")"
  [ -f "$cluster_frame" ] || fail "$(basename "$local_frame") is missing from the cluster's frames"
  cmp -s "$local_frame" "$cluster_frame" || fail "$(basename "$local_frame") differs between the cluster and the local render"
  compared=$((compared + 1))
done
[ "$compared" -eq 6 ] || fail "expected 6 local frames, found $compared"
echo "slurm: $compared frames rendered through Slurm match the local render bit for bit ($((SECONDS - started)) s)"

# One still as a job array of tile ranges, merged: the bytes of a local render, in either format.
still=(--width 200 --height 120)  # 4 x 2 tiles, three tasks of up to 3
for format in png pfm; do
  begun=$(date +%s%N)
  scripts/slurm-render.sh examples/valley.json "$run/still/valley.$format" --tiles-per-task 3 --threads 2 --wait \
    --sbatch --time=10 -- "${still[@]}" --quiet || fail "the cluster's tiled render of valley.$format did not finish"
  cluster_ms=$((($(date +%s%N) - begun) / 1000000))
  begun=$(date +%s%N)
  (cd "$run/local" && "$OLDPWD/build/refhost/vq_render" --module "$OLDPWD/build/module/vq_fog_e6.so" \
    --scene "$OLDPWD/examples/valley.json" --output "$run/local/valley.$format" --threads 2 --no-progress --quiet \
    "${still[@]}") || fail "the local render of valley.$format failed"
  local_ms=$((($(date +%s%N) - begun) / 1000000))
  cmp -s "$run/local/valley.$format" "$run/still/valley.$format" ||
    fail "valley.$format merged from the cluster's tiles differs from the local render"
  echo "slurm: valley.$format from 8 tiles in 3 tasks matches the local render byte for byte" \
    "(cluster ${cluster_ms} ms with queueing, local ${local_ms} ms)"
done

# A cancelled task: the check names every frame it would have rendered, and fails.
held=$(scripts/slurm-render.sh examples/flyby.json "$run/cancel/flyby.####.png" --frames 1-6 --chunk 2 \
  --sbatch --hold --sbatch --time=10 -- "${size[@]}" --quiet) || fail "the held animation was not submitted"
array=$(sed -n 's/^slurm-render: job array \([0-9]*\),.*/\1/p' <<<"$held")
check=$(sed -n 's/^slurm-render: check job \([0-9]*\) runs.*/\1/p' <<<"$held")
[ -n "$array" ] && [ -n "$check" ] || fail "no job ids in: $held"
scancel "${array}_1"
scontrol release "$array" "$check"
for _ in $(seq 600); do [ -z "$(squeue -h -j "$check" 2>/dev/null)" ] && break; sleep 0.2; done
report="$run/cancel/slurm-logs/vq_render.check.$array.log"
[ -f "$report" ] || fail "the check of the cancelled render wrote no report"
grep -qx "slurm-render: 2 frame(s) missing: 3 4" "$report" || fail "the check did not name frames 3 and 4: $(cat "$report")"
echo "slurm: with task 1 cancelled, the check names its frames: $(cat "$report") ($((SECONDS - started)) s)"

# A cancelled task of a still: the check names its range of tiles, and merges nothing.
held=$(scripts/slurm-render.sh examples/valley.json "$run/cancel-still/valley.png" --tiles-per-task 3 \
  --sbatch --hold --sbatch --time=10 -- "${still[@]}" --quiet) || fail "the held still was not submitted"
array=$(sed -n 's/^slurm-render: job array \([0-9]*\),.*/\1/p' <<<"$held")
check=$(sed -n 's/^slurm-render: check job \([0-9]*\) runs.*/\1/p' <<<"$held")
[ -n "$array" ] && [ -n "$check" ] || fail "no job ids in: $held"
scancel "${array}_1"
scontrol release "$array" "$check"
for _ in $(seq 600); do [ -z "$(squeue -h -j "$check" 2>/dev/null)" ] && break; sleep 0.2; done
report="$run/cancel-still/slurm-logs/vq_render.check.$array.log"
[ -f "$report" ] || fail "the check of the cancelled still wrote no report"
grep -qx "slurm-render: 1 tile range(s) missing: 3-5 (task 1)" "$report" ||
  fail "the check did not name tiles 3-5: $(cat "$report")"
[ ! -e "$run/cancel-still/valley.png" ] || fail "a still with a missing range was merged"
echo "slurm: with task 1 of the still cancelled, the check names its tiles: $(cat "$report") ($((SECONDS - started)) s)"
