#!/usr/bin/env bash
# Converts one suite of cases twice: with DOCCONV.COM in DOSBox (all cases in
# one DOSBox start, from a generated batch file) and with the host docconv.
# Each case has its own directory on drive C: (and one on drive D:), its
# console output redirected to SCREEN.LOG. The two runs must leave the same
# files with the same bytes, and the host's console must be the expected
# one. A case marked as a DOS difference checks each side against its own
# expectation instead, for what DOS itself does otherwise.
#
# usage: run_suite.sh HOST_DOCCONV DOCCONV_COM SOURCE_DIR CORPUS_DIR WORK_DIR [--host-only]
# Exit 77 (skipped) when dosbox is not installed, unless CI is set. With
# --host-only the host's side of every case is checked alone, without DOSBox.
set -euo pipefail

host_program=$1
com_program=$2
source_dir=$3
corpus_dir=$4
work=$5
host_only=false
if [[ ${6:-} == --host-only ]]; then host_only=true; fi

# shellcheck source=tests/skip_lib.sh
source "$(dirname "$0")/../skip_lib.sh"
if ! $host_only && ! command -v dosbox > /dev/null; then
  if [[ -n ${CI:-} ]]; then
    echo "dosbox is not installed, but CI must run this test (.ci/packages lists it)"
    exit 1
  fi
  skip "dosbox is not installed: DOCCONV.COM is not compared with the host build"
fi

rm -rf "$work"
setup=$work/setup
mkdir -p "$setup/c" "$setup/d"

# ---- case definitions -------------------------------------------------------

names=()        # directory of each case: C001, C002, ...
titles=()       # what the case shows
tails=()        # the command tail after the program's name (a blank first)
expected=()     # the host's console: words, see console_bytes
dos_expected=() # empty, or the console DOS gives where it differs
case_dir=
d_dir=

# new_case TITLE TAIL EXPECTED [DOS_EXPECTED]
new_case() {
  local name
  name=$(printf 'C%03d' $((${#names[@]} + 1)))
  names+=("$name")
  titles+=("$1")
  tails+=("$2")
  expected+=("$3")
  dos_expected+=("${4:-}")
  case_dir=$setup/c/$name
  d_dir=$setup/d/$name
  mkdir -p "$case_dir" "$d_dir"
}

# content_case TITLE: a case that converts IN.DOC into OUT.TXT and completes.
content_case() { new_case "$1" " IN.DOC OUT.TXT" "start complete"; }

# put FILE FORMAT...: a file of the case on C:, its bytes given to printf.
put() {
  local file=$1
  shift
  printf "$@" > "$case_dir/$file"
}
put_d() {
  local file=$1
  shift
  printf "$@" > "$d_dir/$file"
}
# fill COUNT BYTE: COUNT copies of one byte (a printf escape) on stdout.
fill() { head -c "$1" /dev/zero | tr "\\0" "$(printf "$2")"; }

# The console lines for a list of outcomes.
console_bytes() {
  local word
  for word in $1; do
    case $word in
      bad-input) printf '\a\r\nBad Input File Name\r\n' ;;
      bad-output) printf '\a\r\nBad Output File Name\r\n' ;;
      open-error) printf '\a\r\nError in Opening Files\r\n' ;;
      start) printf 'Starting Conversion\r\n' ;;
      translation-error) printf '\a\r\nError in Translation\r\n' ;;
      close-error) printf '\a\r\nError in Closing Files\r\n' ;;
      complete) printf 'Conversion Complete\r\n' ;;
      *) echo "unknown console word $word" >&2; exit 2 ;;
    esac
  done
}

all_bytes() {
  local i
  for ((i = 0; i < 256; i++)); do printf "\\x$(printf %02x $i)"; done
}
all_bytes_reversed() {
  local i
  for ((i = 255; i >= 0; i--)); do printf "\\x$(printf %02x $i)"; done
}

# ---- bytes and lines --------------------------------------------------------

content_case "every byte value, two whole records"
all_bytes > "$case_dir/IN.DOC"

content_case "every byte value after one byte: a partial last record"
{ printf 'x'; all_bytes; } > "$case_dir/IN.DOC"

content_case "every byte value in reverse after 127 bytes"
{ fill 127 'y'; all_bytes_reversed; printf '\r\n'; all_bytes; } > "$case_dir/IN.DOC"

