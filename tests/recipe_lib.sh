# Shared by the tests that run a documented recipe as it is written: the
# commands read from the marked blocks of a document, put on the test's own
# folders, run with a time limit, and the processes they leave stopped by
# pid. Source tree_lib.sh first (WORK, fail), then set RECIPES (the
# document) and source this file.

# The test's own folders for the recipe's /srv/archive, /srv/converted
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

# The indented block that follows the line '<!-- tests/TEST: NAME -->',
# TEST being the name of the running test script.
recipe() {  # recipe NAME
  awk -v marker="<!-- tests/$(basename -- "$0"): $1 -->" '
    $0 == marker { found = 1; next }
    found && /^    / { print substr($0, 5); started = 1; next }
    started { exit }
  ' "$RECIPES"
}

# The command as written, but on the test's folders.
command_of() {  # command_of NAME
  local text
  text=$(recipe "$1")
  [[ -n $text ]] || { fail "no '$1' command in $RECIPES"; exit 1; }
  text=${text//\/srv\/archive/$ARCHIVE}
  text=${text//\/srv\/converted/$CONVERTED}
  text=${text//\/srv\/jobs/$JOBS}
  printf '%s\n' "$text"
}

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
