#!/usr/bin/env bash
# The documented Slurm recipe (a job array, one task per top-level folder of
# the archive), run as written on a cluster of this one machine: its own
# munged, one slurmctld and three slurmd, node1 to node3.
# Usage: slurm_test.sh CASE DOCCONV_TREE DOCCONV DOCFILE CORPUS_DIR
# Cases: all_up failing_document no_path node_lost. Exit 77 is a skip.
#
# Everything lives in a temporary folder: the munge key and socket, the
# cluster's configuration (SLURM_CONF points there), state, spool and
# logs, the recipe's job folder, and bin/, which holds a link to the built
# docconv-tree and stands for installing it on every node. Each slurmd runs
# in a PID namespace of its own, so that a node's tasks end with it, as on
# a machine that crashes. Every process the test starts is stopped by its
# pid.
set -uo pipefail

CASE=$1
TREE=$(realpath -- "$2")
DOCCONV=$(realpath -- "$3")
DOCFILE=$4
CORPUS=$5
# shellcheck source=tests/skip_lib.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/skip_lib.sh"

for tool in munged munge slurmctld slurmd srun sbatch squeue sinfo scontrol; do
  command -v "$tool" > /dev/null ||
    skip "$tool is missing (Debian packages munge, slurmctld, slurmd, slurm-client)"
done
for tool in ps timeout unshare; do
  command -v "$tool" > /dev/null || skip "$tool is missing"
done
((EUID == 0)) || skip "slurmd starts each task as its user, which takes root"
unshare --pid --fork --mount-proc true 2> /dev/null ||
  skip "no PID and mount namespace can be made here for the nodes"

# The scratch folder, checks, documents and what docconv alone makes of a
# file, as the tree tests have them; the document's commands, run on the
# test's folders.
# shellcheck source=tests/tree_lib.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/tree_lib.sh"
RECIPES=$DOCFILE
# shellcheck source=tests/recipe_lib.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/recipe_lib.sh"
# Each top-level folder is converted by a run of its own, which keeps its
# record at that folder's top.
RECORDS_IN='./*'
# RUNNING holds the pids of munged, slurmctld and each node's namespace.

# No setting of a surrounding job or cluster reaches this one.
while IFS= read -r name; do unset "$name"; done < <(compgen -e | grep -E '^(SLURM|SBATCH|SRUN|SALLOC)_')
export HOME=$WORK TMPDIR=$WORK/tmp
mkdir -p "$TMPDIR" "$JOBS" "$WORK/bin"
ln -s "$TREE" "$WORK/bin/docconv-tree"

# --- the cluster -------------------------------------------------------

C=$WORK/cluster
NODES=(node1 node2 node3)
export SLURM_CONF=$C/slurm.conf
mkdir -p "$C/munge" "$C/state" "$C/log"
for node in "${NODES[@]}"; do mkdir -p "$C/spool/$node"; done
chmod 755 "$C/munge"
head -c 1024 /dev/urandom > "$C/munge/key"
chmod 600 "$C/munge/key"

start_munge() {
  local i
  daemon "$C/log/munged.log" munged --foreground --force --socket="$C/munge/socket" \
    --key-file="$C/munge/key" --pid-file="$C/munge/pid" --seed-file="$C/munge/seed"
  for ((i = 0; i < 250; ++i)); do
    munge -n -S "$C/munge/socket" > /dev/null 2>&1 && return 0
    sleep 0.02
  done
  cat "$C/log/munged.log" >&2
  skip "munged does not start here (see above)"
}