content_case "hard and soft line ends, lone returns, line feeds with bit 7"
put IN.DOC 'hard\r\nsoft\x8d\nhigh feed\r\x8asoft high\x8d\x8alone\rcr\x8dsoft\nlf\r\n\r\n\x8d\n'

content_case "hard line end split across records"
{ fill 127 'a'; printf '\r\n.pa dropped\r\nafter'; } > "$case_dir/IN.DOC"

content_case "soft line end split across records, dot line after it"
{ fill 127 'b'; printf '\x8d\n.xy\r\n'; } > "$case_dir/IN.DOC"

content_case "carriage return as the last byte of whole records"
{ fill 255 'c'; printf '\r'; } > "$case_dir/IN.DOC"

content_case "carriage return as the last byte of a partial record"
put IN.DOC 'end\r'

content_case "mapped, dropped and high-bit codes"
put IN.DOC 'a\x02b\x82c\x04d\x0fe\x8ff\x13g\x14h\x16i\x1ej\x9ek\x1fl\x9fm\xa0n\x80o\x81p\xffq\x00r\r\n'

content_case "a soft space between a word end and a word is a blank"
put IN.DOC 'lo\xe1\xa0Next'

content_case "a run of soft spaces between words is one blank"
put IN.DOC 'a\xa0\xa0\xa0b'

content_case "soft spaces beside a blank are dropped"
put IN.DOC 'a \xa0\xa0b a\xa0\xa0 b'

content_case "a soft space before a tab is dropped"
put IN.DOC 'a\xa0\tb'

content_case "soft spaces at the start of the document are dropped"
put IN.DOC '\xa0\xa0b'

content_case "a soft space before a soft line end is dropped"
put IN.DOC 'a\xa0\x8d\nb'

content_case "soft spaces after a hard line end are dropped"
put IN.DOC 'a\r\n\xa0\xa0b'

content_case "a soft space before a mapped code is a blank"
put IN.DOC 'a\xa0\x02b\x02'

content_case "a soft space after a mapped code is a blank"
put IN.DOC '\x13\xa0b'

content_case "a soft space at the end of the document is dropped"
put IN.DOC 'a\xa0'

content_case "a soft space at the end of whole records is dropped"
{ fill 127 'a'; printf '\xa0'; } > "$case_dir/IN.DOC"

content_case "a soft space before a dropped code is dropped"
put IN.DOC 'a\xa0\x1eb'

content_case "soft spaces after 7F and before FF are dropped"
put IN.DOC '\x7f\xa0b a\xa0\xffb'

content_case "a run of soft spaces across records between words is one blank"
{ fill 127 'l'; printf '\xa0\xa0\xa0\xa0Z'; } > "$case_dir/IN.DOC"

content_case "a run of soft spaces longer than a record between words is one blank"
{ printf 'a'; fill 300 '\xa0'; printf 'b'; } > "$case_dir/IN.DOC"

content_case "a soft space in a page command line is dropped"
put IN.DOC '.PA\xa0x\r\n'

content_case "zero bytes inside whole records and in the zero fill"
{ printf 'z\x00z\x00\x00'; fill 123 'w'; printf 'tail\x00more'; } > "$case_dir/IN.DOC"

content_case "dot lines of every kind"
put IN.DOC '.PA\r\n.pa\r\n.CP 5\r\n.PN 12\r\n.Pn  7\r\n.PL 66\r\n.P\r\n..a\r\n.XY\r\n.\r\n'
printf '.\xd0\xc1\r\n.P\xc1\r\n.\xae\r\n\xaePA\r\n.PA x\x02y\x1fz\r\n.c\r\n.pa\r\n.PN 3\x8d\n' >> "$case_dir/IN.DOC"
printf '.PN\r\nabc def\r\n.PN   \r\nx\r\n.PN\tq \xa0r 9\r\ntext\r\n' >> "$case_dir/IN.DOC"

content_case "dot lines across record boundaries"
{ fill 125 'd'; printf '\r\n.PA rest\r\n'; fill 122 'e'; printf '\r\n.P'; printf 'N 4\r\n'; fill 124 'f'; printf '\r\n.PN\r\n'; } > "$case_dir/IN.DOC"

content_case "source ending in a period at a line start, whole records"
{ fill 125 'g'; printf '\r\n.'; } > "$case_dir/IN.DOC"

content_case "source ending in .P at a line start, whole records"
{ fill 124 'h'; printf '\r\n.P'; } > "$case_dir/IN.DOC"

