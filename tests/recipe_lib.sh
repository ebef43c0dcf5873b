# shellcheck shell=bash
# Shared by the tests that run the documentation's recipes as written: the
# indented block that follows a marker line in a markdown file, with its
# example paths swapped for the test's own, run under a time limit, and
# whatever it started ended, by pid, when it hangs.
# Source tree_lib.sh first (fail, WORK). Tests that use recipe and
# command_of set RECIPES (the document) before sourcing this file.

# The test's own folders for a recipe's /srv/archive, /srv/converted
# and /srv/jobs.
ARCHIVE=$WORK/archive
CONVERTED=$WORK/converted
JOBS=$WORK/jobs
RUNNER= # pid of the running recipe, if any

# The archive: in each top-level folder named in FOLDERS, three documents
# and one more a folder deeper.
make_archive() {
  local f i n=0
  for f in "${FOLDERS[@]}"; do
    mkdir -p "$ARCHIVE/$f/inner folder"
    for ((i = 0; i < 3; ++i)); do
      doc "$ARCHIVE/$f/letter $i.doc" $((n++))
    done
    doc "$ARCHIVE/$f/inner folder/deep.doc" $((n++))
  done
}

now() { date +%s.%N; }
seconds_since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

# The indented code block after the line '<!-- tests/SCRIPT: NAME -->',
# without its indent; blank lines inside the block are kept.
recipe_block() {  # recipe_block FILE SCRIPT NAME
  awk -v marker="<!-- tests/$2: $3 -->" '
    $0 == marker { found = 1; next }
    !found { next }
    /^    / { printf "%s", blanks; blanks = ""; print substr($0, 5); started = 1; next }
    /^[ \t]*$/ { if (started) blanks = blanks "\n"; next }
    { exit }
  ' "$1"
}

# The block with each FROM replaced by its TO, in one pass from left to
# right, trying the pairs in the order given at each place: name a longer
# FROM before one it begins with (~/converted/disk1 before disk1). Fails
# the test and ends it where the file has no such block.
recipe_command() {  # recipe_command FILE SCRIPT NAME [FROM TO]...
  local file=$1 script=$2 name=$3 text out="" i to from
  shift 3
  text=$(recipe_block "$file" "$script" "$name")
  [[ -n $text ]] || { fail "no '$name' block for tests/$script in $file"; exit 1; }
  while [[ -n $text ]]; do
    for ((i = 1; i < $#; i += 2)); do
      from=${!i} to=$((i + 1))
      if [[ $text == "$from"* ]]; then
        out+=${!to}
        text=${text:${#from}}
        continue 2
      fi
    done
    out+=${text:0:1}
    text=${text:1}
  done
  printf '%s\n' "$out"
}

# The block of $RECIPES marked for the running test script.
recipe() {  # recipe NAME
  recipe_block "$RECIPES" "$(basename -- "$0")" "$1"
}

# The command as written, but on the test's folders.
command_of() {  # command_of NAME
  recipe_command "$RECIPES" "$(basename -- "$0")" "$1" \
    /srv/archive "$ARCHIVE" /srv/converted "$CONVERTED" /srv/jobs "$JOBS"
}

# A process and all its descendants, parents before children.
tree_of() {  # tree_of PID
  local queue=("$1") pid
  while ((${#queue[@]})); do
    pid=${queue[0]}
    queue=("${queue[@]:1}")
    echo "$pid"
    # shellcheck disable=SC2207
    queue+=($(ps -o pid= --ppid "$pid" 2> /dev/null))
  done
}

kill_tree() {  # kill_tree PID: SIGKILL, each by pid, stopped ones too
  local pid
  for pid in $(tree_of "$1"); do kill -KILL "$pid" 2> /dev/null; done
}

# What the test started and must stop by pid at its end: its servers and
# daemons. Then the running recipe and these go, each with everything it
# started, and the scratch folder after them.
RUNNING=()

# Stops a daemon the test started, and forgets its pid: once it has ended,
# that pid may be any other process's, another test's among them, which
# the end of this test would kill.
stop_daemon() {  # stop_daemon PID
  local pid kept=()
  kill_tree "$1"
  for pid in "${RUNNING[@]}"; do [[ $pid == "$1" ]] || kept+=("$pid"); done
  RUNNING=("${kept[@]}")
}
stop_all() {
  local pid
  [[ -z $RUNNER ]] || kill_tree "$RUNNER"
  for pid in "${RUNNING[@]}"; do kill_tree "$pid"; done
  chmod -R u+rwx "$WORK" 2> /dev/null
  rm -rf "$WORK"
}
trap stop_all EXIT

# Runs a command of the document, at most LIMIT seconds; leaves its exit
# status in STATUS and its output in $WORK/out and $WORK/err.
run_recipe() {  # run_recipe LIMIT COMMAND_TEXT
  start_recipe "$@"
  end_recipe
}
start_recipe() {  # start_recipe LIMIT COMMAND_TEXT: the same in the background
  LIMIT=$1
  timeout -k 5 "$1" bash -c "$2" > "$WORK/out" 2> "$WORK/err" &
  RUNNER=$!
}
end_recipe() {
  wait "$RUNNER"
  STATUS=$?
  RUNNER=
  ((STATUS != 124 && STATUS != 137)) || fail "the run did not end within $LIMIT s"
}

# Runs TEXT with bash in the current folder, standard input empty, its
# output in $WORK/recipe.out and $WORK/recipe.err. Leaves its exit status
# in STATUS and its run time in SECONDS_TAKEN; a run still going after
# LIMIT seconds fails the test, and it and everything it started are
# killed (STATUS is then 137).
run_block() {  # run_block LIMIT TEXT [BASH_OPTION]...
  local limit=$1 text=$2 pid start=$EPOCHREALTIME deadline=$((SECONDS + $1))
  shift 2
  bash "$@" -c "$text" < /dev/null > "$WORK/recipe.out" 2> "$WORK/recipe.err" &
  pid=$!
  while kill -0 "$pid" 2> /dev/null; do
    if ((SECONDS > deadline)); then
      fail "the recipe did not end within $limit s: $(tail -3 "$WORK/recipe.out")"
      kill_tree "$pid"
      break
    fi
    sleep 0.05
  done
  wait "$pid"
  # shellcheck disable=SC2034  # the caller's
  STATUS=$?
  # shellcheck disable=SC2034
  SECONDS_TAKEN=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
}
