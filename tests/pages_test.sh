#!/usr/bin/env bash
# The examples of the pages, run as they are written there, on the shipped
# example archive: the manual pages, both programs' --help, and docs/.
#
# Each example runs in a home folder of its own (HOME, and the folder it
# runs in) that holds what the pages name: old-archive, a copy of
# examples/archive; examples/, a copy of the source tree's; LETTER.DOC,
# NEWS.DOC, 'My letter to the bank.doc' and 'Minutes 1987.doc', copies of
# the sample document, and LETTERS/, a folder of two; DOCCONV.COM where it
# is built. /media/floppy and /mnt/floppy are a folder of the test's that
# holds the example archive and LETTER.DOC; /tmp/look and /path/to/folder
# (DOCCONV.COM and SAMPLE.DOC) are folders of the test's. The programs are
# found on the PATH, as installed.
#
# An example gets the exit status its case gives it. One shown with what it
# prints ('$ ' before each command) must print just that, but for what
# varies from run to run: the time and rate of a summary, and the order of
# a run's lines of files, which follows its threads. The DOS pages, which
# DOS users read as they are, hold no markers: every indented DOCCONV
# command line of theirs is an example.
#
# Usage: pages_test.sh CASE DOCCONV_TREE DOCCONV SOURCE_DIR BUILD_DIR [DOCCONV_COM]
# Cases: manual_tree manual_docconv help options archive text html images
#   exit_status plain_text skips installed dosbox dos_prompt dos_image.
# Exit 77 is a skip, saying why.
set -uo pipefail

CASE=$1
TREE=$(realpath -- "$2")
DOCCONV=$(realpath -- "$3")
SOURCE=$(realpath -- "$4")
BUILD=$(realpath -- "$5")
COM=${6:-}
CORPUS=/nonexistent
# shellcheck source=tests/tree_lib.sh
source "$(dirname "$0")/tree_lib.sh"
# shellcheck source=tests/recipe_lib.sh
source "$(dirname "$0")/recipe_lib.sh"

MANUAL_TREE=$SOURCE/tools/docconv-tree.1
MANUAL=$SOURCE/docs/docconv.1
DOCS=$SOURCE/docs
SAMPLE=$SOURCE/examples/SAMPLE.DOC
SAMPLE_TARGET=$SOURCE/examples/SAMPLE.TXT
COMPLETE=$'Starting Conversion\r\nConversion Complete\r'

# A program the case cannot do without: a skip, but in CI, which installs
# every package of .ci/packages, a failure.
need() {  # need PROGRAM PACKAGE
  command -v "$1" > /dev/null && return 0
  if [[ -n ${CI:-} ]]; then
    echo "FAIL: $1 is missing, but CI must run this test (.ci/packages lists $2)" >&2
    exit 1
  fi
  skip "$1 is missing (Debian package $2)"
}
need_com() {
  need dosbox dosbox
  [[ -n $COM && -f $COM ]] || skip "DOCCONV.COM is not built here"
}

# The programs, as installed; less, where it is missing, as cat.
BIN=$WORK/bin
mkdir -p "$BIN"
ln -s "$TREE" "$BIN/docconv-tree"
ln -s "$DOCCONV" "$BIN/docconv"
if ! command -v less > /dev/null; then
  printf '#!/bin/sh\nexec cat "$@"\n' > "$BIN/less"
  chmod +x "$BIN/less"
fi
export PATH="$BIN:$PATH" HOME=$WORK/home
FLOPPY=$WORK/floppy
LOOK=$WORK/look
FOLDER=$WORK/folder

# A new home, the current folder, and the folders the pages name.
make_home() {
  cd "$WORK" || exit 1
  chmod -R u+rwx "$HOME" "$FLOPPY" "$LOOK" "$FOLDER" 2> /dev/null
  rm -rf "$HOME" "$FLOPPY" "$LOOK" "$FOLDER"
  mkdir -p "$HOME/LETTERS" "$FOLDER"
  cp -R "$SOURCE/examples/archive" "$HOME/old-archive"
  cp -R "$SOURCE/examples" "$HOME/examples"
  local name
  for name in LETTER.DOC NEWS.DOC "My letter to the bank.doc" "Minutes 1987.doc" \
    LETTERS/LETTER.DOC LETTERS/NEWS.DOC; do
    cp "$SAMPLE" "$HOME/$name"
  done
  cp -R "$SOURCE/examples/archive" "$FLOPPY"
  cp "$SAMPLE" "$FLOPPY/LETTER.DOC"
  cp "$SAMPLE" "$FOLDER/SAMPLE.DOC"
  if [[ -n $COM && -f $COM ]]; then
    cp "$COM" "$HOME/DOCCONV.COM"
    cp "$COM" "$FOLDER/DOCCONV.COM"
  fi
  cd "$HOME" || exit 1
}