content_case "source ending inside dot lines, partial records"
put IN.DOC 'x\r\n.PA'

content_case "source ending in a page-number command without a blank"
put IN.DOC 'x\r\n.PN'

new_case "empty source" " IN.DOC OUT.TXT" "start"
put IN.DOC ''

content_case "one byte"
put IN.DOC 'A'

content_case "exactly one record"
fill 128 'r' > "$case_dir/IN.DOC"

content_case "one record and one byte"
fill 129 's' > "$case_dir/IN.DOC"

content_case "300 bytes with line ends: target longer than one record"
for i in $(seq 1 20); do printf 'line %02d text\r\n' "$i"; done > "$case_dir/IN.DOC"

# ---- names, drives and the command line -------------------------------------

new_case "no names" "" "bad-input"
new_case "blanks only" "     " "bad-input"
new_case "one name only" " IN.DOC" "bad-output"
put IN.DOC 'x'
new_case "source drive below the at sign" " 1:IN.DOC OUT.TXT" "bad-input"
new_case "target drive below the at sign" " IN.DOC 9:OUT.TXT" "bad-output"
put IN.DOC 'x'
new_case "missing source leaves an existing target alone" " NONE.DOC OUT.TXT" "open-error"
put OUT.TXT 'keep me'
new_case "comma right after the source name" " IN.DOC,OUT.TXT" "start complete"
put IN.DOC 'comma\r\n'
new_case "comma and blanks" " in.doc,   out.txt" "start complete"
put IN.DOC 'comma blanks\r\n'
new_case "a comma first: blank source name" " ,IN.DOC OUT.TXT" "open-error"
put IN.DOC 'x'
new_case "blank before the comma: blank target name" " IN.DOC ,OUT.TXT" "open-error"
put IN.DOC 'x'
new_case "two commas: blank target name" " IN.DOC,,OUT.TXT" "open-error"
put IN.DOC 'x'
new_case "leading blanks and a third word" "   IN.DOC   OUT.TXT  THIRD.TXT" "start complete"
put IN.DOC 'three words\r\n'
new_case "lower-case names meet upper-case files" " in.doc out.txt" "start complete"
put IN.DOC 'lower\r\n'
new_case "lower-case host files are found and the target reused under its name" " MIXED.DOC OLD.TXT" "start complete"
put mixed.doc 'found\r\n'
put old.txt 'old contents, longer than the new ones'
new_case "explicit drives C: and D:" " d:in.doc C:out.txt" "start complete"
put_d IN.DOC 'from D\r\n'
new_case "drives and a comma" " D:IN.DOC,C:OUT.TXT" "start complete"
put_d IN.DOC 'from D with a comma\r\n'
new_case "target on D:, the at sign as the default drive" " @:IN.DOC D:OUT.TXT" "start complete"
put IN.DOC 'to D\r\n'
new_case "drive only as the target" " IN.DOC D:" "open-error"
put IN.DOC 'x'
new_case "a drive that is not there" " IN.DOC Q:OUT.TXT" "open-error"
put IN.DOC 'x'
new_case "a drive beyond Z" " [:IN.DOC OUT.TXT" "open-error"
put IN.DOC 'x'
new_case "eight-character name and extension" " ABCDEFGH.DOC ABCDEFGH.TXT" "start complete"
put ABCDEFGH.DOC 'eight\r\n'
new_case "ten-character name is refused" " ABCDEFGHIJ.TXT OUT.TXT" "bad-input"
put ABCDEFGH.IJ 'must stay'
put TXT 'must stay'
new_case "four-character extension is refused" " IN.DOCX OUT.TXT" "bad-input"
put IN.DOC 'x'
put X 'must stay'
new_case "a long name touches neither the file of its first eight characters nor that of its rest" \
  " longfilename.doc out.txt" "bad-input"
put LONGFILE.NAM 'must stay'
put E.DOC 'must stay'
new_case "a long target extension is refused" " IN.DOC OUT.TEXT" "bad-output"
put IN.DOC 'x'
put OUT.TEX 'must stay'
new_case "existing target is emptied and rewritten" " IN.DOC OLD.TXT" "start complete"
put IN.DOC 'new\r\n'
fill 1000 'o' > "$case_dir/OLD.TXT"
new_case "command tail longer than 80 characters" \
  " IN.DOC                                                                            OUT.TXT" "bad-output"
