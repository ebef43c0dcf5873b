// One job: a document's conversion, its readable text or its copy, on the
// worker thread that has it, with what the job reads and writes: the
// document opened from its folder's descriptor and checked to be the file
// the walk found, its first bytes read to tell its kind, every read of it
// counted, and its target a temporary in its target folder (or a stream).
// Those that return bool return false on failure.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_JOB_H
#define DOCCONV_TOOLS_DOCCONV_TREE_JOB_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <time.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/posix/record_file.h"
#include "tools/docconv-tree/digest.h"
#include "tools/docconv-tree/kinds.h"
#include "tools/docconv-tree/temporary.h"
#include "tools/docconv-tree/types.h"

namespace tree {

inline constexpr size_t HostBufferBytes = posix::BufferBytes;
inline constexpr size_t ConsoleCapacity = 512;

struct Job {
  // Set by the caller.
  const Entry* document = nullptr;  // as the walk found it
  Making making = Making::Target;
  int sourceFolder = -1;
  int targetFolder = -1;
  int sourceStream = -1;               // a stream to read instead of the document in its folder
  int targetStream = -1;               // a stream to write instead of a temporary
  bool tmpfile = false;                // the target folder takes O_TMPFILE files
  Temporaries* temporaries = nullptr;  // the run's, where the target is a temporary
  uint8_t* readBuffer = nullptr;       // HostBufferBytes each
  uint8_t* writeBuffer = nullptr;
  // What its readable text keeps: the dot lines as typed; and the code page
  // of a plain DOS text.
  bool keepDotLines = false;
  const char* charset = "CP437";
  std::string sourcePath;  // its path below SOURCE_DIR, as its access copy tells it
  // What the run did.
  int source = -1;         // the document, once open
  size_t head = 0;         // its first bytes, read into readBuffer to judge its kind
  bool headWhole = false;  // and they are all of it
  Temporary temp;
  off_t sourceSize = -1;     // as opened
  struct timespec atime {};  // likewise, before it was read
  struct timespec mtime {};
  struct timespec ctime {};
  uint64_t bytesRead = 0;         // of the document, so far
  bool changed = false;           // its size or times moved while it was read
  const char* failure = nullptr;  // the first failure below the core, and its errno
  int error = 0;
  bool interrupted = false;  // a stop abandoned it
  char console[ConsoleCapacity];
  size_t consoleLength = 0;
  bool consoleFull = false;

  std::vector<std::string> warnings;  // what its complete conversion warns of

  // Where the run records what it converted: the digests the job keeps of
  // what it reads of the document and writes to its target, each started
  // for the job; nullptr where none is kept. A conversion that ends before
  // the end of its document reads the rest for its digest.
  Digest* documentDigest = nullptr;
  Digest* targetDigest = nullptr;
  Digest* targetSha512Digest = nullptr;      // a bag's, beside targetDigest
  uint64_t bytesWritten = 0;                 // to its target
  int64_t openedNs = 0;                      // when the document was opened
  std::string documentSha256, targetSha256;  // once converted, where digests are kept
  std::string targetSha512;                  // likewise, in a bag
  // Where the run indexes the readable text for --search, it is kept here
  // as it is made (search/search_text.h); nullptr where not. Where the
  // target's bytes are that text (a text, a copy of a modern text),
  // WriteTarget keeps them; a writer whose target is markup keeps its
  // text itself, by KeepSearchText.
  std::string* searchText = nullptr;
  bool targetIsText = false;
};

// The job's document, opened from its folder's descriptor without
// following links, and checked to be the file the walk found (or its
// stream): its descriptor, or -1 with the failure noted.
int OpenDocument(Job& job);
// Its target: a temporary in the target folder (or the target stream), in
// job.temp; false with the failure noted.
bool MakeTarget(Job& job);
// Opens the document and reads its first KindHeadBytes (all of it, when
// smaller), which decide its kind: false, with message, when it cannot.
// The conversion, text or copy then goes on from what was read.
bool LookAt(Job& job, ContentKind* kind, std::string* message);
// Writes bytes to the job's temporary: false, with the failure noted, when
// they are not all written.
bool WriteTarget(Job& job, const uint8_t* bytes, size_t length);
// How reading the rest of a document ended.
enum class Streaming { Done, Stopped, ReadFailed, Refused };
// The job's document read on from its head, at most most bytes a read into
// job.readBuffer, each read handed to take, the last with 0 at its end,
// until take refuses one. A stop ends it, and a read that fails, noted.
Streaming StreamRest(Job& job, size_t most, const std::function<bool(size_t)>& take);
// Notes the first failure below the conversion, and its errno.
void NoteFailure(Job& job, const char* what, int error);
// Why, below the conversion, it failed: " (the reason)", or "".
std::string FailureReason(const Job& job);
// Every read of the job's document, open as fd, goes through here, which
// counts what it read.
ssize_t ReadDocument(Job& job, int fd, void* bytes, size_t length);
// Every write to the job's target, open as fd, goes through here, which
// counts what was written and digests it.
ssize_t WriteToTarget(Job& job, int fd, const void* bytes, size_t length);
// Before the document open as fd is closed: where its digest is kept, reads
// what the conversion left of it, so that the digest is the whole file's.
void ReadToEnd(Job& job, int fd);
// Before the document open as fd is closed, after its last read: notes
// whether its size, modification or change time moved since it was
// opened, so that a file changed while it was read is never taken for
// converted. A stream has nothing to compare.
void NoteIfChanged(Job& job, int fd);

}  // namespace tree

#endif
