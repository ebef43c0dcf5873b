# shellcheck shell=bash
# Shared by the tests that run the documentation's recipes as written: the
# block that follows a marker line in a markdown file or a manual page, with
# its example paths swapped for the test's own, run under a time limit, and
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

# The example after the marker line of SCRIPT and NAME, as a reader would
# type it. In a markdown file (marker '<!-- tests/SCRIPT: NAME -->') the
# indented code block that follows, without its indent, blank lines inside
# it kept; or, where a table follows, the code span of the last cell of
# each of its rows, '\|' read as '|'. In a manual page (marker
# '.\" tests/SCRIPT: NAME', on the line before .EX or .nf) the lines up to
# .EE or .fi with their escapes read as groff prints them.
recipe_block() {  # recipe_block FILE SCRIPT NAME
  case $1 in
    *.[1-9]) manual_block "$@" ;;
    *) markdown_block "$@" ;;
  esac
}

markdown_block() {  # markdown_block FILE SCRIPT NAME
  awk -v marker="<!-- tests/$2: $3 -->" '
    $0 == marker { found = 1; next }
    !found { next }
    /^\|/ && !started {
      table = 1
      if (++rows <= 2) next  # the header and its rule
      line = $0
      gsub(/\\\|/, "\001", line)
      n = split(line, cells, "|")
      cell = cells[n - 1]
      sub(/^[ \t]*`/, "", cell)
      sub(/`[ \t]*$/, "", cell)
      gsub(/\001/, "|", cell)
      print cell
      next
    }
    table { exit }
    /^    / { printf "%s", blanks; blanks = ""; print substr($0, 5); started = 1; next }
    /^[ \t]*$/ { if (started) blanks = blanks "\n"; next }
    { exit }
  ' "$1"
}

# An awk function, unescape(line): a line of a manual page as groff prints
# it, for the escapes the pages use.
ROFF_TEXT='
  function unescape(s, out, i, c, name) {
    out = ""
    while ((i = index(s, "\\")) > 0) {
      out = out substr(s, 1, i - 1)
      c = substr(s, i + 1, 1)
      s = substr(s, i + 2)
      if (c == "-") out = out "-"
      else if (c == "e") out = out "\\"
      else if (c == "f") s = substr(s, 2)
      else if (c == "(") {
        name = substr(s, 1, 2)
        s = substr(s, 3)
        out = out (name == "aq" ? "\047" : name == "dq" ? "\"" : name == "ti" ? "~" : "\\(" name)
      } else if (c == " " || c == "~") out = out " "
      else if (c != "&" && c != "%") out = out "\\" c
    }
    return out s
  }
'

manual_block() {  # manual_block FILE SCRIPT NAME
  MARKER=".\\\" tests/$2: $3" awk "$ROFF_TEXT"'
    $0 == ENVIRON["MARKER"] { found = 1; next }
    !found { next }
    !inside && /^\.(EX|nf)$/ { inside = 1; next }
    !inside || /^\.(EE|fi)$/ { exit }
    { print unescape($0) }
  ' "$1"
}

# The block with each FROM replaced by its TO (swap_paths). Fails the test
# and ends it where the file has no such block.
recipe_command() {  # recipe_command FILE SCRIPT NAME [FROM TO]...
  local file=$1 script=$2 name=$3 text
  shift 3
  text=$(recipe_block "$file" "$script" "$name")
  [[ -n $text ]] || { fail "no '$name' block for tests/$script in $file"; exit 1; }
  swap_paths "$text" "$@"
}

# TEXT with each FROM replaced by its TO, in one pass from left to right,
# trying the pairs in the order given at each place: name a longer FROM
# before one it begins with (~/converted/disk1 before disk1).
swap_paths() {  # swap_paths TEXT [FROM TO]...
  local text=$1 out="" i to from
  shift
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

# The lines of PROGRAM --help under its 'Examples:' line, up to the next
# blank line, without their indent.
help_examples() {  # help_examples PROGRAM
  "$1" --help | awk '/^Examples:$/ { on = 1; next } on && /^$/ { exit } on { sub(/^ +/, ""); print }'
}

# The text of section NAME of a manual page (from '.SH NAME' to the next
# .SH), with its escapes read as groff prints them and its fonts dropped.
manual_section() {  # manual_section FILE NAME
  SECTION=".SH $2" awk "$ROFF_TEXT"'
    $0 == ENVIRON["SECTION"] { on = 1; next }
    on && /^\.SH / { exit }
    on { print unescape($0) }
  ' "$1"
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