put IN.DOC 'x'
new_case "the target is the source" " IN.DOC IN.DOC" "open-error"
put IN.DOC 'must stay\r\n'
new_case "the target is the source by another name" " in.doc C:IN.DOC" "open-error"
put IN.DOC 'must stay\r\n'
new_case "the target is the source, the drive named first" " C:IN.DOC in.doc" "open-error"
put IN.DOC 'must stay\r\n'
new_case "a wildcard in the source name" " I?.DOC OUT.TXT" "open-error"
put IN.DOC 'x'
new_case "a wildcard in the target name" " IN.DOC OL?.TXT" "open-error"
put IN.DOC 'x'
put OLD.TXT 'must stay'
new_case "a star in both names" " *.DOC *.TXT" "open-error"
put IN.DOC 'x'
new_case "a blank name with an extension" " IN.DOC .TXT" "open-error"
put IN.DOC 'x'
new_case "a path in the target name" " IN.DOC SUB\\X.TXT" "open-error"
put IN.DOC 'x'
mkdir "$case_dir/SUB"
new_case "a path from the root in the target name" " IN.DOC C:\\X.TXT" "open-error"
put IN.DOC 'x'
new_case "a path in the source name" " SUB\\IN.DOC OUT.TXT" "open-error"
mkdir "$case_dir/SUB"
put SUB/IN.DOC 'x'
new_case "the null device as the source" " NUL OUT.TXT" "open-error"
new_case "the console device as the source" " CON OUT.TXT" "open-error"
new_case "a directory as the source" " SUB OUT.TXT" "open-error"
mkdir "$case_dir/SUB"

# ---- where DOS itself differs ----------------------------------------------

new_case "DOS: NUL as the target is the null device" " IN.DOC NUL" "start complete" "start complete"
put IN.DOC 'to nowhere\r\n'
new_case "DOS: AUX as the target is the serial device, whose close fails in DOSBox" \
  " IN.DOC AUX" "start complete" "start close-error"
put IN.DOC 'to the serial port\r\n'
new_case "DOS: a tab is no character of a DOS name" " IN.DOC A"$'\t'"B.TXT" "start complete" "open-error"
put IN.DOC 'x'
new_case "DOS: a colon is no character of a DOS name" " IN.DOC XY:" "start complete" "open-error"
put IN.DOC 'x'
new_case "DOSBox: no bytes above 7Fh in names" " IN.DOC "$'\xe9T\x84'".TXT" "start complete" "open-error"
put IN.DOC 'x'

# ---- documents ---------------------------------------------------------------

new_case "the sample document" " SAMPLE.DOC SAMPLE.TXT" "start complete"
cp "$source_dir/examples/SAMPLE.DOC" "$case_dir/SAMPLE.DOC"

if [[ -d $corpus_dir ]]; then
  for doc in doc03 doc12 doc16 doc19; do
    if [[ -f $corpus_dir/$doc.bin ]]; then
      new_case "corpus $doc.bin" " ${doc^^}.BIN ${doc^^}.TXT" "start complete"
      cp "$corpus_dir/$doc.bin" "$case_dir/${doc^^}.BIN"
    fi
  done
else
  echo "note: no corpus at $corpus_dir; its documents are not compared"
fi

# ---- the DOS run --------------------------------------------------------------

# All cases from one batch file in one DOSBox start: each case's directory is
# the current directory of C: and of D: while it runs.
run_dos() {
  local i
  cp -r "$setup" "$work/dos"
  cp "$com_program" "$work/dos/c/DOCCONV.COM"
  {
    printf '@ECHO OFF\r\n'
    for i in "${!names[@]}"; do
      printf 'CD \\%s\r\nCD D:\\%s\r\n\\DOCCONV.COM%s > SCREEN.LOG\r\n' "${names[i]}" "${names[i]}" "${tails[i]}"
    done
    printf 'CD \\\r\nECHO done> DONE.TXT\r\n'
  } > "$work/dos/c/RUN.BAT"
  printf '%s\n' '[sdl]' 'fullscreen=false' 'output=surface' '[dosbox]' 'memsize=4' \
    '[cpu]' 'core=normal' 'cycles=max' '[mixer]' 'nosound=true' '[speaker]' 'pcspeaker=false' \
    > "$work/dosbox.conf"
  if ! SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 240 \
    dosbox -noconsole -conf "$work/dosbox.conf" \
    -c "MOUNT C \"$work/dos/c\"" -c "MOUNT D \"$work/dos/d\"" -c "C:" -c "CALL RUN.BAT" -c "EXIT" \
    < /dev/null > "$work/dosbox.log" 2>&1; then
    echo "dosbox failed or timed out:"
    tail -20 "$work/dosbox.log"
    exit 1
  fi
  if [[ ! -f $work/dos/c/DONE.TXT ]]; then
    echo "the batch file did not run to its end in DOSBox:"
    tail -20 "$work/dosbox.log"
    exit 1
  fi
  rm "$work/dos/c/DONE.TXT" "$work/dos/c/RUN.BAT" "$work/dos/c/DOCCONV.COM"
}

