// The provenance of the records below a target folder: objects, events
// and agents, from the files rows and the conversions of every run.
#include "tools/docconv-tree/exports/provenance.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

#include "tools/docconv-tree/exports/carried.h"

namespace tree {
namespace {

// The prefixes that tell a document's identifier from a target's, as the
// manual names the two folders.
constexpr char SourcePrefix[] = "SOURCE_DIR/";
constexpr char TargetPrefix[] = "TARGET_DIR/";

// The format of a document, or of a copy, by its kind, as the docs name it.
std::string FormatOfKind(const std::string& kind) {
  if (kind == "document") return "source convention";
  if (kind == "converted") return "target convention";
  if (kind == "text") return "text/plain; charset=utf-8";
  if (kind == "dos-text") return "plain DOS text";
  if (kind == "binary") return "application/octet-stream";
  if (kind.empty()) return "unknown";
  return CarriedText(kind);
}

// The format of what a conversion made.
std::string FormatOfConversion(const std::string& format) {
  if (format == "target") return "target convention";
  if (format == "text") return "text/plain; charset=utf-8";
  if (format == "html") return "text/html";
  return CarriedText(format);
}

EventType ConversionType(const std::string& format, bool copy) {
  if (copy) return EventType::Replication;
  return format == "target" ? EventType::Migration : EventType::Normalization;
}

bool IsConversion(const std::string& outcome) {
  return outcome == "converted" || outcome == "copied" || outcome == "failed" ||
         outcome == "conflict";
}

// The lines of a message, each one note.
void AddNotes(const std::string& message, std::vector<std::string>* notes) {
  size_t at = 0;
  while (at < message.size()) {
    size_t end = message.find('\n', at);
    if (end == std::string::npos) end = message.size();
    if (end > at) notes->push_back(CarriedText(message.substr(at, end - at)));
    at = end + 1;
  }
}

// The note of a target made of a version of its document that is not the
// one its object describes (converted to one format, changed, and then
// converted again to another only).
std::string EarlierVersion(const FileRow& f) {
  return "made of an earlier version of the document, of SHA-256 " + f.sha256;
}

// An event before its place in time is known: the run it belongs to, and
// its rank among events of the same moment (a document's kind and checksum
// before its conversion, the target's checksum after).
struct Pending {
  PremisEvent event;
  size_t record;
  int64_t run;
  int rank;
  size_t sequence;
};

// A document as the records know it: the files row or conversion that
// describes it last, and the targets made of it.
struct Document {
  const FileRow* row = nullptr;
  const OutcomeRow* attempt = nullptr;  // where no files row knows it
  std::vector<const FileRow*> targets;
  size_t object = NoIndex;
};

}  // namespace

const Term& EventTerm(EventType type) {
  static constexpr Term terms[] = {
      {"eventType", "for", "format identification"},
      {"eventType", "mes", "message digest calculation"},
      {"eventType", "mig", "migration"},
      {"eventType", "nor", "normalization"},
      {"eventType", "rep", "replication"},
  };
  return terms[static_cast<int>(type)];
}

ProvenanceBuilder::ProvenanceBuilder(const RecordSet& set, const std::string& agent)
    : set_(set), agent_(agent) {}

void ProvenanceBuilder::Add(const OutcomeRow& outcome) {
  if (IsConversion(outcome.outcome)) attempts_.push_back(Attempt{outcome, NoIndex, nullptr});
}

Provenance ProvenanceBuilder::Finish() {
  using RunKey = std::pair<size_t, int64_t>;
  std::map<RunKey, const RunRow*> runs;
  for (const RunRow& r : set_.runs) runs[RunKey(r.record, r.id)] = &r;
  const auto runOf = [&](size_t record, int64_t run) -> const RunRow* {
    const auto at = runs.find(RunKey(record, run));
    return at == runs.end() ? nullptr : at->second;
  };

  // The targets: a files row each, but where two rows name one target (two
  // formats given one name by --suffix), only the later one is there.
  std::map<std::string, const FileRow*> targets;
  for (const FileRow& f : set_.files) {
    const FileRow*& kept = targets[f.target];
    if (kept == nullptr || f.convertedNs >= kept->convertedNs) kept = &f;
  }
  // The documents, by path: described by their last conversion.
  std::map<std::string, Document> documents;
  for (const FileRow& f : set_.files) {
    Document& d = documents[f.path];
    if (d.row == nullptr || f.convertedNs > d.row->convertedNs) d.row = &f;
  }
  for (const auto& t : targets) documents[t.second->path].targets.push_back(t.second);
  for (const Attempt& a : attempts_) {
    Document& d = documents[a.row.path];
    if (d.row == nullptr &&
        (d.attempt == nullptr || !a.row.kind.empty() || d.attempt->kind.empty())) {
      d.attempt = &a.row;
    }
  }

  // The conversion that made each target: its outcome in the run of its row.
  using AttemptKey = std::tuple<size_t, int64_t, std::string, std::string>;
  std::map<AttemptKey, size_t> making;
  for (size_t i = 0; i < attempts_.size(); ++i) {
    const OutcomeRow& o = attempts_[i].row;
    if (o.outcome == "converted" || o.outcome == "copied") {
      making[AttemptKey(o.record, o.run, o.path, o.format)] = i;
    }
  }
  const auto makingOf = [&](const FileRow& f) -> size_t {
    const auto at = making.find(AttemptKey(f.record, f.run, f.path, f.format));
    return at == making.end() ? NoIndex : at->second;
  };
  const auto timeOf = [&](const FileRow& f) {
    const size_t m = makingOf(f);
    return m == NoIndex ? f.convertedNs : attempts_[m].row.atNs;
  };

  Provenance p;
  std::vector<Pending> pending;
  const auto add = [&](PremisEvent event, size_t record, int64_t run, int rank) {
    event.outcome = event.outcome.empty() ? "success" : event.outcome;
    pending.push_back(Pending{std::move(event), record, run, rank, pending.size()});
    return pending.size() - 1;
  };
  const auto digests = [&](size_t object, int64_t at, size_t record, int64_t run, int rank) {
    for (const PremisFixity& f : p.objects[object].fixity) {
      PremisEvent e;
      e.type = EventType::DigestCalculation;
      e.atNs = at;
      e.notes.push_back(std::string(f.algorithm->label) + ": " + f.digest);
      e.objects.push_back(PremisLink{object, nullptr});
      add(std::move(e), record, run, rank);
    }
  };

  std::map<std::string, size_t> byTarget;  // a target's path: its object
  std::vector<size_t> madeBy;              // a target object's pending event
  for (auto& entry : documents) {
    Document& d = entry.second;
    PremisObject o;
    o.identifier = SourcePrefix + CarriedText(entry.first);
    o.name = CarriedText(entry.first);
    if (d.row != nullptr) {
      o.kind = d.row->kind;
      o.size = d.row->size;
      if (!d.row->sha256.empty()) o.fixity.push_back(PremisFixity{&Sha256, d.row->sha256});
    } else {
      o.kind = d.attempt->kind;
      o.size = d.attempt->size;
      if (!d.attempt->sha256.empty()) o.fixity.push_back(PremisFixity{&Sha256, d.attempt->sha256});
    }
    o.formatName = FormatOfKind(o.kind);
    o.kind = CarriedText(o.kind);
    d.object = p.objects.size();
    p.objects.push_back(std::move(o));
    madeBy.push_back(NoIndex);
    // Its kind and checksum, found by the conversion that describes it.
    const size_t record = d.row != nullptr ? d.row->record : d.attempt->record;
    const int64_t run = d.row != nullptr ? d.row->run : d.attempt->run;
    const int64_t at = d.row != nullptr ? timeOf(*d.row) : d.attempt->atNs;
    if (!p.objects[d.object].kind.empty()) {
      PremisEvent e;
      e.type = EventType::FormatIdentification;
      e.atNs = at;
      e.notes.push_back(p.objects[d.object].kind);
      e.objects.push_back(PremisLink{d.object, nullptr});
      add(std::move(e), record, run, 0);
    }
    digests(d.object, at, record, run, 1);

    for (const FileRow* f : d.targets) {
      const size_t m = makingOf(*f);
      const bool copy = m != NoIndex ? attempts_[m].row.outcome == "copied"
                                     : f->sha256 == f->targetSha256 && f->size == f->targetSize;
      PremisObject t;
      t.identifier = TargetPrefix + CarriedText(f->target);
      t.name = CarriedText(f->target);
      t.size = f->targetSize;
      if (!f->targetSha256.empty()) t.fixity.push_back(PremisFixity{&Sha256, f->targetSha256});
      if (!f->targetSha512.empty()) t.fixity.push_back(PremisFixity{&Sha512, f->targetSha512});
      t.formatName = copy ? FormatOfKind(f->kind) : FormatOfConversion(f->format);
      if (copy) t.kind = CarriedText(f->kind);
      t.source = d.object;
      const size_t object = p.objects.size();
      byTarget[f->target] = object;
      p.objects.push_back(std::move(t));
      madeBy.push_back(NoIndex);
      if (m != NoIndex) {
        attempts_[m].made = object;
        attempts_[m].file = f;
      } else {
        // A target the records hold no outcome of: its conversion as its row says.
        PremisEvent e;
        e.type = ConversionType(f->format, copy);
        e.atNs = f->convertedNs;
        e.objects.push_back(PremisLink{d.object, &SourceRole});
        e.objects.push_back(PremisLink{object, &OutcomeRole});
        if (f->sha256 != d.row->sha256 && !f->sha256.empty()) e.notes.push_back(EarlierVersion(*f));
        madeBy[object] = add(std::move(e), f->record, f->run, 2);
      }
      digests(object, timeOf(*f), f->record, f->run, 3);
    }
  }

  // Every conversion of every run.
  for (const Attempt& a : attempts_) {
    const OutcomeRow& o = a.row;
    PremisEvent e;
    e.type = ConversionType(o.format, o.outcome == "copied");
    e.atNs = o.atNs;
    if (o.outcome == "failed") {
      e.outcome = "failure";
    } else if (o.outcome == "conflict") {
      e.outcome = "partial success";
      e.notes.push_back("conflict");
    } else if (!o.message.empty()) {
      e.outcome = "partial success";
    }
    AddNotes(o.message, &e.notes);
    const Document& d = documents.find(o.path)->second;  // every conversion's document is there
    e.objects.push_back(PremisLink{d.object, &SourceRole});
    if (a.made != NoIndex) {
      e.objects.push_back(PremisLink{a.made, &OutcomeRole});
      // The document is described as it was last converted; a target made
      // of an earlier version of it says which.
      if (a.file->sha256 != d.row->sha256 && !a.file->sha256.empty()) {
        e.notes.push_back(EarlierVersion(*a.file));
      }
    } else if (o.outcome == "conflict") {
      // The target it kept as it was, where the records still hold it.
      const auto target = byTarget.find(o.target);
      if (target != byTarget.end()) e.objects.push_back(PremisLink{target->second, nullptr});
    }
    const size_t event = add(std::move(e), o.record, o.run, 2);
    if (a.made != NoIndex) madeBy[a.made] = event;
  }

  // In the order of time, numbered so; each with its run's command line
  // and the agent of the version that ran.
  std::vector<size_t> order(pending.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const Pending& x = pending[a];
    const Pending& y = pending[b];
    return std::tie(x.event.atNs, x.rank, x.sequence) < std::tie(y.event.atNs, y.rank, y.sequence);
  });
  std::vector<size_t> placeOf(pending.size());
  std::map<std::string, size_t> toolOf;
  for (size_t i = 0; i < order.size(); ++i) {
    Pending& q = pending[order[i]];
    placeOf[order[i]] = i;
    PremisEvent& e = q.event;
    e.identifier = "event-" + std::to_string(i + 1);
    const RunRow* run = runOf(q.record, q.run);
    if (run != nullptr) e.detail = "docconv-tree " + CarriedText(run->start.arguments);
    const std::string version = run != nullptr ? run->start.version : std::string();
    auto tool = toolOf.find(version);
    if (tool == toolOf.end()) {
      tool = toolOf.emplace(version, p.agents.size()).first;
      p.agents.push_back(PremisAgent{"agent-" + std::to_string(p.agents.size() + 1), "docconv-tree",
                                     &Software, CarriedText(version)});
    }
    e.tool = tool->second;
    p.events.push_back(std::move(e));
  }
  for (size_t i = 0; i < p.objects.size(); ++i) {
    if (madeBy[i] != NoIndex) p.objects[i].madeBy = placeOf[madeBy[i]];
  }
  if (!agent_.empty()) {
    p.organization = p.agents.size();
    p.agents.push_back(PremisAgent{"agent-" + std::to_string(p.agents.size() + 1),
                                   CarriedText(agent_), &Organization, ""});
  }
  return p;
}

}  // namespace tree