# Example NAME of PAGE as written, on the test's folders.
example_text() {  # example_text PAGE NAME
  recipe_command "$1" pages_test.sh "$2" /media/floppy "$FLOPPY" /mnt/floppy "$FLOPPY" \
    /tmp/look "$LOOK" /path/to/folder "$FOLDER"
}

# What a run prints, but for what varies from run to run: the time and rate
# of the summary, and the order of the lines of files (they follow the
# threads), which come sorted after the rest.
normalise() {
  local listing='^(converted|copied|up to date|newer|edited|conflict|gone|gone, edited|removed|left out|skipped|would [a-z]+|docconv-tree:) '
  sed -E 's/ in [0-9]+\.[0-9] s, [0-9]+ files\/s\)$/ in T s, R files\/s)/' > "$WORK/normal"
  grep -Ev "$listing" "$WORK/normal"
  grep -E "$listing" "$WORK/normal" | LC_ALL=C sort
}

# Runs example NAME of PAGE in the current folder; STATUS is its exit
# status, $WORK/recipe.out and .err what it printed. Shown with what it
# prints, its commands run in turn, each but the last must succeed, and
# together they must print what the page shows.
run_example() {  # run_example PAGE NAME
  local page=$1 name=$2 text line commands=() shown="" i
  text=$(example_text "$page" "$name") || {
    fail "$(basename "$page"): no example '$name'"
    STATUS=-1
    return
  }
  if [[ $text != '$ '* ]]; then
    run_block 60 "$text" -e
    return
  fi
  while IFS= read -r line; do
    if [[ $line == '$ '* ]]; then
      commands+=("${line:2}")
    else
      shown+=$line$'\n'
    fi
  done <<< "$text"
  : > "$WORK/printed"
  for i in "${!commands[@]}"; do
    run_block 60 "${commands[i]}"
    cat "$WORK/recipe.out" "$WORK/recipe.err" >> "$WORK/printed"
    ((i == ${#commands[@]} - 1 || STATUS == 0)) ||
      fail "$(basename "$page") $name: '${commands[i]}' exit $STATUS: $(cat "$WORK/recipe.err")"
  done
  check "$(basename "$page") $name: what it prints" "$(printf '%s' "$shown" | normalise)" \
    "$(normalise < "$WORK/printed")"
}

# Example NAME of PAGE, in a new home, after the examples BEFORE of the same
# page, which must succeed; its exit status must be STATUS.
example() {  # example PAGE NAME STATUS [BEFORE]...
  local page=$1 name=$2 status=$3 before
  shift 3
  make_home
  for before; do
    run_example "$page" "$before"
    ((STATUS == 0)) ||
      fail "$(basename "$page") $name: $before, run first, exit $STATUS: $(cat "$WORK/recipe.err")"
  done
  run_example "$page" "$name"
  check "$(basename "$page") $name: exit status" "$status" "$STATUS"
}

# Each line of example NAME of PAGE (a table's rows), each in a new home;
# each must exit 0.
each_line() {  # each_line PAGE NAME
  local line n=0
  while IFS= read -r line; do
    make_home
    run_block 60 "$line" -e
    check "$(basename "$1") $2: '$line': exit status" 0 "$STATUS"
    ((++n))
  done < <(example_text "$1" "$2")
  ((n > 0)) || fail "$(basename "$1"): no lines in '$2'"
}

out() { cat "$WORK/recipe.out"; }
same_file() {  # same_file WHAT EXPECTED ACTUAL
  cmp -s "$2" "$3" || fail "$1: $3 is not $(basename "$2")"
}

# The form of a progress line or a summary: figures as N, sizes as SIZE,
# times left as TIME, and the counts of a summary line by kind or reason
# left out, since they follow the tree.
form() {
  sed -E -e 's/[0-9]+(\.[0-9]+)? (B|KiB|MiB|GiB|TiB)/SIZE/g' \
    -e 's/[0-9]+:[0-9]{2}(:[0-9]{2})?|--:--/TIME/g' -e 's/[0-9]+/N/g' \
    -e '/^Converted:/!s/ \(.*\)$//'
}

# The progress line a run on a terminal draws last, and the summary lines
# of docs/archive.md's summary example: what the pages' forms are held to.
progress_line() {
  make_home
  script -qec "docconv-tree ~/old-archive ~/converted" /dev/null < /dev/null > "$WORK/tty" 2>&1
  tr '\r' '\n' < "$WORK/tty" | sed 's/\x1b\[K//g' | grep ' files  ' | tail -n 1
}
summary_lines() {
  make_home
  run_example "$DOCS/archive.md" summary > /dev/null
  grep -E '^[A-Z][a-z ]+: [0-9]' "$WORK/printed"
}
check_form() {  # check_form WHAT PAGE_TEXT PRINTED
  [[ -n $3 ]] || fail "$1: nothing printed to compare with"
  check "$1: the form of what it shows" "$(form <<< "$3")" "$(form <<< "$2")"
}

# --- the manual pages ----------------------------------------------------

case_manual_tree() {
  local m=$MANUAL_TREE name
  need script bsdutils
  for name in jobs force include exclude suffix no-sync to others charset checksum delete; do
    example "$m" "$name" 0
  done
  example "$m" verify 0 keep-report
  check "verify: what it verified" "Verified: 8 (targets: 4, documents: 4)" \
    "$(grep '^Verified' "$WORK/recipe.out")"
  example "$m" quiet 0
  check "quiet: what it prints" "" "$(cat "$WORK/recipe.out" "$WORK/recipe.err")"
  example "$m" dry-run 0
  check "dry-run: the documents it would convert" 4 "$(grep -c '^would convert ' "$WORK/recipe.out")"
  example "$m" report 0
  check "report: the header alone" $'path\tsize\tkind\toutcome' "$(out)"
  example "$m" streams 0
  same_file "streams" "$SAMPLE_TARGET" NEWS.TXT
  # The report's outcome column: nothing after one run, every document
  # up to date after a run again.
  example "$m" awk 0 keep-report
  check "awk after a run" "" "$(out)"
  example "$m" awk 0 keep-report keep-report
  check "awk after a run again" "4 up to date" "$(cut -f 4 "$WORK/recipe.out" | uniq -c | sed 's/^ *//')"
  # --index reads the record that the run before wrote.
  make_home
  run_example "$m" keep-report
  run_example "$m" index
  check "index: exit status" 0 "$STATUS"
  [[ -s converted/index.html ]] || fail "index: no converted/index.html"
  example "$m" one-document 0 keep-report
  [[ -s letter.txt && -s "converted/Minutes 1987.txt" ]] ||
    fail "one-document: no letter.txt or converted/Minutes 1987.txt"
  check_form "OUTPUT progress" "$(recipe_block "$m" pages_test.sh progress)" "$(progress_line)"
  check_form "OUTPUT summary" "$(recipe_block "$m" pages_test.sh summary)" "$(summary_lines)"
}

case_manual_docconv() {
  example "$MANUAL" one 0
  check "one: console" "$COMPLETE" "$(out)"
  same_file "one" "$SAMPLE_TARGET" LETTER.TXT
  example "$MANUAL" drive 0
  check "drive: console" "$COMPLETE" "$(out)"
  same_file "drive" "$SAMPLE_TARGET" LETTER.TXT
  example "$MANUAL" tree 0
  check "tree: documents converted" 4 \
    "$(find converted -type f ! -name docconv-record.sqlite ! -name index.html | wc -l)"
  check "tree: the text" "$(docconv-tree --to text "$SAMPLE" -)" "$(cat LETTER.txt)"
}

# Every long option in the list of a program's --help (a line that begins
# with it, after its short form) is in its manual page's SYNOPSIS and
# OPTIONS.
case_options() {
  local program page option section text
  for program in docconv-tree docconv; do
    page=$MANUAL_TREE
    [[ $program == docconv ]] && page=$MANUAL
    for section in SYNOPSIS OPTIONS; do
      text=$(manual_section "$page" "$section")
      [[ -n $text ]] || fail "$(basename "$page") has no $section"
      while IFS= read -r option; do
        grep -qE -- "$option([^a-z-]|$)" <<< "$text" ||
          fail "$(basename "$page"): $section lacks $option, which $program --help lists"
      done < <("$program" --help | grep -oE -- '^ {2,}(-[a-zA-Z], )?--[a-z][a-z-]*' |
        grep -oE -- '--[a-z-]+' | LC_ALL=C sort -u)
    done
  done
}

case_help() {
  local program line n
  for program in docconv-tree docconv; do
    n=0
    while IFS= read -r line; do
      make_home
      run_block 60 "$(swap_paths "$line" /media/floppy "$FLOPPY" /mnt/floppy "$FLOPPY")" -e
      check "$program --help: '$line': exit status" 0 "$STATUS"
      ((++n))
    done < <(help_examples "$program")
    ((n > 0)) || fail "$program --help shows no examples"
  done
}

# --- docs/ ----------------------------------------------------------------

case_archive() {
  local a=$DOCS/archive.md
  need script bsdutils
  example "$a" report-run 0
  check "report-run: report lines" 5 "$(wc -l < archive.tsv)"
  example "$a" letter 0
  [[ -s letter.txt ]] || fail "letter: no letter.txt"
  each_line "$a" options
  example "$a" summary 0
  example "$a" kinds 0
  example "$a" edits 0 kinds
  example "$a" gone 0 kinds
  example "$a" verify 1 report-run
  example "$a" streams 0
  same_file "streams" "$SAMPLE_TARGET" NEWS.TXT
  example "$a" report 0
  check "report: the header alone" $'path\tsize\tkind\toutcome' "$(out)"
  check_form "the progress line" "$(recipe_block "$a" pages_test.sh progress)" "$(progress_line)"
}

case_text() {
  local t=$DOCS/text.md
  example "$t" trees 0
  check "trees: texts" 4 "$(find readable -name '*.txt' | wc -l)"
  example "$t" bytes 0
  example "$t" text 0
}

case_html() {
  local h=$DOCS/html.md
  need tidy tidy
  example "$h" html-trees 0
  check "html-trees: pages" 4 \
    "$(find access -name '*.html' -not -path 'access/floppy/*' -not -name index.html | wc -l)"
  [[ -s access/floppy/LETTER.DOC.html ]] || fail "html-trees: no access/floppy/LETTER.DOC.html"
  example "$h" html-tidy 0 html-trees
  check "html-tidy: what it says" "" "$(cat "$WORK/recipe.out" "$WORK/recipe.err")"
  example "$h" html-body 0
  make_home
  run_example "$h" html-trees
  run_example "$h" html-index
  check "html-index: exit status" 0 "$STATUS"
  local name
  for name in "-Autumn letter.doc" "Spring meeting.doc" "Welcome.doc" "Disk catalogue, part 1.doc"; do
    grep -qF "<td class=\"name\">$name</td>" access/index.html || fail "html-index: no row of $name"
  done
}

# A floppy-disk image made as the archive guide makes one, and converted
# as the manual page's example converts one.
case_images() {
  need mkfs.vfat dosfstools
  need mcopy mtools
  make_home
  run_example "$DOCS/archive.md" image
  check "archive.md image: exit status" 0 "$STATUS"
  run_example "$MANUAL_TREE" floppy
  check "floppy: exit status" 0 "$STATUS"
  same_file "floppy" "$SAMPLE_TARGET" converted/disk1/LETTERS/LETTER.txt
}

# What the manual page's EXIT STATUS says, one row a situation: its status,
# what it is, how it is made in a new home, the run, and a line of what the
# run prints that shows the situation is the one meant.
EXITS=(
  "0|a file that is no document, copied|echo notes > old-archive/NOTES.txt|docconv-tree old-archive converted|copied    NOTES.txt (text)"
  "0|a target edited since its conversion|docconv-tree old-archive converted > /dev/null && touch converted/Manuals/*.doc|docconv-tree old-archive converted|edited    Manuals/Disk catalogue, part 1.doc"
  "0|a target later than its document, and no record, newer|docconv-tree old-archive converted > /dev/null && rm converted/docconv-record.sqlite && touch converted/Manuals/*.doc|docconv-tree old-archive converted|newer     Manuals/Disk catalogue, part 1.doc"
  "0|a document gone|docconv-tree old-archive converted > /dev/null && rm old-archive/Manuals/*.doc|docconv-tree old-archive converted|gone      Manuals/Disk catalogue, part 1.doc"
  "0|--verify of what is as converted|docconv-tree old-archive converted > /dev/null|docconv-tree --verify old-archive converted|Changed: 0"
  "0|a link skipped and a document left out|ln -s Manuals old-archive/link|docconv-tree --exclude '*Autumn*' old-archive converted|Skipped: 1 (symbolic link: 1)"
  "0|a dry run|:|docconv-tree -n old-archive converted|would convert Club letters/Welcome.doc"
  "0|--help and --version|:|docconv-tree --help && docconv-tree --version|docconv-tree (docconv)"
  "1|a dry run of two documents on one target|cp old-archive/Manuals/*.doc old-archive/Manuals/catalogue.bak && cp old-archive/Manuals/*.doc old-archive/Manuals/catalogue.doc|docconv-tree -n --suffix txt old-archive converted|catalogue.doc"
  "1|a target folder that cannot be made|mkdir converted && touch converted/Manuals|docconv-tree old-archive converted|Folders failed: 1"
  "1|a document and its target both changed, a conflict|docconv-tree old-archive converted > /dev/null && touch old-archive/Manuals/*.doc converted/Manuals/*.doc|docconv-tree old-archive converted|both changed since its conversion"
  "1|--verify of a target changed|docconv-tree old-archive converted > /dev/null && echo more >> converted/Manuals/*.doc|docconv-tree --verify converted|changed   Manuals/Disk catalogue, part 1.doc (target)"
  "1|standard output that takes nothing|:|docconv-tree old-archive converted > /dev/full|cannot write to standard output"
  "2|a bad option value|:|docconv-tree -j 0 old-archive converted|-j needs a number"
  "2|a SOURCE that is missing|:|docconv-tree no-archive converted|cannot find SOURCE"
  "2|TARGET_DIR inside SOURCE_DIR|:|docconv-tree old-archive old-archive/converted|is SOURCE_DIR or inside it"
  "2|a TARGET of - for a folder|:|docconv-tree old-archive -|is a folder"
  "2|the report and the target both on standard output|:|docconv-tree --report - LETTER.DOC -|would share standard output"
  "2|a file in the record's place that is no record|mkdir converted && echo notes > converted/docconv-record.sqlite|docconv-tree old-archive converted|is not a record of docconv-tree"
  "2|--verify of a folder that holds no record|:|docconv-tree --verify old-archive|holds no record of conversions"
  "2|an export of a folder that holds no record|:|docconv-tree --premis old-archive|no record of conversions in 'old-archive'"
)
case_exit_status() {
  local row status what setup command printed
  for row in "${EXITS[@]}"; do
    IFS='|' read -r status what setup command printed <<< "$row"
    [[ $command == *'/dev/full'* && ! -c /dev/full ]] && continue
    make_home
    run_block 30 "$setup"
    check "$what: the situation" 0 "$STATUS"
    run_block 30 "$command"
    check "$what: exit status" "$status" "$STATUS"
    grep -qF -- "$printed" "$WORK/recipe.out" "$WORK/recipe.err" ||
      fail "$what: no '$printed' in: $(cat "$WORK/recipe.out" "$WORK/recipe.err")"
  done
}

# The converter's pages do not call its target plain text, and those of the
# host point to readable text (the DOS manual holds nothing of the host).
case_plain_text() {
  local what text
  for what in "docconv.1 NAME" "docconv.1 DESCRIPTION" "docconv --help" "the package" \
    README.TXT DOCCONV.TXT; do
    case $what in
      docconv.1*) text=$(manual_section "$MANUAL" "${what#* }") ;;
      "docconv --help") text=$(docconv --help) ;;
      "the package") text=$(sed -n '/^set(CPACK_PACKAGE_DESCRIPTION[_A-Z]* "/,/")$/p' "$BUILD/CPackConfig.cmake") ;;
      *) text=$(cat "$DOCS/$what") ;;
    esac
    text=$(tr -s ' \r\n' ' ' <<< "$text")
    [[ -n $text ]] || fail "$what: nothing to read"
    [[ $text =~ (into|to|as)\ plain\ text ]] && fail "$what calls the target plain text"
    [[ $what == "docconv.1 NAME" || $what == DOCCONV.TXT || $text == *'docconv-tree --to text'* ]] ||
      fail "$what does not point to docconv-tree --to text for readable text"
  done
}

