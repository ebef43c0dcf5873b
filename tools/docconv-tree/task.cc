// One document's life on a worker.
#include "tools/docconv-tree/task.h"

#include <unistd.h>

#include <string>
#include <utility>

#include "tools/docconv-tree/console.h"
#include "tools/docconv-tree/dates.h"
#include "tools/docconv-tree/document.h"
#include "tools/docconv-tree/folders.h"
#include "tools/docconv-tree/hooks.h"
#include "tools/docconv-tree/placer.h"
#include "tools/docconv-tree/run_state.h"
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

void FinishDocument(const Setting& s, Entry& e) {
  s.folders.Release(e.folder);
  s.console.Done(e);
}

void TakeDocument(const Setting& s, Entry& e, uint8_t* buffers, const Claim& claim) {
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
  // Where no kind changes the target's name or leaves the file out, the
  // name is claimed before the file is looked at, so that the claims, one
  // after another in walk order, wait for no other file's look.
  const bool nameKnown =
      s.run.options.others == Others::Convert ||
      (s.run.options.others == Others::Copy && (s.run.plan.targetNamed || e.target == e.name));
  // A target is never named as the run names its temporaries, which a run
  // removes where it finds them: checked on the name it really gets.
  const auto claimName = [&] {
    if (IsTemporaryName(e.target.c_str())) {
      why = TemporaryNameRefused;
      return false;
    }
    return claim(&why);
  };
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
  if (s.run.hooks.Pausing()) s.run.hooks.Pause("read", s.run.tree.Path(e));
  if (e.content != ContentKind::Document && s.run.options.others == Others::Skip) {
    e.outcome = Outcome::LeftOut;
    e.message = KindName(e.content);
    return end(true);
  }
  SetMaking(s.run.options, e.content, job);
  // A copy keeps its own name, unless TARGET named it.
  if (job.making == Making::Copy && !s.run.plan.targetNamed) e.target = e.name;
  if (!nameKnown && !claimName()) {
    Fail(e, why);
    return end(true);
  }
  // A stream has no time to be up to date with.
  if (!s.run.options.force && !folder.made && !stream) {
    const Expect expect = job.making == Making::Copy     ? Expect::Copy
                          : job.making == Making::Target ? Expect::Records
                                                         : Expect::Text;
    Settle(e, TargetStanding(targetFd, e, folder.fs.timeUnit, expect));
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
