#!/usr/bin/env bash
# The cluster part of the test command: starts a single-node Slurm cluster on this machine
# (munged, slurmctld and slurmd on localhost, configured in a temporary folder, on unprivileged
# ports), renders a short, small animation of examples/flyby.json through scripts/slurm-render.sh
# and compares every frame bit for bit with the same frames rendered locally in one sequence. The
# daemons it started are stopped by their process ids, whatever happens.
set -euo pipefail
cd "$(dirname "$0")/../.."
started=$SECONDS
fail() { echo "slurm: FAILED: $*" >&2; exit 1; }

# The daemons run as root, as on CI; Debian's packages are installed through scripts/deps.
[ "$(id -u)" -eq 0 ] || exec sudo -E bash "$0" "$@"
scripts/install-deps.sh build refhost tests slurm
for tool in munged slurmctld slurmd sbatch sinfo; do command -v "$tool" >/dev/null || fail "$tool is not installed"; done

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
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
