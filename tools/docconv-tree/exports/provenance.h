// What the records below a target folder say of its files, as PREMIS sees
// it: objects (each document, and each target made of it), the events
// that made and described them, and the agents that did them. Made from
// the records alone, never from a walk of the files; the XML and the JSON
// Lines exports write the same provenance. Every text in it is carried
// text (carried.h).
//
// Objects: one for each document the records know (a files row, or a
// conversion that failed), identified as SOURCE_DIR/PATH, described as it
// was when last converted; and one for each target that a files row holds
// (a conversion, or a copy), identified as TARGET_DIR/PATH, each with its
// one source. Events: the format identification of each document's kind,
// a message digest calculation for each checksum, and one for every
// conversion of every run (converted, copied, failed, or a conflict the
// run kept): migration into the target convention, normalization into
// text or HTML, replication for a copy. Agents: docconv-tree, one for each
// version that ran, and the organisation of --agent.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_EXPORTS_PROVENANCE_H
#define DOCCONV_TOOLS_DOCCONV_TREE_EXPORTS_PROVENANCE_H

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/docconv-tree/exports/vocabulary.h"
#include "tools/docconv-tree/record/below.h"
#include "tools/docconv-tree/record/rows.h"

namespace tree {

inline constexpr size_t NoIndex = static_cast<size_t>(-1);

struct PremisFixity {
  const Term* algorithm;  // Sha256, Sha512
  std::string digest;
};

struct PremisObject {
  std::string identifier;  // SOURCE_DIR/PATH or TARGET_DIR/PATH
  std::string name;        // PATH, below SOURCE_DIR or TARGET_DIR
  std::optional<int64_t> size;
  std::vector<PremisFixity> fixity;
  std::string formatName;
  std::string kind;         // the record's kind of the document, or of a copy's; empty if unknown
  size_t source = NoIndex;  // a target's document
  size_t madeBy = NoIndex;  // a target's event
};

enum class EventType {
  FormatIdentification,
  DigestCalculation,
  Migration,
  Normalization,
  Replication
};
// Its term of the vocabulary of event types.
const Term& EventTerm(EventType type);

struct PremisLink {
  size_t object;
  const Term* role;  // SourceRole, OutcomeRole, or none
};

struct PremisEvent {
  std::string identifier;  // event-N, in the order of time
  EventType type;
  int64_t atNs = 0;
  std::string detail;   // the run's command line
  std::string outcome;  // "success", "partial success" or "failure"
  std::vector<std::string> notes;
  std::vector<PremisLink> objects;
  size_t tool = NoIndex;  // the agent of the version that ran
};

struct PremisAgent {
  std::string identifier;  // agent-N
  std::string name;
  const Term* type;     // Software or Organization
  std::string version;  // a software agent's
};

struct Provenance {
  std::vector<PremisObject> objects;  // each document, then the targets made of it, by path
  std::vector<PremisEvent> events;    // by time
  std::vector<PremisAgent> agents;    // the tool's by version, then the organisation's
  size_t organization = NoIndex;      // the agent of --agent, linked to every event
};

// The provenance of a set of records and their conversions (the outcomes
// that are conversions of every run, from ReadOutcomesBelow); agent is the
// name --agent gave, empty for none.
class ProvenanceBuilder {
 public:
  ProvenanceBuilder(const RecordSet& set, const std::string& agent);
  // Each outcome of the set, in the order read: keeps what is a conversion.
  void Add(const OutcomeRow& outcome);
  Provenance Finish();

 private:
  struct Attempt {
    OutcomeRow row;
    size_t made = NoIndex;          // the target object it made, if the files rows hold it
    const FileRow* file = nullptr;  // and their row of it
  };
  const RecordSet& set_;
  std::string agent_;
  std::vector<Attempt> attempts_;
};

}  // namespace tree

#endif
