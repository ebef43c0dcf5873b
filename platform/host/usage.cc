// The usage and version texts of the host program. DOCCONV.COM has no
// options: there every command line is two file names.
#include "platform/host/usage.h"

#include <stdio.h>
#include <string.h>

namespace {

// Adjacent literals join into one string, printed as it stands. It restates rules kept elsewhere,
// such as the DOCCONV_DRIVE_ lookup in HostName and the refusal of blanks in HostSetArguments, so
// a change there needs one here.
const char UsageText[] =
    "Usage: docconv SOURCE TARGET\n"
    "       docconv SOURCE,TARGET\n"
    "Converts the MS-DOS era word-processor document SOURCE into the convention of\n"
    "the target word processor (a hard line end is 14 CR LF, control bytes become\n"
    "the target's codes, whole 128-byte records) and writes it to TARGET, created\n"
    "or emptied. For readable text, one line a paragraph with LF line ends, use\n"
    "docconv-tree --to text.\n"
    "\n"
    "SOURCE and TARGET are MS-DOS names, [D:]NAME[.EXT], of at most 8 name and 3\n"
    "extension characters; a longer name, or one that holds a blank, is refused.\n"
    "A name without a drive is a file in the current directory; drive D: is the\n"
    "directory named by the environment variable DOCCONV_DRIVE_D, for any letter\n"
    "A to Z. Names match whatever their case; a new target is created in capitals.\n"
    "\n"
    "Messages, on standard output; the exit status is always 0:\n"
    "  Bad Input File Name     no source name, a name longer than 8.3, a bad drive\n"
    "  Bad Output File Name    no target name, a name longer than 8.3, a bad drive\n"
    "  Error in Opening Files  the source cannot be opened or the target created\n"
    "  Starting Conversion     both files are open; alone: the source was empty\n"
    "  Error in Translation    a record could not be read or written\n"
    "  Error in Closing Files  the last record or a close failed: target incomplete\n"
    "  Conversion Complete     the target is written and closed\n"
    "\n"
    "Examples:\n"
    "  docconv LETTER.DOC LETTER.TXT\n"
    "  DOCCONV_DRIVE_B=/mnt/floppy docconv B:LETTER.DOC LETTER.TXT\n"
    "  docconv-tree --to text LETTER.DOC LETTER.txt    # readable text\n"
    "\n"
    "see docconv(1); for long names and folders see docconv-tree(1)\n";

// DOCCONV_VERSION must expand to a string literal, since it is joined to its neighbours at compile
// time.
const char VersionText[] = "docconv " DOCCONV_VERSION "\n";

// Returns an exit status, not a truth value: 0 when the whole text went out, 1 otherwise.
int Print(const char* text) {
  const size_t length = strlen(text);
  const bool written = fwrite(text, 1, length, stdout) == length;
  // fwrite may only fill the stdio buffer, so an error such as a full disk can first show in
  // fflush. The flush stands first in the condition so that it runs even after a short write.
  return fflush(stdout) == 0 && written ? 0 : 1;
}

}  // namespace

bool AnswerHostOption(int argc, char** argv, int* status) {
  // argc counts the program name, so 2 means exactly one word; "docconv --help X" has 3 and goes
  // on to the converter.
  if (argc != 2) return false;
  const char* word = argv[1];
  // The match is exact and case-sensitive: "--HELP" is left to the converter as a command tail.
  if (strcmp(word, "--help") == 0 || strcmp(word, "-h") == 0) {
    *status = Print(UsageText);
    return true;
  }
  if (strcmp(word, "--version") == 0) {
    *status = Print(VersionText);
    return true;
  }
  // *status is left unset here; main reads it only after true.
  return false;
}