# The command of docs/testing.md that lists the skipped tests and their
# reasons, on a CTest project of the test's: a script test that skips, one
# that exits 77 without a reason (which fails), a GoogleTest test that
# skips, and two that pass.
case_skips() {
  need cmake cmake
  need ctest cmake
  local p=$WORK/project
  mkdir -p "$p/tests"
  cp "$SOURCE/tests/skip_lib.sh" "$p/tests/"
  cat > "$p/tests/cases.sh" << 'EOF'
source "$(dirname "$0")/skip_lib.sh"
case $1 in
  skips) skip "the tool it needs is missing" ;;
  silent) exit 77 ;;
esac
EOF
  cat > "$p/cases.cc" << 'EOF'
#include <gtest/gtest.h>
TEST(Corpus, Skips) { GTEST_SKIP() << "no corpus here"; }
TEST(Corpus, Runs) { SUCCEED(); }
EOF
  cat > "$p/CMakeLists.txt" << EOF
cmake_minimum_required(VERSION 3.25)
project(skips LANGUAGES CXX)
enable_testing()
include($SOURCE/cmake/ScriptTests.cmake)
docconv_script_tests(script cases.sh 30 CASES skips silent passes)
find_package(GTest REQUIRED)
include(GoogleTest)
add_executable(cases cases.cc)
target_link_libraries(cases GTest::gtest_main)
gtest_discover_tests(cases)
EOF
  (cmake -S "$p" -B "$p/build" && cmake --build "$p/build") > "$WORK/build.log" 2>&1 ||
    { fail "the test project does not build: $(tail -5 "$WORK/build.log")"; return; }
  ctest --test-dir "$p/build" -j8 > "$WORK/ctest.log" 2>&1
  grep -q 'script_silent .*Failed' "$WORK/ctest.log" ||
    fail "an exit 77 without a reason is not a failure: $(cat "$WORK/ctest.log")"
  check "skipped, as CTest counts them" 2 "$(grep -c '\*\*\*Skipped' "$WORK/ctest.log")"
  cd "$p" || return
  run_block 30 "$(example_text "$DOCS/testing.md" skips)"
  check "the command's exit status" 0 "$STATUS"
  check "the skips it lists" $'Corpus.Skips: no corpus here\nscript_skips: the tool it needs is missing' \
    "$(LC_ALL=C sort "$WORK/recipe.out")"
}