# ---- the host run -------------------------------------------------------------

# The host gets the same command tail: its first blank comes from joining
# the program's name and its one argument.
run_host() {
  local i dir args
  cp -r "$setup" "$work/host"
  for i in "${!names[@]}"; do
    dir=$work/host/c/${names[i]}
    args=()
    if [[ -n ${tails[i]} ]]; then args=("${tails[i]:1}"); fi
    (cd "$dir" && DOCCONV_DRIVE_C=$dir DOCCONV_DRIVE_D=$work/host/d/${names[i]} \
      "$host_program" "${args[@]}" > SCREEN.LOG)
  done
}

# ---- comparison ---------------------------------------------------------------

failures=0
fail() {
  echo "FAIL ${names[i]} (${titles[i]}): $1"
  failures=$((failures + 1))
}

# check_unchanged SIDE: the files case i starts with are still there with
# their bytes. A run that got both files open may have rewritten its target
# (a *.TXT file); a run that did not changes nothing.
check_unchanged() {
  local side=$1 file
  while IFS= read -r -d '' file; do
    file=${file#"$setup"/}
    if [[ ${expected[i]} == start* && ${file^^} == *.TXT ]]; then continue; fi
    if ! cmp -s "$setup/$file" "$work/$side/$file"; then
      fail "$side changed or removed $file"
    fi
  done < <(find "$setup/c/${names[i]}" "$setup/d/${names[i]}" -type f -print0)
}

# check_console SIDE WORDS: case i's SCREEN.LOG on that side.
check_console() {
  local log=$work/$1/c/${names[i]}/SCREEN.LOG
  console_bytes "$2" > "$work/expected.log"
  if ! cmp -s "$work/expected.log" "$log"; then
    fail "$1 console is not '$2': $(od -An -c "$log" | tr -s ' \n' ' ')"
  fi
}

# check_same_trees: case i left the same files with the same bytes on both
# sides, on both drives.
check_same_trees() {
  local drive dos host file
  for drive in c d; do
    dos=$work/dos/$drive/${names[i]}
    host=$work/host/$drive/${names[i]}
    if diff -r "$dos" "$host" > "$work/diff.txt"; then continue; fi
    fail "DOS and host differ on drive ${drive^^}:"
    sed 's/^/    /' "$work/diff.txt"
    while IFS= read -r -d '' file; do
      file=${file#"$host"/}
      if [[ -f $dos/$file ]] && ! cmp -s "$dos/$file" "$host/$file"; then
        echo "    $file: first differing bytes (offset, DOS, host, octal):"
        cmp -l "$dos/$file" "$host/$file" 2>&1 | head -5 | sed 's/^/      /'
      fi
    done < <(find "$host" -type f -print0)
  done
}

run_host
if $host_only; then
  for i in "${!names[@]}"; do
    check_console host "${expected[i]}"
    check_unchanged host
  done
  echo "${#names[@]} cases checked on the host"
else
  run_dos
  compared=0
  differing=0
  for i in "${!names[@]}"; do
    check_console host "${expected[i]}"
    check_unchanged host
    if [[ -n ${dos_expected[i]} ]]; then
      # DOS itself treats this case otherwise: each side meets its own
      # expectation, and neither touches what it must not.
      differing=$((differing + 1))
      check_console dos "${dos_expected[i]}"
      check_unchanged dos
    else
      compared=$((compared + 1))
      check_same_trees
    fi
  done
  echo "${compared} cases byte-identical between DOCCONV.COM in DOSBox and the host docconv;" \
    "${differing} cases checked where DOS itself differs"
fi
if ((failures > 0)); then
  echo "${failures} failures"
  exit 1
fi