# The cluster's configuration on ports from BASE: slurmctld's, then a node's
# each. Tuned for a short test, not for a real cluster: a node is declared
# down about 10 s after it stops answering, a task put back in the queue
# waits 5 s (the credential's lifetime, 120 s by default) before it may start
# again, and the schedulers look for work every second. A batch job is
# requeued only when it asks for it, as the job script does.
write_config() {  # write_config BASE
  local i
  {
    cat << EOF
ClusterName=docconv-test
SlurmctldHost=$(hostname -s)(127.0.0.1)
SlurmctldPort=$1
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$C/munge/socket,cred_expire=5
StateSaveLocation=$C/state
SlurmdSpoolDir=$C/spool/%n
SlurmctldPidFile=$C/slurmctld.pid
SlurmdPidFile=$C/spool/%n/slurmd.pid
SlurmctldLogFile=$C/log/slurmctld.log
SlurmdLogFile=$C/log/slurmd-%n.log
ProctrackType=proctrack/pgid
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SwitchType=switch/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SlurmdTimeout=5
MessageTimeout=3
SchedulerParameters=sched_interval=1,bf_interval=1
MinJobAge=600
JobRequeue=0
ReturnToService=2
SlurmdParameters=config_overrides
EOF
    for ((i = 0; i < ${#NODES[@]}; ++i)); do
      echo "NodeName=${NODES[i]} NodeHostname=localhost NodeAddr=127.0.0.1 Port=$(($1 + 1 + i)) CPUs=2 State=UNKNOWN"
    done
    echo "PartitionName=all Nodes=$(IFS=,; echo "${NODES[*]}") Default=YES MaxTime=INFINITE State=UP"
  } > "$SLURM_CONF"
}

# Starts a daemon in the background, its standard error to LOG, and keeps
# its pid in RUNNING and STARTED.
daemon() {  # daemon LOG COMMAND...
  local log=$1
  shift
  "$@" 2> "$log" &
  RUNNING+=($!)
  STARTED=$!
  disown "$STARTED"
}

# Starts slurmctld and the nodes on free ports, and waits until every node
# is idle. Each node's pid is in PID_NAME.
start_cluster() {
  local tries i pid node started
  for ((tries = 0; tries < 10; ++tries)); do
    write_config $((10000 + RANDOM % 20000))
    daemon "$C/log/slurmctld.err" slurmctld -D -i
    started=("$STARTED")
    for node in "${NODES[@]}"; do
      daemon "$C/log/$node.err" unshare --pid --fork --kill-child --mount-proc slurmd -D -N "$node"
      started+=("$STARTED")
      eval "PID_$node=$STARTED"
    done
    for ((i = 0; i < 1000; ++i)); do
      (($(sinfo -h -N -t idle -o %N 2> /dev/null | wc -l) == ${#NODES[@]})) && return 0
      for pid in "${started[@]}"; do kill -0 "$pid" 2> /dev/null || break 2; done
      sleep 0.02
    done
    for pid in "${started[@]}"; do stop_daemon "$pid"; done
    grep -qs "Address already in use" "$C/log/"slurm* "$C/log/"node* || break
    rm -rf "$C/state/"* "$C/log/"slurm* "$C/log/"node*
  done
  tail -n 20 "$C/log/"* >&2
  fail "the cluster did not come up"
  exit 1
}

start_munge
start_cluster

# --- the archive and the recipe -----------------------------------------

# Top-level folders, one with a blank, one with a leading dash, and one
# with a line end, which only a NUL-separated list keeps whole.
FOLDERS=("Club letters" "-dash" "Brief an Müller" $'new\nline' "plain")

# The archive, and the job script as written in the job folder.
prepare() {
  make_archive
  command_of script > "$JOBS/convert-folder.sh" || exit 1
  chmod +x "$JOBS/convert-folder.sh"
}

# The number of FOLDER in the list the submission made.
task_of_folder() {  # task_of_folder FOLDER
  local -a listed
  local i
  mapfile -d '' listed < "$JOBS/folders.list"
  for i in "${!listed[@]}"; do
    [[ ${listed[i]} == "$1" ]] && echo "$i"
  done
}

# The documented re-submission by number, for the tasks given, run from
# the job folder.
resubmission() {  # resubmission TASK...
  local text list
  text=$(tr '\n' ' ' < "$DOCFILE" | grep -o 'sbatch --array=[0-9,]* convert-folder\.sh' | head -n 1)
  [[ -n $text ]] || { fail "no re-submission by number in $DOCFILE"; exit 1; }
  list=$(IFS=,; echo "$*")
  printf 'cd %q\n%s\n' "$JOBS" "$(sed "s/--array=[0-9,]*/--array=$list/" <<< "$text")"
}

# Runs a submission, at most 20 s, and sets JOB to the array it made.
start_job() {  # start_job COMMAND_TEXT
  run_recipe 20 "$1"
  check "sbatch exit status" 0 "$STATUS"
  JOB=$(sed -n 's/^Submitted batch job \([0-9][0-9]*\)$/\1/p' "$WORK/out")
  [[ -n $JOB ]] || { fail "no job submitted: $(cat "$WORK/out" "$WORK/err")"; exit 1; }
}

# Waits at most LIMIT seconds until no task of JOB is pending or running.
wait_job() {  # wait_job JOB LIMIT
  local deadline=$(($(date +%s) + $2))
  while [[ -n $(squeue -h -j "$1" -o %i 2> /dev/null) ]]; do
    (($(date +%s) < deadline)) || { fail "job $1 did not end within $2 s"; return 1; }
    sleep 0.1
  done
}

# Submits, and waits for the array to end.
submit() {  # submit COMMAND_TEXT
  local start
  start=$(now)
  start_job "$1"
  wait_job "$JOB" 60
  echo "job $JOB: $(tasks_of "$JOB" | wc -l) tasks in $(seconds_since "$start") s"
}

# Each task of JOB, in task order: 'TASK STATE EXIT_CODE:SIGNAL NODE'.
tasks_of() {  # tasks_of JOB
  scontrol -o show job "$1" | awk '{
    for (i = 1; i <= NF; ++i) {
      split($i, kv, "=")
      v[kv[1]] = substr($i, length(kv[1]) + 2)
    }
    print v["ArrayTaskId"], v["JobState"], v["ExitCode"], v["BatchHost"]
  }' | sort -n
}

# The tasks of JOB, with each one's state and exit status: the tasks named
# FAILED with STATUS, every other one COMPLETED with 0.
check_tasks() {  # check_tasks JOB [STATUS TASK...]
  local job=$1 status=${2:-} task expected=
  shift $(($# < 2 ? $# : 2))
  while read -r task _; do
    if [[ " $* " == *" $task "* ]]; then
      expected+="$task FAILED $status:0"$'\n'
    else
      expected+="$task COMPLETED 0:0"$'\n'
    fi
  done < <(tasks_of "$job")
  [[ -n $expected ]] || fail "job $job has no tasks"
  check "tasks of job $job" "${expected%$'\n'}" "$(tasks_of "$job" | cut -d' ' -f1-3)"
}

check_no_temporaries() {
  check "temporaries left" "" "$(find "$CONVERTED" -name '.docconv-tree-*.tmp' 2> /dev/null)"
}

# The node check as written: one line a node, its name and what it has.
check_nodes() {  # check_nodes EXPECTED_PATH
  run_recipe 30 "$(command_of check)"
  local node lines=
  for node in "${NODES[@]}"; do lines+="$node: $1"$'\n'; done
  check "check output" "${lines%$'\n'}" "$(LC_ALL=C sort "$WORK/out")"
}

# --- the cases ---------------------------------------------------------

case_all_up() {
  export PATH="$WORK/bin:$PATH"
  check_nodes "$WORK/bin/docconv-tree"
  check "check exit status" 0 "$STATUS"
  prepare
  submit "$(command_of submit)"
  check "tasks" ${#FOLDERS[@]} "$(tasks_of "$JOB" | wc -l)"
  check_tasks "$JOB"
  check "task logs" "" "$(cat "$JOBS/convert-${JOB}_"*.log)"
  check "nodes that ran tasks" "${NODES[*]}" \
    "$(tasks_of "$JOB" | cut -d' ' -f4 | LC_ALL=C sort -u | xargs)"
  # Each had its node to itself: both its processors.
  check "processors of each task" "NumCPUs=2" \
    "$(scontrol -o show job "$JOB" | grep -o ' NumCPUs=[0-9]*' | sort -u | xargs)"
  check_targets "$ARCHIVE" "$CONVERTED"
  check_no_temporaries
}

case_failing_document() {
  export PATH="$WORK/bin:$PATH"
  prepare
  # A folder where a document's target should go fails that document; the
  # rest of its folder converts.
  local bad="Brief an Müller"
  mkdir -p "$CONVERTED/$bad/letter 1.doc"
  submit "$(command_of submit)"
  local task
  task=$(task_of_folder "$bad")
  check_tasks "$JOB" 1 "$task"
  grep -qF "letter 1.doc" "$JOBS/convert-${JOB}_$task.log" ||
    fail "the failed document is not named in its task's log: $(cat "$JOBS/convert-${JOB}_$task.log")"
  check "the other tasks' logs" "" \
    "$(find "$JOBS" -name "convert-${JOB}_*.log" ! -name "convert-${JOB}_$task.log" -exec cat {} +)"
  # Mended, that task alone submitted again by its number.
  rmdir "$CONVERTED/$bad/letter 1.doc"
  submit "$(resubmission "$task")"
  check "re-submitted tasks" "$task" "$(tasks_of "$JOB" | cut -d' ' -f1)"
  check_tasks "$JOB"
  check_targets "$ARCHIVE" "$CONVERTED"
  check_no_temporaries
}

case_no_path() {
  # A PATH with all the tools but docconv-tree.
  export PATH
  PATH=$(dirname -- "$(command -v sbatch)"):/usr/bin:/bin
  ! command -v docconv-tree > /dev/null ||
    skip "docconv-tree is installed in $PATH here, so no PATH lacks it"
  check_nodes ""
  ((STATUS != 0)) || fail "the check succeeded without docconv-tree"
  prepare
  submit "$(command_of submit)"
  local task failed=()
  while read -r task _; do
    check "task $task's log" "docconv-tree is not on the PATH of $(hostname): $PATH" \
      "$(cat "$JOBS/convert-${JOB}_$task.log")"
    failed+=("$task")
  done < <(tasks_of "$JOB")
  check "tasks" ${#FOLDERS[@]} ${#failed[@]}
  check_tasks "$JOB" 127 "${failed[@]}"
  check "converted" "" "$(find "$CONVERTED" 2> /dev/null)"

  # Mended, the failed tasks submitted again by number: first two of them,
  # which convert their own folders alone, then the rest.
  export PATH="$WORK/bin:$PATH"
  local -a listed
  mapfile -d '' listed < "$JOBS/folders.list"
  submit "$(resubmission "${failed[1]}" "${failed[3]}")"
  check "re-submitted tasks" "${failed[1]} ${failed[3]}" "$(tasks_of "$JOB" | cut -d' ' -f1 | xargs)"
  check_tasks "$JOB"
  check "folders converted" \
    "$(printf '%s\0' "${listed[failed[1]]}" "${listed[failed[3]]}" | LC_ALL=C sort -z | tr '\0' '/')" \
    "$(find "$CONVERTED" -mindepth 1 -maxdepth 1 -printf '%P\0' | LC_ALL=C sort -z | tr '\0' '/')"
  submit "$(resubmission "${failed[0]}" "${failed[2]}" "${failed[@]:4}")"
  check_tasks "$JOB"
  check_targets "$ARCHIVE" "$CONVERTED"
  check_no_temporaries
}

case_node_lost() {
  # The first task to start converts one document at a time and stops just
  # before it names its last, 'letter 2.doc', with that document's temporary
  # in the target folder: its node is killed there, mid-task.
  mkdir -p "$WORK/gate"
  cat > "$WORK/gate/docconv-tree" << EOF
#!/bin/sh
if mkdir "$WORK/held" 2> /dev/null; then
  printf '%s\n' "\$3" > "$WORK/held/target"
  printf '%s\n' "\$SLURMD_NODENAME" > "$WORK/held/node"
  DOCCONV_TREE_TEST_PAUSE="name:letter 2.doc" DOCCONV_TREE_TEST_NO_TMPFILE=1 exec "$TREE" -j 1 "\$@"
fi
exec "$TREE" "\$@"
EOF
  chmod +x "$WORK/gate/docconv-tree"
  export PATH="$WORK/gate:$WORK/bin:$PATH"
  prepare
  start_job "$(command_of submit)"

  local node='' node_pid='' i pid
  for ((i = 0; i < 1000 && ${#node} == 0; ++i)); do
    sleep 0.02
    [[ -s $WORK/held/node ]] || continue
    node_pid=PID_$(cat "$WORK/held/node")
    node_pid=${!node_pid}
    for pid in $(tree_of "$node_pid"); do
      [[ $(ps -o stat= -p "$pid" 2> /dev/null) == T* ]] && node=$(cat "$WORK/held/node")
    done
  done
  [[ -n $node ]] || { fail "no task stopped mid-folder"; exit 1; }
  local target task start placed
  target=$(cat "$WORK/held/target")
  task=$(tasks_of "$JOB" | awk -v node="$node" '$2 == "RUNNING" && $4 == node { print $1 }')
  # The node crashes: all its processes killed, children before parents, so
  # that the stopped task is not woken as its parents go (the kernel
  # continues the stopped processes of a process group left orphaned), and
  # last slurmd, and with it the node's PID namespace.
  for pid in $(tree_of "$node_pid" | tac); do kill -KILL "$pid" 2> /dev/null; done
  stop_daemon "$node_pid"
  start=$(now)
  [[ -n $(find "$target" -name '.docconv-tree-*.tmp') ]] ||
    fail "the killed task left no temporary in '$target'"
  # What it had placed is up to date: the task's next run leaves it as it is.
  placed=$(cd "$target" && find . -type f ! -name '.docconv-tree-*' ! -path "./$RECORD*" -printf '%i %p\n')
  [[ -n $placed ]] || fail "the killed task had placed nothing"

  wait_job "$JOB" 60
  echo "node lost: the array ended $(seconds_since "$start") s after $node was killed," \
    "task $task had placed $(grep -c . <<< "$placed") documents"
  check_tasks "$JOB"
  local again
  again=$(tasks_of "$JOB" | awk -v task="$task" '$1 == task { print $4 }')
  [[ -n $again && $again != "$node" ]] ||
    fail "task $task did not run again on another node: it ran on [$again]"
  scontrol -o show job "${JOB}_$task" | grep -q ' Restarts=1 ' ||
    fail "task $task was not restarted once"
  local rel inode
  while read -r inode rel; do
    [[ -n $rel ]] || continue
    check "'$rel', placed before the crash" "$inode" "$(stat -c %i "$target/$rel")"
  done <<< "$placed"
  check_targets "$ARCHIVE" "$CONVERTED"
  check_no_temporaries
}

run_case