# The installed pages: every relative link leads to an installed file.
case_installed() {
  command -v python3 > /dev/null || skip "python3 is missing"
  cmake --install "$BUILD" --prefix "$WORK/prefix" > "$WORK/install.log" 2>&1 ||
    { fail "cmake --install failed: $(tail -5 "$WORK/install.log")"; return; }
  local docs=$WORK/prefix/share/doc/docconv
  check "installed pages" "$(find "$SOURCE/README.md" "$SOURCE/docs" -maxdepth 1 -name '*.md' | wc -l)" \
    "$(find "$docs" -name '*.md' | wc -l)"
  python3 "$SOURCE/tests/doc_links.py" --installed "$docs" > "$WORK/links" 2>&1 ||
    fail "links of the installed pages: $(cat "$WORK/links")"
}

# --- DOS ------------------------------------------------------------------

# The commands that start DOSBox on the host.
case_dosbox() {
  need_com
  example "$MANUAL" dosbox 0
  check "docconv.1 dosbox: messages" "$COMPLETE" "$(cat MESSAGES.TXT)"
  same_file "docconv.1 dosbox" "$SAMPLE_TARGET" LETTER.TXT
  example "$DOCS/dos.md" dosbox 0
  # What cat prints, after DOSBox's own lines.
  check "dos.md dosbox: what it prints" "$COMPLETE" "$(tail -n 2 "$WORK/recipe.out")"
  same_file "dos.md dosbox" "$SAMPLE_TARGET" "$FOLDER/SAMPLE.TXT"
}

