#!/usr/bin/env bash
# The recipe for converting an archive on several machines (GNU parallel
# over ssh, one top-level folder a job), run as docs/many-machines.md writes
# it against two real sshd on loopback ports of this machine, host1 and
# host2, with this machine itself as the third host.
# The manual page's shorter example of the same runs as written there too
# (manual).
# Usage: hosts_test.sh CASE DOCCONV_TREE DOCCONV GUIDE CORPUS_DIR
# Cases: all_up failing_folder hung_host crashed_host dead_host_rerun manual.
# Exit 77 is a skip.
#
# Everything lives in a temporary folder: throwaway keys, the servers'
# and the client's configuration (no home folder is read for keys or
# written), parallel's own files (HOME points there, so ~/convert.log
# does too). `SetEnv PATH=...` in each server's configuration stands in
# for installing docconv-tree on each host, and PARALLEL_SSH="ssh -F
# CONFIG" points the guide's command at the servers. Every process the
# test starts is stopped by its pid.
set -uo pipefail

CASE=$1
TREE=$(realpath -- "$2")
DOCCONV=$(realpath -- "$3")
GUIDE=$4
CORPUS=$5
# shellcheck source=tests/skip_lib.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/skip_lib.sh"

SSHD=$(command -v sshd || echo /usr/sbin/sshd)
[[ -x $SSHD ]] || skip "sshd is missing (Debian package openssh-server)"
for tool in ssh ssh-keygen parallel perl ps timeout; do
  command -v "$tool" > /dev/null || skip "$tool is missing"
done

# The scratch folder, checks, documents and what docconv alone makes of a
# file, as the tree tests have them; the document's commands, run on the
# test's folders.
# shellcheck source=tests/tree_lib.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/tree_lib.sh"
RECIPES=$GUIDE
# shellcheck source=tests/recipe_lib.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/recipe_lib.sh"
# Each top-level folder is converted by a run of its own, which keeps its
# record at that folder's top.
RECORDS_IN='./*'
PID_host1=''  # host1's sshd, set as it starts

# A hang: the server stops first, so it starts nothing new, then every
# process below it, again until none is left running (stopped, or a
# zombie, which a signal does not change).
stop_tree() {  # stop_tree PID
  local pid state again=1
  kill -STOP "$1"
  while ((again)); do
    again=0
    for pid in $(tree_of "$1"); do
      state=$(ps -o stat= -p "$pid" 2> /dev/null) || continue
      [[ $state == [TtZ]* ]] && continue
      kill -STOP "$pid" 2> /dev/null && again=1
    done
  done
}

# --- the hosts ---------------------------------------------------------

KEYS=$WORK/ssh
SSH_CONFIG=$KEYS/config
mkdir -p "$KEYS" "$WORK/remote-tmp" "$WORK/tmp"
for key in host_key user_key; do
  ssh-keygen -q -t ed25519 -N '' -C "docconv test $key" -f "$KEYS/$key" || exit 1
done
cp "$KEYS/user_key.pub" "$KEYS/authorized_keys"
: > "$KEYS/known_hosts"
# The client configuration: a Host block for each server started, then this.
cat > "$KEYS/common" << EOF
Host *
  User $(id -un)
  IdentityFile $KEYS/user_key
  IdentitiesOnly yes
  IdentityAgent none
  UserKnownHostsFile $KEYS/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  BatchMode yes
  LogLevel ERROR
EOF

# sshd run by root drops privileges into an empty folder, /run/sshd,
# which only a running ssh service makes; without it, the server gets a
# mount namespace of its own whose /run is a folder of the test's.
SERVE=()
if ((EUID == 0)) && [[ ! -d /run/sshd ]]; then
  mkdir -p "$WORK/run/sshd"
  chmod 755 "$WORK/run" "$WORK/run/sshd"
  unshare -m true 2> /dev/null ||
    skip "sshd run by root needs /run/sshd, which is missing, and no mount namespace can be made here"
  SERVE=(unshare -m sh -c 'mount --bind "$1" /run && shift && exec "$@"' sh "$WORK/run")
fi

