// PREMIS as JSON Lines, an event a line.
#include "tools/docconv-tree/exports/premis_json.h"

#include <stdio.h>

#include "tools/docconv-tree/exports/carried.h"

namespace tree {
namespace {

// Turns each event of a provenance into one self-contained JSON line, in the events' own order.
// LineOf builds the line as a string, finding objects and agents by their indexes in the
// provenance, and WritePremisJson hands it to the output. Nested objects go into the same string
// through Members, whose constructor and destructor write the braces, so the end of a scope
// decides where an object closes.
constexpr char Originator[] = "docconv-tree";

// One JSON object, its members written in turn.
class Members {
 public:
  // The string is the caller's and must outlive this object, since the destructor still appends to
  // it.
  explicit Members(std::string* line) : line_(line) { *line_ += '{'; }
  ~Members() { *line_ += '}'; }
  // Returns the line itself, ending in the colon: what the caller appends next is the member's
  // value, and it must be complete before Name is called again.
  std::string& Name(const char* name) {
    if (!first_) *line_ += ',';
    first_ = false;
    *line_ += JsonString(name) + ':';
    return *line_;
  }
  void Text(const char* name, const std::string& text) { Name(name) += JsonString(text); }
  void Number(const char* name, long long n) { Name(name) += std::to_string(n); }
  void TermOrNull(const char* name, const Term* t) {
    Name(name) += t != nullptr ? JsonString(t->label) : "null";
  }

 private:
  std::string* line_;
  bool first_ = true;
};

void ObjectOf(std::string* line, const Provenance& p, const PremisLink& link) {
  const PremisObject& o = p.objects[link.object];
  Members m(line);
  m.TermOrNull("role", link.role);
  m.Text("objectIdentifier", o.identifier);
  m.Text("originalName", o.name);
  if (o.size) m.Number("size", *o.size);
  // This is the same string as *line, so appends through either land in order. Each turn's f
  // closes its brace before the next comma is written.
  std::string& fixity = m.Name("fixity");
  fixity += '[';
  for (size_t i = 0; i < o.fixity.size(); ++i) {
    if (i > 0) *line += ',';
    Members f(line);
    f.Text("messageDigestAlgorithm", o.fixity[i].algorithm->label);
    f.Text("messageDigest", o.fixity[i].digest);
    f.Text("messageDigestOriginator", Originator);
  }
  *line += ']';
  m.Text("formatName", o.formatName);
  if (!o.kind.empty()) m.Text("kind", o.kind);
  if (o.source != NoIndex) {
    m.Name("relationship");
    Members r(line);
    r.Text("relationshipType", Derivation.label);
    r.Text("relationshipSubType", HasSource.label);
    r.Text("relatedObjectIdentifier", p.objects[o.source].identifier);
    if (o.madeBy != NoIndex) r.Text("relatedEventIdentifier", p.events[o.madeBy].identifier);
  }
}

void AgentOf(std::string* line, const PremisAgent& a, const Term& role) {
  Members m(line);
  m.Text("role", role.label);
  m.Text("agentIdentifier", a.identifier);
  m.Text("agentName", a.name);
  m.Text("agentType", a.type->label);
  if (!a.version.empty()) m.Text("agentVersion", a.version);
}

std::string LineOf(const Provenance& p, const PremisEvent& e) {
  std::string line;
  {
    // The block around m makes its destructor append the closing brace before the newline is added
    // below.
    Members m(&line);
    const Term& type = EventTerm(e.type);
    m.Text("eventIdentifier", e.identifier);
    m.Text("eventType", type.label);
    m.Text("eventTypeURI", TermUri(type));
    m.Text("eventDateTime", DateTimeOf(e.atNs));
    if (!e.detail.empty()) m.Text("eventDetail", e.detail);
    m.Text("eventOutcome", e.outcome);
    std::string& notes = m.Name("eventOutcomeDetailNotes");
    notes += '[';
    for (size_t i = 0; i < e.notes.size(); ++i) {
      if (i > 0) line += ',';
      line += JsonString(e.notes[i]);
    }
    line += ']';
    m.Name("objects") += '[';
    for (size_t i = 0; i < e.objects.size(); ++i) {
      if (i > 0) line += ',';
      ObjectOf(&line, p, e.objects[i]);
    }
    line += ']';
    m.Name("agents") += '[';
    if (e.tool != NoIndex) AgentOf(&line, p.agents[e.tool], ExecutingProgram);
    if (p.organization != NoIndex) {
      // The comma is due only after a tool's object; without a tool the organization is the first
      // element.
      if (e.tool != NoIndex) line += ',';
      AgentOf(&line, p.agents[p.organization], Implementer);
    }
    line += ']';
  }
  return line + '\n';
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // Unsigned, because a UTF-8 byte of 0x80 or more would be negative in a signed char and pass
    // for a control character below.
    const unsigned char b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20) {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\u%04x", b);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + '"';
}

bool WritePremisJson(const Provenance& p, Output& out) {
  for (const PremisEvent& e : p.events) {
    out.Write(LineOf(p, e));
    if (out.error() != 0) return false;
  }
  // No write has failed so far, but the last lines may still be buffered; the caller's Flush
  // settles them.
  return true;
}

}  // namespace tree
