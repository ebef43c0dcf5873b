// The record of conversions as a run uses it.
#include "tools/docconv-tree/run_record.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>

#include "tools/docconv-tree/digest.h"
#include "tools/docconv-tree/kinds.h"
#include "tools/docconv-tree/outcome.h"
#include "tools/docconv-tree/record/reader.h"
#include "tools/docconv-tree/summary.h"
#include "tools/docconv-tree/system.h"

namespace tree {
namespace {

int64_t Ns(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

Outcome Decide(Seen document, Seen target) {
  if (document == Seen::Missing)
    return target == Seen::Changed ? Outcome::GoneEdited : Outcome::Gone;
  if (target == Seen::Same) return document == Seen::Same ? Outcome::UpToDate : Outcome::Pending;
  if (target == Seen::Missing) return Outcome::Pending;
  return document == Seen::Same ? Outcome::Edited : Outcome::Conflict;
}

namespace {

std::string LastName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The digest of what the file open as fd holds, compared with the one
// recorded: false where it differs, or cannot be read.
bool SameContent(int fd, Digest& digest, const std::string& recorded) {
  std::string hex;
  digest.Start();
  return fd >= 0 && DigestFile(fd, digest, &hex) == 0 && hex == recorded;
}

// What differs of a file from its record, for a conflict's line.
std::string Changes(bool size, bool time) {
  if (size && time) return "size and time";
  return size ? "size" : time ? "time" : "content";
}

}  // namespace

Verdict WeighKnown(const FileRow& known, const Entry& e, int folderFd, bool checksum,
                   bool byOpening, Digest& documentDigest, Digest& targetDigest,
                   const std::function<int()>& open) {
  Verdict v;
  v.targetName = LastName(known.target);
  const bool sizeMoved = e.size != known.size;
  const bool timeMoved = Ns(e.mtime) != known.mtimeNs;
  Seen document = sizeMoved || timeMoved ? Seen::Changed : Seen::Same;
  struct stat info {};
  Seen target = Seen::Missing;
  bool targetSizeMoved = false, targetTimeMoved = false;
  int targetFd = -1;
  bool found;
  if (byOpening || checksum) {
    targetFd = Sys.openat(folderFd, v.targetName.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    found = targetFd >= 0 && Sys.fstat(targetFd, &info) == 0;
  } else {
    found = Sys.fstatat(folderFd, v.targetName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  }
  if (found) {
    targetSizeMoved = !S_ISREG(info.st_mode) || info.st_size != known.targetSize;
    targetTimeMoved = Ns(info.st_mtim) != known.targetMtimeNs;
    target = targetSizeMoved || targetTimeMoved ? Seen::Changed : Seen::Same;
  } else if (targetFd >= 0 || errno != ENOENT) {
    target = Seen::Changed;  // a target that cannot be looked at is none as converted
  }
  // By content too, where asked, and where the document's time lay too
  // near its reading to tell a change by.
  int64_t readNs = 0;
  if (document == Seen::Same && (checksum || known.racy)) {
    readNs = NowNs();
    if (!SameContent(open(), documentDigest, known.sha256)) document = Seen::Changed;
  }
  if (target == Seen::Same && checksum) {
    if (!SameContent(targetFd, targetDigest, known.targetSha256)) target = Seen::Changed;
  }
  if (targetFd >= 0) Sys.close(targetFd);
  v.outcome = Decide(document, target);
  if (v.outcome == Outcome::UpToDate) {
    v.fixity.sha256 = known.sha256;
    v.fixity.targetSha256 = known.targetSha256;
    v.fixity.targetSha512 = known.targetSha512;
    v.fixity.targetSize = known.targetSize;
    v.fixity.targetMtime = info.st_mtim;
    v.fixity.convertedNs = known.convertedNs;
    // As recorded: its row is written again only where its content was
    // compared for its time, and that time now lies two seconds (FAT's
    // precision) behind this reading. Until then it stays as it is, to be
    // compared again: a change now need not move its time.
    v.fixity.asRecorded = !known.racy || known.mtimeNs + 2000000000 >= readNs;
  } else if (v.outcome == Outcome::Conflict) {
    v.detail = "its document and its target both changed since its conversion (document: " +
               Changes(sizeMoved, timeMoved) +
               "; target: " + Changes(targetSizeMoved, targetTimeMoved) +
               "); the target is kept, --force converts over it";
  }
  return v;
}

void Settle(Entry& e, const Verdict& verdict) {
  e.outcome = verdict.outcome;
  e.message = ListingWord(verdict.outcome, false);
  e.detail = verdict.detail;
  if (verdict.outcome == Outcome::UpToDate) e.fixity = verdict.fixity;
}

const char* FormatWord(Format format) {
  switch (format) {
    case Format::Text:
      return "text";
    case Format::Html:
      return "html";
    case Format::Target:
      break;
  }
  return "target";
}

bool RunRecord::Open(const std::string& recordDir, const std::string& targetPrefix, Format format,
                     bool dry, std::string* why) {
  format_ = FormatWord(format);
  dry_ = dry;
  prefix_ = targetPrefix;
  const std::string path = recordDir + "/" + RecordName;
  if (dry) {
    struct stat info;
    if (Sys.fstatat(AT_FDCWD, path.c_str(), &info, 0) != 0) return true;  // nothing known yet
    RecordReader reader;
    std::vector<FileRow> rows;
    if (!reader.Open(path) || !reader.Files(&format_, &rows)) {
      *why = reader.failure().message;
      return false;
    }
    std::sort(rows.begin(), rows.end(),
              [](const FileRow& a, const FileRow& b) { return a.path < b.path; });
    known_.rows = std::move(rows);
    StripPrefix();
    return true;
  }
  record_ = std::make_unique<Record>();
  if (!record_->OpenForRun(recordDir) || !record_->Files(format_, &known_)) {
    *why = record_->failure().message;
    record_.reset();
    return false;
  }
  StripPrefix();
  active_ = true;
  return true;
}

void RunRecord::StripPrefix() {
  if (prefix_.empty()) return;
  for (FileRow& row : known_.rows) {
    if (row.target.compare(0, prefix_.size(), prefix_) == 0) row.target.erase(0, prefix_.size());
  }
}

const FileRow* RunRecord::Known(const std::string& path) const {
  return known_.Find(path);
}

bool RunRecord::Start(const RunStart& start, std::string* why) {
  if (!active_) return true;
  if (record_->StartRun(start)) return true;
  *why = record_->failure().message;
  active_ = false;
  return false;
}

void RunRecord::Note(const Tree& tree, const Entry& e, std::string searchText) {
  if (!active_ || e.kind == Kind::Folder) return;
  // A file found as recorded adds nothing: a run again over an unchanged
  // tree writes no row of it, so the record grows with what was done, not
  // with how often it was looked at (its run's count says how many).
  if (e.outcome == Outcome::UpToDate && e.fixity.asRecorded) return;
  OutcomeRow o;
  o.path = tree.Path(e);
  o.format = format_;
  const bool looked = e.looked || e.kind == Kind::Gone;
  if (looked) o.kind = KindName(e.content);
  if (e.kind == Kind::File) {
    o.size = e.size;
    o.mtimeNs = Ns(e.mtime);
  }
  const Fixity& f = e.fixity;
  o.sha256 = f.sha256;
  if (f.targetSize >= 0) {
    o.target = prefix_ + tree.TargetPath(e);
    o.targetSize = f.targetSize;
    o.targetMtimeNs = Ns(f.targetMtime);
    o.targetSha256 = f.targetSha256;
    o.targetSha512 = f.targetSha512;
  }
  o.outcome = ListingWord(e.outcome, false);
  if (e.outcome != Outcome::Converted) o.message = e.detail.empty() ? e.message : e.detail;
  for (const std::string& warning : e.warnings) {
    o.message += (o.message.empty() ? "warning: " : "; warning: ") + warning;
  }
  std::optional<FileRow> file;
  // Recorded as converted, copied or found up to date: a conversion whose
  // both checksums the run knows.
  if ((e.outcome == Outcome::Converted || e.outcome == Outcome::Copied ||
       e.outcome == Outcome::UpToDate) &&
      !f.asRecorded && !f.sha256.empty() && !f.targetSha256.empty() && f.targetSize >= 0) {
    FileRow row;
    row.path = o.path;
    row.format = format_;
    row.kind = o.kind;
    row.size = e.size;
    row.mtimeNs = Ns(e.mtime);
    row.sha256 = f.sha256;
    row.target = o.target;
    row.targetSize = f.targetSize;
    row.targetMtimeNs = Ns(f.targetMtime);
    row.targetSha256 = f.targetSha256;
    row.targetSha512 = f.targetSha512;
    row.convertedNs = f.convertedNs != 0 ? f.convertedNs : NowNs();
    row.racy = f.racy;
    row.title = e.title;
    // A text run's conversion replaces its text in the index; one made
    // again with none (a copy of no text) leaves none there. A target
    // found up to date keeps its text, unless it is recorded only now
    // (read for its checksums, and its text).
    const bool made = e.outcome == Outcome::Converted || e.outcome == Outcome::Copied;
    if (format_ != FormatWord(Format::Target) && (made || !searchText.empty())) {
      row.searchText = std::move(searchText);
    }
    file = std::move(row);
  }
  // A target removed, or replaced by a conversion that then failed: what
  // the record knew of it goes, and the next run decides by times.
  record_->Note(std::move(o), std::move(file), e.outcome == Outcome::Removed || f.replaced);
}

bool RunRecord::End(Ending ending, const Counts& counts, std::string* why) {
  if (!active_) return true;
  active_ = false;
  if (record_->EndRun(ending, counts)) return true;
  *why = record_->failure().message;
  return false;
}

Counts CountsOf(const Tree& tree) {
  Counts c;
  for (const Entry& e : tree.entries) {
    if (e.kind == Kind::Folder) {
      c.foldersFailed += e.outcome == Outcome::Failed;
      continue;
    }
    c.files += e.kind != Kind::Gone;
    switch (e.outcome) {
      case Outcome::Converted:
        ++c.converted;
        break;
      case Outcome::Copied:
        ++c.copied;
        break;
      case Outcome::UpToDate:
        ++c.upToDate;
        break;
      case Outcome::Newer:
        ++c.newer;
        break;
      case Outcome::Edited:
        ++c.edited;
        break;
      case Outcome::Conflict:
        ++c.conflicts;
        break;
      case Outcome::Gone:
      case Outcome::GoneEdited:
        ++c.gone;
        break;
      case Outcome::Removed:
        ++c.removed;
        break;
      case Outcome::Failed:
        ++c.failed;
        break;
      case Outcome::Skipped:
        ++c.skipped;
        break;
      case Outcome::LeftOut:
        ++c.leftOut;
        break;
      case Outcome::Pending:
        break;
    }
  }
  return c;
}

}  // namespace tree