# Starts host NAME's sshd on a free loopback port with PATH (and
# NAME=VALUE) in its sessions' environment, and adds it to the client
# configuration.
start_host() {  # start_host NAME PATH [NAME=VALUE]
  local name=$1 path=$2 port pid tries
  for ((tries = 0; tries < 20; ++tries)); do
    port=$((20000 + RANDOM % 40000))
    cat > "$KEYS/sshd_$name" << EOF
ListenAddress 127.0.0.1:$port
HostKey $KEYS/host_key
AuthorizedKeysFile $KEYS/authorized_keys
StrictModes no
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
PermitRootLogin prohibit-password
PidFile none
SetEnv PATH=$path TMPDIR=$WORK/remote-tmp ${3:-}
EOF
    : > "$WORK/sshd_$name.log"
    "${SERVE[@]}" "$SSHD" -D -e -f "$KEYS/sshd_$name" 2> "$WORK/sshd_$name.log" &
    pid=$!
    while kill -0 "$pid" 2> /dev/null && ! grep -q '^Server listening' "$WORK/sshd_$name.log"; do
      sleep 0.02
    done
    if kill -0 "$pid" 2> /dev/null; then
      RUNNING+=("$pid")
      disown "$pid"
      eval "PID_$name=$pid"
      printf 'Host %s\n  HostName 127.0.0.1\n  Port %d\n  HostKeyAlias %s\n' \
        "$name" "$port" "$name" > "$KEYS/block_$name"
      cat "$KEYS/block_"* "$KEYS/common" > "$SSH_CONFIG"
      printf '%s %s\n' "$name" "$(cut -d' ' -f1,2 "$KEYS/host_key.pub")" >> "$KEYS/known_hosts"
      return 0
    fi
    wait "$pid"
    grep -q 'Address already in use' "$WORK/sshd_$name.log" || break
  done
  cat "$WORK/sshd_$name.log" >&2
  fail "sshd for $name did not start"
  exit 1
}

# Where docconv-tree and docconv are found: installed, as far as the
# hosts' sessions and this machine's jobs know.
INSTALLED=$(dirname -- "$TREE"):$(dirname -- "$DOCCONV")
export PATH="$INSTALLED:$PATH"
export HOME=$WORK TMPDIR=$WORK/tmp
export PARALLEL_SSH="ssh -F $SSH_CONFIG"
unset PARALLEL

# For the failure cases, every host's docconv-tree (this machine's too)
# is one that waits for the word go, and host1 holds the first job it is
# given until the test has stopped or killed it: the failure lands mid-job,
# on an idle connection as with -q, while jobs are still to be handed out.
gate_hosts() {
  mkdir -p "$WORK/gate"
  cat > "$WORK/gate/docconv-tree" << EOF
#!/bin/sh
if [ -n "\${HOLD_HERE:-}" ] && mkdir "$WORK/held" 2> /dev/null; then
  printf '%s\n' "\$2" > "$WORK/held/folder"
  sleep 60
fi
while [ ! -e "$WORK/go" ]; do sleep 0.01; done
exec "$TREE" "\$@"
EOF
  chmod +x "$WORK/gate/docconv-tree"
  export PATH="$WORK/gate:$PATH"
  start_host host1 "$WORK/gate:$INSTALLED:/usr/bin:/bin" HOLD_HERE=1
  start_host host2 "$WORK/gate:$INSTALLED:/usr/bin:/bin"
  probe host2
}

wait_until_held() {
  local i
  for ((i = 0; i < 1000; ++i)); do
    [[ -s $WORK/held/folder ]] && return 0
    sleep 0.02
  done
  fail "host1 was never given a job"
  exit 1
}

# Logs in once: a server that does not let us in is no test of the recipe.
probe() {  # probe NAME
  local out
  out=$(ssh -F "$SSH_CONFIG" -o ConnectTimeout=10 "$1" 'command -v docconv-tree' 2>&1)
  [[ $out == */docconv-tree ]] && return 0
  echo "ssh $1: $out" >&2
  cat "$WORK/sshd_$1.log" >&2
  ((EUID == 0)) || skip "cannot log in to a private sshd as $(id -un) here (see above)"
  fail "cannot log in to $1"
  exit 1
}

# --- the archive -------------------------------------------------------

# Top-level folders with names a remote shell would take apart.
FOLDERS=("Club letters" "it's \$HOME; rm -rf *" "-dash" "Brief an Müller" $'new\nline'
  'back\slash "quoted"' "plain" "\`echo no\` & more")

# The joblog's lines, without its header, as 'host exitval signal'.
joblog() {
  awk -F '\t' 'NR > 1 { print $2, $7, $8 }' "$WORK/convert.log"
}
hosts_with_jobs() { joblog | awk '$2 == 0 { print $1 }' | LC_ALL=C sort -u | tr '\n' ' '; }
# With retries, the joblog keeps only a folder's last try.
check_joblog_all_converted() {
  check "a joblog line a folder" "${#FOLDERS[@]}" "$(joblog_lines)"
  check "failures in the joblog" "" "$(joblog | awk '$2 != 0 || $3 != 0')"
}
joblog_lines() { awk 'END { print NR - 1 }' "$WORK/convert.log"; }

# --- the cases ---------------------------------------------------------

case_all_up() {
  start_host host1 "$INSTALLED:/usr/bin:/bin"
  start_host host2 "$INSTALLED:/usr/bin:/bin"
  probe host1
  probe host2

  run_recipe 30 "$(command_of check)"
  check "check exit status" 0 "$STATUS"
  check "check output" "host1	$TREE
host2	$TREE" "$(LC_ALL=C sort "$WORK/out")"

  make_archive
  local start
  start=$(now)
  run_recipe 40 "$(command_of run)"
  echo "all hosts up: ${#FOLDERS[@]} folders in $(seconds_since "$start") s"
  check "exit status" 0 "$STATUS"
  check "output" "" "$(cat "$WORK/out" "$WORK/err")"
  check_targets "$ARCHIVE" "$CONVERTED"
  check "a joblog line a folder" "${#FOLDERS[@]}" "$(joblog_lines)"
  check "hosts that converted" ": host1 host2 " "$(hosts_with_jobs)"
}

