#!/bin/sh
# One task of the job array that examples/slurm/submit sends: converts the
# task's slice of a tree's recordings into the output folder.
#
#   sbatch --array=0-15 --chdir=TREE convert.sbatch WORK FOLDER
#
# WORK holds slice-N, the names (NUL-ended, relative to TREE) of task N's
# inputs; the task writes their JSON lines to WORK/task-N.jsonl and
# morventa's exit status to WORK/task-N.status when morventa ends, so that a
# task killed before that leaves no status. The task runs in TREE, so each
# name keeps its folders under FOLDER. -n leaves every complete output as it
# is: a requeued or repeated task converts only what is missing, and the
# output that a killed morventa left is converted again. MORVENTA names the
# binary (default: morventa on PATH); it uses the task's CPUs.
#SBATCH --job-name=morventa

work=${1:?WORK}
folder=${2:?FOLDER}
task=${SLURM_ARRAY_TASK_ID:?not a task of a job array}

rm -f "$work/task-$task.status"
"${MORVENTA:-morventa}" -0 --files-from="$work/slice-$task" -n --json -j "${SLURM_CPUS_PER_TASK:-1}" \
  "$folder" >"$work/task-$task.jsonl"
status=$?
echo "$status" >"$work/task-$task.status"
exit "$status"
