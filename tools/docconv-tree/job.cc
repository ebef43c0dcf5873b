// A job's document and target (job.h).
#include "tools/docconv-tree/job.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/posix/record_file.h"
#include "run/messages.h"
#include "tools/docconv-tree/folder_path.h"
#include "tools/docconv-tree/record/rows.h"
#include "tools/docconv-tree/search/search_text.h"
#include "tools/docconv-tree/stop.h"
#include "tools/docconv-tree/system.h"

namespace tree {
namespace {

// A stop ends a write that waits (on standard output whose reader reads
// nothing).
const posix::RecordIo TargetIo = {
    nullptr, [](int fd, const void* bytes, size_t length) { return Sys.write(fd, bytes, length); },
    [] { return Interrupted != 0; }, nullptr};

}  // namespace

// The count, the digests and the search text advance only once WriteAll has written the whole
// length, so a write that fails partway leaves none of its bytes in them.
bool WriteTarget(Job& job, const uint8_t* bytes, size_t length) {
  if (posix::WriteAll(TargetIo, job.temp.fd, bytes, length)) {
    job.bytesWritten += length;
    if (job.targetDigest != nullptr) job.targetDigest->Update(bytes, length);
    if (job.targetSha512Digest != nullptr) job.targetSha512Digest->Update(bytes, length);
    if (job.targetIsText) KeepSearchText(job, bytes, length);
    return true;
  }
  // A stop is no failure: it sets interrupted and notes no reason, while other errors are noted
  // with their errno.
  if (errno == EINTR && Interrupted) {
    job.interrupted = true;
  } else {
    NoteFailure(job, nullptr, errno);
  }
  return false;
}

// Each read overwrites readBuffer from its start, so the caller must be done with the head LookAt
// left there, and most must not exceed HostBufferBytes. Where the head was the whole document,
// take is not called at all, not even with 0.
Streaming StreamRest(Job& job, size_t most, const std::function<bool(size_t)>& take) {
  if (job.headWhole) return Streaming::Done;
  for (;;) {
    if (Interrupted) {
      job.interrupted = true;
      return Streaming::Stopped;
    }
    const ssize_t n = ReadDocument(job, job.source, job.readBuffer, most);
    // Back to the top, where a stop is told from a signal that means nothing here.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      NoteFailure(job, nullptr, errno);
      return Streaming::ReadFailed;
    }
    // Asked before the end is tested, so take sees the 0 too and can still refuse a document that
    // ends too soon.
    if (!take(static_cast<size_t>(n))) return Streaming::Refused;
    if (n == 0) return Streaming::Done;
  }
}

// Keeps the pointer, not a copy: what must outlive the job's use of it, as a string literal does.
void NoteFailure(Job& job, const char* what, int error) {
  if (job.failure == nullptr) {
    job.failure = what;
    job.error = error;
  }
}

// The digest takes bytes in the order they are read, so the document must be read once, front to
// back. A failed read leaves errno as Sys.read set it, for the caller to judge.
ssize_t ReadDocument(Job& job, int fd, void* bytes, size_t length) {
  const ssize_t n = Sys.read(fd, bytes, length);
  if (n > 0) {
    job.bytesRead += static_cast<uint64_t>(n);
    if (job.documentDigest != nullptr) job.documentDigest->Update(bytes, static_cast<size_t>(n));
  }
  return n;
}

// May write less than length; only the n bytes written are counted and digested, so the caller
// passes the rest again. Unlike WriteTarget, it notes no failure and keeps no search text.
ssize_t WriteToTarget(Job& job, int fd, const void* bytes, size_t length) {
  const ssize_t n = Sys.write(fd, bytes, length);
  if (n > 0) {
    job.bytesWritten += static_cast<uint64_t>(n);
    if (job.targetDigest != nullptr) job.targetDigest->Update(bytes, static_cast<size_t>(n));
    if (job.targetSha512Digest != nullptr) {
      job.targetSha512Digest->Update(bytes, static_cast<size_t>(n));
    }
  }
  return n;
}

void ReadToEnd(Job& job, int fd) {
  if (job.documentDigest == nullptr || fd < 0) return;
  uint8_t bytes[16384];
  for (;;) {
    const ssize_t n = ReadDocument(job, fd, bytes, sizeof bytes);
    // A read broken off by a stop is not retried: it falls through and drops the digest.
    if (n < 0 && errno == EINTR && !Interrupted) continue;
    if (n <= 0) {
      // A digest of part of a file is none: the conversion is not recorded.
      if (n < 0) job.documentDigest->Start(), job.documentDigest = nullptr;
      return;
    }
  }
}