# The example of the manual page's EXAMPLES, all hosts up; parallel takes
# the test's ssh from PARALLEL_SSH, as it would a user's.
case_manual() {
  start_host host1 "$INSTALLED:/usr/bin:/bin"
  start_host host2 "$INSTALLED:/usr/bin:/bin"
  probe host1
  probe host2
  make_archive
  run_recipe 40 "$(recipe_command "$(dirname -- "${BASH_SOURCE[0]}")/../tools/docconv-tree.1" \
    hosts_test.sh manual /srv/archive "$ARCHIVE" /srv/converted "$CONVERTED")"
  check "exit status" 0 "$STATUS"
  check "output" "" "$(cat "$WORK/out" "$WORK/err")"
  check_targets "$ARCHIVE" "$CONVERTED"
  check "a joblog line a folder" "${#FOLDERS[@]}" "$(joblog_lines)"
  check "hosts that converted" ": host1 host2 " "$(hosts_with_jobs)"
}

case_failing_folder() {
  start_host host1 "$INSTALLED:/usr/bin:/bin"
  start_host host2 "$INSTALLED:/usr/bin:/bin"
  probe host1
  make_archive
  # A folder where a document's target should go fails that document on
  # every host; the rest of its folder converts.
  local bad="Brief an Müller"
  mkdir -p "$CONVERTED/$bad/letter 1.doc"
  run_recipe 40 "$(command_of run)"
  check "exit status" 1 "$STATUS"
  grep -qF "letter 1.doc" "$WORK/err" || fail "the failed document is not named: $(cat "$WORK/err")"
  check "a joblog line a folder" "${#FOLDERS[@]}" "$(joblog_lines)"
  check "exit values of failed folders" 1 "$(joblog | awk '$2 != 0 { print $2 }')"
  awk -F '\t' '$7 == 1 { print $9 }' "$WORK/convert.log" | grep -q 'Brief' ||
    fail "the failed folder in the joblog is not '$bad'"
  rmdir "$CONVERTED/$bad/letter 1.doc"
  # Once mended, the re-run converts that folder alone.
  run_recipe 40 "$(command_of rerun)"
  check "re-run exit status" 0 "$STATUS"
  check "folders the re-run ran" 1 "$(($(joblog_lines) - ${#FOLDERS[@]}))"
  check_targets "$ARCHIVE" "$CONVERTED"
}

case_hung_host() {
  gate_hosts
  make_archive
  start_recipe 50 "$(command_of run)"
  local start
  wait_until_held
  stop_tree "$PID_host1"
  start=$(now)
  touch "$WORK/go"
  end_recipe
  echo "hung host: the run ended $(seconds_since "$start") s after the hang"
  check "exit status" 0 "$STATUS"
  check_targets "$ARCHIVE" "$CONVERTED"
  check_joblog_all_converted
  check "hosts that converted" ": host2 " "$(hosts_with_jobs)"
}

case_crashed_host() {
  gate_hosts
  make_archive
  start_recipe 40 "$(command_of run)"
  local start
  wait_until_held
  stop_daemon "$PID_host1"
  start=$(now)
  touch "$WORK/go"
  end_recipe
  echo "crashed host: the run ended $(seconds_since "$start") s after the crash"
  check "exit status" 0 "$STATUS"
  check_targets "$ARCHIVE" "$CONVERTED"
  check_joblog_all_converted
  check "hosts that converted" ": host2 " "$(hosts_with_jobs)"
}

case_dead_host_rerun() {
  gate_hosts
  make_archive
  local once
  once=$(command_of run)
  [[ $once == *" --retries 3 "* ]] || { fail "the run command has no --retries 3"; exit 1; }
  start_recipe 40 "${once/ --retries 3 / }"
  wait_until_held
  stop_daemon "$PID_host1"
  touch "$WORK/go"
  end_recipe
  local failed
  failed=$(joblog | awk '$2 != 0' | wc -l)
  echo "dead host without retries: $failed of ${#FOLDERS[@]} folders failed"
  check "exit status is the failed folders" "$failed" "$STATUS"
  ((failed >= 1)) || fail "no folder failed on the dead host"
  check "failures other than host1's lost connections" "" \
    "$(joblog | awk '$2 != 0 && ($1 != "host1" || $2 != 255)')"
  local start
  start=$(now)
  run_recipe 40 "$(command_of rerun)"
  echo "dead host: the re-run took $(seconds_since "$start") s"
  check "re-run exit status" 0 "$STATUS"
  check "folders the re-run ran" "$failed" "$(($(joblog_lines) - ${#FOLDERS[@]}))"
  check_targets "$ARCHIVE" "$CONVERTED"
}

run_case