# The floppy-disk image of the archive guide, in DOSBox as docs/dos.md
# mounts one.
case_dos_image() {
  need_com
  need mkfs.vfat dosfstools
  need mcopy mtools
  make_home
  run_example "$DOCS/archive.md" image
  check "archive.md image: exit status" 0 "$STATUS"
  run_example "$DOCS/dos.md" image
  check "dos.md image: exit status" 0 "$STATUS"
  check "dos.md image: messages" "$COMPLETE" "$(cat "$FOLDER/MESSAGES.TXT")"
  same_file "dos.md image" "$SAMPLE_TARGET" "$FOLDER/LETTER.TXT"
}

# The commands the DOS pages show at the DOS prompt, blank lines between
# examples: docs/dos.md's marked one (its prompt dropped), and every
# indented DOCCONV command of DOCCONV.TXT and README.TXT, the lines of one
# indented block being one example.
dos_examples() {
  recipe_block "$DOCS/dos.md" pages_test.sh prompt | sed 's/^[A-Z]:\\[^>]*>//'
  local file
  for file in DOCCONV.TXT README.TXT; do
    echo
    awk '{ sub(/\r$/, "") }
      /^ +(for example: )?(DOCCONV|docconv) [^ ]*\.[^ ]/ {
        if (last && NR > last + 1) print ""
        sub(/^ +(for example: )?/, "")
        print
        last = NR
      }' "$DOCS/$file"
  done
}

