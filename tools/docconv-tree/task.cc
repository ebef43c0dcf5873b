// One document's life on a worker.
#include "tools/docconv-tree/task.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "tools/docconv-tree/console.h"
#include "tools/docconv-tree/dates.h"
#include "tools/docconv-tree/document.h"
#include "tools/docconv-tree/folders.h"
#include "tools/docconv-tree/hooks.h"
#include "tools/docconv-tree/html/title.h"
#include "tools/docconv-tree/kinds.h"
#include "tools/docconv-tree/outcome.h"
#include "tools/docconv-tree/placer.h"
#include "tools/docconv-tree/run_state.h"
#include "tools/docconv-tree/search/search_text.h"
#include "tools/docconv-tree/system.h"
#include "tools/docconv-tree/temporary.h"

namespace tree {
Making MakingOf(const Options& o, ContentKind kind) {
  // A file in the target convention and a plain DOS text have readable
  // texts and access copies of their own; the others are copied as they are.
  const bool html = o.to == Format::Html;
  if (kind != ContentKind::Document && o.others == Others::Copy) {
    if (o.to != Format::Target && kind == ContentKind::Converted) {
      return html ? Making::HtmlOfConverted : Making::TextOfConverted;
    }
    if (o.to != Format::Target && kind == ContentKind::DosText) {
      return html ? Making::HtmlOfDosText : Making::TextOfDosText;
    }
    return Making::Copy;
  }
  return html ? Making::Html : o.to == Format::Text ? Making::Text : Making::Target;
}

void SetMaking(const Options& o, ContentKind kind, Job& job) {
  job.making = MakingOf(o, kind);
  job.keepDotLines = o.keepDotLines;
  job.charset = o.charset.c_str();
}

namespace {

int64_t Ns(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

bool EntryApplies(const Options& o, const Plan& plan, const FileRow& known, const Entry& e) {
  ContentKind kind;
  if (!KindNamed(known.kind, &kind)) return false;
  if (kind != ContentKind::Document && o.others == Others::Skip) return false;  // left out now
  const bool copy = MakingOf(o, kind) == Making::Copy;
  // A copy is its file byte for byte; a document is always converted.
  const bool copied = kind != ContentKind::Document && known.sha256 == known.targetSha256 &&
                      known.size == known.targetSize;
  if (copy != copied) return false;
  const std::string& name = copy && !plan.targetNamed ? e.name : e.target;
  const size_t slash = known.target.find_last_of('/');
  return known.target.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos,
                              name) == 0;
}

void FinishDocument(const Setting& s, Entry& e) {
  s.folders.Release(e.folder);
  // Its readable text goes with its note, and is held no longer.
  s.run.record.Note(s.run.tree, e, std::move(e.searchText));
  e.searchText = std::string();
  s.console.Done(e);
}

void TakeDocument(const Setting& s, Entry& e, const WorkerTools& tools, const Claim& claim) {
  uint8_t* const buffers = tools.buffers;
  const size_t f = e.folder;
  const Folders::State& folder = s.folders.Of(f);
  if (folder.failed) {
    Fail(e, folder.below);
    FinishDocument(s, e);
    return;
  }
  // A stream is read from its descriptor, in no folder.
  const bool stream = s.run.plan.sourceStream >= 0;
  std::string why;
  const int targetFd = s.folders.Pin(TargetSide, f, &why);
  const int sourceFd = targetFd < 0 || stream ? -1 : s.folders.Pin(SourceSide, f, &why);
  if (targetFd < 0 || (sourceFd < 0 && !stream)) {
    if (targetFd >= 0) s.folders.Unpin(TargetSide, f);
    Fail(e, why);
    FinishDocument(s, e);
    return;
  }
  Job job;
  job.document = &e;
  job.sourceFolder = sourceFd;
  job.sourceStream = s.run.plan.sourceStream;
  job.targetFolder = targetFd;
  job.tmpfile = folder.fs.tmpfile;
  job.temporaries = &s.run.temporaries;
  job.readBuffer = buffers;
  job.writeBuffer = buffers + HostBufferBytes;
  // Ends the task short of a conversion: nothing was written.
  const auto end = [&](bool told) {
    if (job.source >= 0) Sys.close(job.source);
    if (!stream) s.folders.Unpin(SourceSide, f);
    s.folders.Unpin(TargetSide, f);
    if (told) {
      FinishDocument(s, e);
    } else {
      s.folders.Release(f);  // a stop abandoned it: it stays as it was
    }
  };
  // A target is never named as the run names its temporaries, which a run
  // removes where it finds them: checked on the name it really gets.
  const auto claimName = [&] {
    if (IsTemporaryName(e.target.c_str())) {
      why = TemporaryNameRefused;
      return false;
    }
    return claim(&why);
  };
  const bool recording = s.run.record.Active() && !stream;
  if (recording) {
    job.documentDigest = tools.documentDigest;
    job.targetDigest = tools.targetDigest;
    job.documentDigest->Start();
    job.targetDigest->Start();
    // A bag's manifests take the target's SHA-512 too, from the same bytes.
    if (s.run.options.bag) {
      job.targetSha512Digest = tools.targetSha512Digest;
      job.targetSha512Digest->Start();
    }
  }
  // A file the record knows is decided by its table before any look at it:
  // one whose document and target are as recorded is read not at all.
  const FileRow* known = stream ? nullptr : s.run.record.Known(s.run.tree.Path(e));
  if (known != nullptr && !EntryApplies(s.run.options, s.run.plan, *known, e)) known = nullptr;
  if (known != nullptr && !s.run.options.force && !folder.made) {
    const Verdict verdict = WeighKnown(
        *known, e, targetFd, s.run.options.checksum, folder.fs.foldsCase, *tools.documentDigest,
        *tools.targetDigest, [&] { return job.source = OpenDocument(job); });
    if (job.source >= 0) Sys.close(job.source);
    job.source = -1;
    tools.documentDigest->Start();
    tools.targetDigest->Start();
    if (verdict.outcome != Outcome::Pending) {
      e.target = verdict.targetName;
      e.looked = KindNamed(known->kind, &e.content);
      if (!claimName()) {
        Fail(e, why);
        return end(true);
      }
      Settle(e, verdict);
      return end(true);
    }
  }
  // Where no kind changes the target's name or leaves the file out, the
  // name is claimed before the file is looked at, so that the claims, one
  // after another in walk order, wait for no other file's look.
  const bool nameKnown =
      s.run.options.others == Others::Convert ||
      (s.run.options.others == Others::Copy && (s.run.plan.targetNamed || e.target == e.name));
  if (nameKnown && !claimName()) {
    Fail(e, why);
    return end(true);
  }
  if (s.run.hooks.Pausing()) s.run.hooks.Pause("open", s.run.tree.Path(e));
  std::string message;
  if (!LookAt(job, &e.content, &message)) {
    if (!job.interrupted) Fail(e, message);
    return end(!job.interrupted);
  }
  e.looked = true;
  // Its title, for the record and the finding aid, from the head read anyway.
  if (recording) e.title = TitleOf(job.readBuffer, job.head, job.headWhole, e.content, job.charset);
  if (s.run.hooks.Pausing()) s.run.hooks.Pause("read", s.run.tree.Path(e));
  if (e.content != ContentKind::Document && s.run.options.others == Others::Skip) {
    e.outcome = Outcome::LeftOut;
    e.message = KindName(e.content);
    return end(true);
  }
  SetMaking(s.run.options, e.content, job);
  if (recording && IndexesText(s.run.options, job.making, e.content)) {
    job.searchText = &e.searchText;
    // An access copy's bytes are markup: its writer keeps its text.
    job.targetIsText = !MakesHtml(job.making);
  }
  // A copy keeps its own name, unless TARGET named it.
  if (job.making == Making::Copy && !s.run.plan.targetNamed) e.target = e.name;
  if (!nameKnown && !claimName()) {
    Fail(e, why);
    return end(true);
  }
  // A stream has no time to be up to date with; a file the record knows
  // was decided by it.
  if (!s.run.options.force && !folder.made && !stream && known == nullptr) {
    Settle(e, TargetStanding(targetFd, e, folder.fs.timeUnit, job.making));
    // Up to date, and not yet recorded (a target tree from before the
    // record, or a run killed between a name and its record): both files
    // are read once for their checksums, and recorded.
    if (e.outcome == Outcome::UpToDate && recording) {
      ReadToEnd(job, job.source);
      const int fd =
          Sys.openat(targetFd, e.target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
      struct stat info;
      std::string targetHex, sha512Hex;
      const char* documentHex =
          job.documentDigest != nullptr ? job.documentDigest->Finish() : nullptr;
      if (documentHex != nullptr && fd >= 0 && Sys.fstat(fd, &info) == 0 &&
          DigestFile(fd, *tools.targetDigest, job.targetSha512Digest, &targetHex, &sha512Hex,
                     job.targetIsText ? job.searchText : nullptr) == 0) {
        e.fixity.sha256 = documentHex;
        e.fixity.targetSha256 = targetHex;
        e.fixity.targetSha512 = sha512Hex;
        e.fixity.targetSize = info.st_size;
        e.fixity.targetMtime = info.st_mtim;
      }
      if (fd >= 0) Sys.close(fd);
    }
    if (e.outcome != Outcome::Pending) return end(true);
  }
  if (MakesHtml(job.making)) job.sourcePath = s.run.tree.Path(e);
  const bool made = ConvertDocument(job, &message);
  if (!made) {
    if (!job.interrupted) Fail(e, message);
    return end(!job.interrupted);
  }
  if (!stream) s.folders.Unpin(SourceSide, f);
  s.folders.Unpin(TargetSide, f);
  e.message = message;
  if (stream) e.size = static_cast<off_t>(job.bytesRead);  // a stream's size is what it gave
  e.warnings = std::move(job.warnings);
  e.fixity.sha256 = job.documentSha256;
  e.fixity.targetSha256 = job.targetSha256;
  e.fixity.targetSha512 = job.targetSha512;
  e.fixity.targetSize = static_cast<off_t>(job.bytesWritten);
  // A document whose time lies within two seconds (FAT's precision) of its
  // reading may change again without its time showing it.
  e.fixity.racy = Ns(job.mtime) + 2000000000 >= job.openedNs;
  Placement p;
  p.entry = s.run.tree.IndexOf(e);
  p.folder = f;
  p.temp = job.temp;
  p.atime = job.atime;
  p.mtime = job.mtime;
  p.done = job.making == Making::Copy ? Outcome::Copied : Outcome::Converted;
  s.placer.Hand(std::move(p));
}

}  // namespace tree
