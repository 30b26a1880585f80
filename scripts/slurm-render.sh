#!/usr/bin/env bash
# Renders a scene on a Slurm cluster: a job array of vq_render tasks and a final task that runs once
# the array has ended. An animated scene is shared out by chunks of frames, and the final task
# checks that every frame's images are whole and names the frames that are not. A still is shared
# out by ranges of its tiles, each task writing a tile part, and the final task merges the parts
# into the image (the same bytes a local render writes) or names the ranges that are missing. Only
# sbatch is used, so any Slurm cluster serves; the scene, the module, vq_render and the output
# folder must be on paths every node sees.
set -euo pipefail

usage() {
  cat <<'USAGE'
usage: scripts/slurm-render.sh SCENE OUTPUT [options] [-- VQ_RENDER_OPTIONS...]

  SCENE               a scene file: an animation (with an "animation" section) or a still
  OUTPUT              the image (.png, .pfm or .exr); for an animation a numbered name, e.g.
                      out/flyby.####.png

options:
  --frames A-B[:STEP] the frames to render (default: every frame of the animation)
  --chunk N           frames per task of the job array (default 4)
  --tiles-per-task N  of a still, tiles (64 x 64 pixels) per task of the job array (default 16)
  --threads N         render threads per task, and the CPUs each task asks for (default 1)
  --module FILE       the plug-in module (default: build/module/vq_fog_e6.so of this repository)
  --host FILE         vq_render (default: build/refhost/vq_render of this repository)
  --logs DIR          where the task scripts and logs go (default: OUTPUT's folder/slurm-logs)
  --job-name NAME     the jobs' name (default vq_render)
  --sbatch ARG        an argument for every sbatch call (e.g. --sbatch --partition=render); repeatable
  --wait              wait for the final task and exit with its status (0: every frame is there)
  -h, --help          this text

Options after -- go to every vq_render task (e.g. -- --width 640 --height 360). Tasks run with
--resume, so a task that runs again (requeued, or the whole job resubmitted) renders only the
frames whose images are not whole yet; a still's task whose tile part is there already ends at once.
A still's parts go to OUTPUT's folder/slurm-parts and stay there after the merge.
USAGE
}

fail() { echo "slurm-render: $*" >&2; exit 2; }
absolute() { case "$1" in /*) printf '%s\n' "$1" ;; *) printf '%s\n' "$PWD/$1" ;; esac; }

repo=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] && { [ "$1" = "-h" ] || [ "$1" = "--help" ]; } && { usage; exit 0; }
[ $# -ge 2 ] || { usage >&2; exit 2; }
scene=$(absolute "$1"); output=$(absolute "$2"); shift 2

frames="" chunk=4 tiles_per_task=16 threads=1 module="$repo/build/module/vq_fog_e6.so" host="$repo/build/refhost/vq_render"
logs="" job_name=vq_render wait=0 sbatch_args=() render_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --frames) frames=${2:?--frames needs A-B[:STEP]}; shift 2 ;;
    --chunk) chunk=${2:?--chunk needs a number}; shift 2 ;;
    --tiles-per-task) tiles_per_task=${2:?--tiles-per-task needs a number}; shift 2 ;;
    --threads) threads=${2:?--threads needs a number}; shift 2 ;;
    --module) module=$(absolute "${2:?--module needs a file}"); shift 2 ;;
    --host) host=$(absolute "${2:?--host needs a file}"); shift 2 ;;
    --logs) logs=$(absolute "${2:?--logs needs a folder}"); shift 2 ;;
    --job-name) job_name=${2:?--job-name needs a name}; shift 2 ;;
    --sbatch) sbatch_args+=("${2:?--sbatch needs an argument}"); shift 2 ;;
    --wait) wait=1; shift ;;
    -h|--help) usage; exit 0 ;;
    --) shift; render_args=("$@"); break ;;
    *) fail "$1: unknown option (see --help)" ;;
  esac
done
[[ "$chunk" =~ ^[1-9][0-9]*$ ]] || fail "--chunk $chunk: expected a whole number from 1"
[[ "$tiles_per_task" =~ ^[1-9][0-9]*$ ]] || fail "--tiles-per-task $tiles_per_task: expected a whole number from 1"
[[ "$threads" =~ ^[1-9][0-9]*$ ]] || fail "--threads $threads: expected a whole number from 1"
[ -x "$host" ] || fail "$host: no vq_render there (build it, or give --host)"
[ -f "$module" ] || fail "$module: no module there (build it, or give --module)"
[ -f "$scene" ] || fail "$scene: no such scene file"
command -v sbatch >/dev/null || fail "sbatch not found: this needs a Slurm cluster's client commands"
logs=${logs:-$(dirname "$output")/slurm-logs}
mkdir -p "$(dirname "$output")" "$logs"

# The same command line for listing, rendering and checking, so that all three agree on the files.
render=("$host" --module "$module" --scene "$scene" --no-progress "${render_args[@]}")
check_text=$("${render[@]}" --output "$output" --check) || fail "vq_render refused the scene or options (above)"
task_script="$logs/$job_name.task.sh"
check_script="$logs/$job_name.check.sh"

if grep -q '^  animation ' <<<"$check_text"; then
  render+=(--output "$output")
  range=()
  [ -z "$frames" ] || range=(--frames "$frames")
  listing=$("${render[@]}" "${range[@]}" --list-frames) || fail "vq_render refused the scene or options (above)"
  mapfile -t selected < <(cut -f1 <<<"$listing" | uniq)
  count=${#selected[@]}
  [ "$count" -gt 0 ] || fail "no frames selected"
  step=1
  [[ "$frames" == *:* ]] && step=${frames##*:}
  tasks=$(( (count + chunk - 1) / chunk ))
  what="$tasks task(s) of up to $chunk frame(s), $count frame(s) in all"

  # Task i renders the i-th chunk of the selected frames: first + i*chunk*step onwards.
  {
    echo "#!/usr/bin/env bash"
    echo "set -euo pipefail"
    printf 'render=(%s)\n' "$(printf '%q ' "${render[@]}")"
    echo "first=\$(( ${selected[0]} + SLURM_ARRAY_TASK_ID * $chunk * $step ))"
    echo "last=\$(( first + ($chunk - 1) * $step ))"
    echo "[ \"\$last\" -le ${selected[count - 1]} ] || last=${selected[count - 1]}"
    echo "exec \"\${render[@]}\" --threads $threads --resume --frames \"\$first-\$last:$step\""
  } >"$task_script"

  # The check names every selected frame whose images are not all whole, as --resume judges them.
  {
    echo "#!/usr/bin/env bash"
    echo "set -euo pipefail"
    printf 'render=(%s)\n' "$(printf '%q ' "${render[@]}" "${range[@]}")"
    cat <<'CHECK'
mapfile -t missing < <("${render[@]}" --missing-frames)
if [ ${#missing[@]} -gt 0 ]; then
  echo "slurm-render: ${#missing[@]} frame(s) missing: ${missing[*]}"
  exit 1
fi
echo "slurm-render: every frame is there"
CHECK
  } >"$check_script"
else
  [ -z "$frames" ] || fail "--frames: the scene is a still; expected an animated scene"
  tile_count=$("${render[@]}" --output "$output" --list-tiles | wc -l) || fail "vq_render refused the scene or options (above)"
  [ "$tile_count" -gt 0 ] || fail "the image has no tiles"
  tasks=$(( (tile_count + tiles_per_task - 1) / tiles_per_task ))
  parts="$(dirname "$output")/slurm-parts"
  mkdir -p "$parts"
  part_prefix="$parts/$(basename "$output").part"
  what="$tasks task(s) of up to $tiles_per_task tile(s), $tile_count tile(s) in all"

  # Task i renders tiles i*N to i*N + N - 1 into a tile part of its own.
  {
    echo "#!/usr/bin/env bash"
    echo "set -euo pipefail"
    printf 'render=(%s)\n' "$(printf '%q ' "${render[@]}")"
    echo "first=\$(( SLURM_ARRAY_TASK_ID * $tiles_per_task ))"
    echo "last=\$(( first + $tiles_per_task - 1 ))"
    echo "[ \"\$last\" -lt $tile_count ] || last=$((tile_count - 1))"
    printf 'part=%q.$SLURM_ARRAY_TASK_ID.tiles\n' "$part_prefix"
    echo "[ ! -f \"\$part\" ] || exit 0"
    echo "exec \"\${render[@]}\" --threads $threads --tiles \"\$first-\$last\" --output \"\$part\""
  } >"$task_script"

  # The check names every task whose part is missing, else merges the parts into the image.
  {
    echo "#!/usr/bin/env bash"
    echo "set -euo pipefail"
    printf 'render=(%s)\n' "$(printf '%q ' "${render[@]}")"
    printf 'output=%q\n' "$output"
    printf 'part_prefix=%q\n' "$part_prefix"
    echo "tasks=$tasks tiles_per_task=$tiles_per_task tile_count=$tile_count"
    cat <<'CHECK'
missing=() merge=()
for ((task = 0; task < tasks; task++)); do
  first=$((task * tiles_per_task)) last=$((task * tiles_per_task + tiles_per_task - 1))
  [ "$last" -lt "$tile_count" ] || last=$((tile_count - 1))
  part="$part_prefix.$task.tiles"
  if [ -f "$part" ]; then merge+=(--merge "$part"); else missing+=("$first-$last (task $task)"); fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "slurm-render: ${#missing[@]} tile range(s) missing: ${missing[*]}"
  exit 1
fi
"${render[@]}" --output "$output" "${merge[@]}"
echo "slurm-render: every tile is there; merged into $output"
CHECK
  } >"$check_script"
fi

array_job=$(sbatch --parsable "${sbatch_args[@]}" --job-name="$job_name" --array="0-$((tasks - 1))" \
  --cpus-per-task="$threads" --output="$logs/$job_name.%A_%a.log" "$task_script")
array_job=${array_job%%;*}
echo "slurm-render: job array $array_job, $what"

check=(sbatch --parsable "${sbatch_args[@]}" --job-name="$job_name.check" --dependency="afterany:$array_job"
  --output="$logs/$job_name.check.$array_job.log")
if [ "$wait" -eq 0 ]; then
  check_job=$("${check[@]}" "$check_script")
  echo "slurm-render: check job ${check_job%%;*} runs when the array ends; its report goes to $logs/$job_name.check.$array_job.log"
  exit 0
fi
status=0
"${check[@]}" --wait "$check_script" >/dev/null || status=$?
cat "$logs/$job_name.check.$array_job.log"
exit "$status"