# In one DOSBox run, each example in folders of its own, \En on drives C:
# and A:, each current there, with DOCCONV.COM and every document the
# example names (the sample) on both. Every target must be the sample's,
# and every file of messages hold a complete conversion for each command
# that writes to it.
case_dos_prompt() {
  need_com
  local dos=$WORK/dos examples=() example="" line n=0 word
  while IFS= read -r line; do
    if [[ -z $line ]]; then
      [[ -z $example ]] || examples+=("$example")
      example=""
    else
      example+=$line$'\n'
    fi
  done < <(dos_examples)
  [[ -z $example ]] || examples+=("$example")
  ((${#examples[@]} >= 5)) || fail "only ${#examples[@]} DOS examples found"
  mkdir -p "$dos/c" "$dos/a" "$WORK/dosbox-home"
  : > "$dos/c/RUN.BAT"
  for example in "${examples[@]}"; do
    ((++n))
    mkdir -p "$dos/c/E$n" "$dos/a/E$n"
    cp "$COM" "$dos/c/E$n/DOCCONV.COM"
    for word in $(grep -oiE '[a-z0-9]+\.doc' <<< "$example" | tr '[:lower:]' '[:upper:]'); do
      cp "$SAMPLE" "$dos/c/E$n/$word"
      cp "$SAMPLE" "$dos/a/E$n/$word"
    done
    printf 'C:\r\nCD \\E%d\r\nCD A:\\E%d\r\n' "$n" "$n" >> "$dos/c/RUN.BAT"
    sed 's/$/\r/' <<< "${example%$'\n'}" >> "$dos/c/RUN.BAT"
  done
  cd "$WORK/dosbox-home" || return
  HOME=$WORK/dosbox-home run_block 120 "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy dosbox \
    -c 'MOUNT C $dos/c' -c 'MOUNT A $dos/a' -c 'C:' -c 'CALL RUN.BAT' -c 'EXIT'"
  check "DOSBox: exit status" 0 "$STATUS"
  n=0
  local target drive log
  declare -A writes
  for example in "${examples[@]}"; do
    ((++n))
    writes=()
    while IFS= read -r line; do
      # DOCCONV SOURCE TARGET or SOURCE,TARGET, then maybe > or >> LOG.
      target=$(awk '{ sub(/^[^ ]+ +/, ""); sub(/^[^ ,]+( *, *| +)/, ""); sub(/ .*/, ""); print toupper($0) }' <<< "$line")
      drive=c
      [[ $target == [A-Z]:* ]] && { drive=$(tr '[:upper:]' '[:lower:]' <<< "${target:0:1}"); target=${target:2}; }
      same_file "'$line'" "$SAMPLE_TARGET" "$dos/$drive/E$n/$target"
      log=$(grep -oE '>>? *[^ ]+' <<< "$line" | sed 's/^>*  *//; s/^>*//' | tr '[:lower:]' '[:upper:]')
      [[ -z $log ]] || writes[$log]+=$COMPLETE$'\n'
    done <<< "${example%$'\n'}"
    for log in "${!writes[@]}"; do
      check "E$n: $log" "${writes[$log]%$'\n'}" "$(cat "$dos/c/E$n/$log")"
    done
  done
}

run_case