void NoteIfChanged(Job& job, int fd) {
  struct stat info;
  if (job.sourceStream >= 0 || fd < 0) return;
  // The change time also shows a rewrite whose modification time was set back. An fstat that fails
  // counts as a change.
  if (Sys.fstat(fd, &info) != 0 || info.st_size != job.sourceSize ||
      info.st_mtim.tv_sec != job.mtime.tv_sec || info.st_mtim.tv_nsec != job.mtime.tv_nsec ||
      info.st_ctim.tv_sec != job.ctime.tv_sec || info.st_ctim.tv_nsec != job.ctime.tv_nsec) {
    job.changed = true;
  }
}

int OpenDocument(Job& job) {
  if (job.sourceStream >= 0) {
    // A duplicate, so that closing it leaves the run's own stream open; the two share one file
    // offset.
    const int fd = Sys.fcntl(job.sourceStream, F_DUPFD_CLOEXEC, 0);
    struct stat info;
    if (fd < 0 || Sys.fstat(fd, &info) != 0) {
      NoteFailure(job, nullptr, errno);
      if (fd >= 0) Sys.close(fd);
      return -1;
    }
    // -1 where the size cannot be known beforehand, as for a pipe.
    job.sourceSize = S_ISREG(info.st_mode) ? info.st_size : -1;
    job.atime = info.st_atim;
    job.mtime = info.st_mtim;
    return fd;
  }
  int fd;
  do {
    // O_NONBLOCK, so that a FIFO swapped in does not hold the open; it
    // changes nothing for a regular file.
    fd = OpenQuietly(job.sourceFolder, job.document->name.c_str(),
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // What O_NOFOLLOW gives when the name itself is a link.
    if (errno == ELOOP) {
      NoteFailure(job, "replaced by a symbolic link since the tree was read", 0);
    } else {
      NoteFailure(job, nullptr, errno);
    }
    return -1;
  }
  struct stat info;
  // Asked of the open descriptor, not the name, so the file checked is the file read. A file
  // renamed over the document has another inode.
  if (Sys.fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_dev != job.document->device ||
      info.st_ino != job.document->inode) {
    NoteFailure(job, "replaced since the tree was read", 0);
    Sys.close(fd);
    return -1;
  }
  // A hint for read-ahead, worth its call on large documents only.
  if (info.st_size > static_cast<off_t>(posix::BufferBytes)) {
    Sys.fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  // Taken before the first read: NoteIfChanged compares against these.
  job.sourceSize = info.st_size;
  job.atime = info.st_atim;
  job.mtime = info.st_mtim;
  job.ctime = info.st_ctim;
  job.openedNs = NowNs();
  return fd;
}

bool MakeTarget(Job& job) {
  if (job.targetStream >= 0) {
    job.temp.fd = Sys.fcntl(job.targetStream, F_DUPFD_CLOEXEC, 0);
    if (job.temp.fd < 0) NoteFailure(job, nullptr, errno);
    return job.temp.fd >= 0;
  }
  int error = 0;
  // A private document gets a private target; a copy keeps its execute
  // bits too. A stream's bits are those of a pipe or a device, which say
  // nothing of its document: its target gets what a new file gets.
  const mode_t mode = job.sourceStream >= 0
                          ? 0666
                          : job.document->mode & (job.making == Making::Copy ? 0777 : 0666);
  // A document of mode 0750 asks for 0750 as a copy, 0640 otherwise.
  if (!job.temporaries->Make(job.targetFolder, job.tmpfile, mode, &job.temp, &error)) {
    NoteFailure(job, "cannot make a temporary file", error);
    return false;
  }
  return true;
}

// Once the document is open, a false return leaves job.source open, for the caller to close.
bool LookAt(Job& job, ContentKind* kind, std::string* message) {
  job.source = OpenDocument(job);
  if (job.source < 0) {
    *message = OpenErrorMessage + FailureReason(job);
    return false;
  }
  job.head = 0;
  job.headWhole = false;
  // Loops because a pipe may give a few bytes a read. A document of exactly KindHeadBytes ends the
  // loop with headWhole still false; StreamRest then meets its end.
  while (job.head < KindHeadBytes && !job.headWhole) {
    if (Interrupted) {
      job.interrupted = true;
      message->clear();
      return false;
    }
    const ssize_t n =
        ReadDocument(job, job.source, job.readBuffer + job.head, KindHeadBytes - job.head);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      NoteFailure(job, nullptr, errno);
      *message = TranslationErrorMessage + FailureReason(job);
      return false;
    }
    job.head += static_cast<size_t>(n);
    job.headWhole = n == 0;
  }
  *kind = KindOf(job.readBuffer, job.head, job.headWhole);
  return true;
}

// A text and an errno give " (cannot make a temporary file: No space left on device)"; an errno
// alone gives " (Permission denied)"; a text with error 0 stands alone.
std::string FailureReason(const Job& job) {
  if (job.failure == nullptr && job.error == 0) return "";
  std::string reason = job.failure != nullptr ? job.failure : "";
  if (job.error != 0) reason += (reason.empty() ? "" : ": ") + std::string(strerror(job.error));
  return " (" + reason + ")";
}

}  // namespace tree
