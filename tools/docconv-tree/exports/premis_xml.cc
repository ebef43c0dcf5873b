// PREMIS 3.0 XML through libxml2's writer.
#include "tools/docconv-tree/exports/premis_xml.h"

#include <libxml/xmlIO.h>
#include <libxml/xmlwriter.h>

#include <string>

#include "tools/docconv-tree/exports/carried.h"

namespace tree {
namespace {

// Renders a provenance as one XML document, streamed through libxml2's text writer into the
// export's output. WritePremisXml opens the root and writes objects, events and agents in turn,
// while indexes held in links and relationships are resolved to identifiers. Writer remembers a
// failed call, so the element functions need no checks of their own, and WriteToOutput passes the
// bytes on. Success is judged once, after the writer has been freed.
constexpr char PremisNamespace[] = "http://www.loc.gov/premis/v3";
constexpr char SchemaLocation[] =
    "http://www.loc.gov/premis/v3 http://www.loc.gov/standards/premis/v3/premis.xsd";
constexpr char Originator[] = "docconv-tree";

// Changes the pointer's type only; libxml2 expects the bytes to be UTF-8 already.
const xmlChar* X(const char* text) {
  return reinterpret_cast<const xmlChar*>(text);
}

// libxml2's writer, each call's failure kept: once one failed, ok() is
// false, and the document is no document.
class Writer {
 public:
  explicit Writer(xmlTextWriterPtr w) : w_(w) {}
  bool ok() const { return ok_; }
  // The writer's calls return -1 on failure and otherwise a byte count, which may be 0. Nothing
  // sets ok_ back to true, so a later success cannot hide an earlier failure.
  void Check(int rc) {
    if (rc < 0) ok_ = false;
  }
  void Start(const char* name) { Check(xmlTextWriterStartElement(w_, X(name))); }
  void End() { Check(xmlTextWriterEndElement(w_)); }
  // Must follow Start directly: once text or a child is written the start tag is closed, and
  // libxml2 refuses the attribute.
  void Attribute(const char* name, const std::string& value) {
    Check(xmlTextWriterWriteAttribute(w_, X(name), X(value.c_str())));
  }
  void Element(const char* name, const std::string& text) {
    Check(xmlTextWriterWriteElement(w_, X(name), X(text.c_str())));
  }
  // A term of a vocabulary, with its authority and URIs.
  void TermElement(const char* name, const Term& t) {
    Start(name);
    Attribute("authority", t.vocabulary);
    Attribute("authorityURI", VocabularyUri(t));
    Attribute("valueURI", TermUri(t));
    Check(xmlTextWriterWriteString(w_, X(t.label)));
    End();
  }
  // An identifier: NAME holding NAMEType, local, and NAMEValue; a link's
  // with its role, where it has one.
  void Identifier(const std::string& name, const std::string& value, const char* roleName = nullptr,
                  const Term* role = nullptr) {
    // For the name objectIdentifier and the value SOURCE_DIR/a.txt, this gives
    // objectIdentifierType with "local" and objectIdentifierValue with SOURCE_DIR/a.txt.
    Start(name.c_str());
    Element((name + "Type").c_str(), "local");
    Element((name + "Value").c_str(), value);
    // roleName is read only here, so a caller that passes a role must name its element too.
    if (role != nullptr) TermElement(roleName, *role);
    End();
  }

 private:
  xmlTextWriterPtr w_;
  bool ok_ = true;
};

// The write callback libxml2 calls with finished bytes. It reports the full length even where
// Output has only buffered them; once a write has failed, it returns -1 on that call and on later
// ones.
int WriteToOutput(void* context, const char* bytes, int length) {
  Output* out = static_cast<Output*>(context);
  out->Write(bytes, static_cast<size_t>(length));
  return out->error() == 0 ? length : -1;
}

void WriteObject(Writer& w, const Provenance& p, const PremisObject& o) {
  w.Start("object");
  w.Attribute("xsi:type", "file");
  w.Identifier("objectIdentifier", o.identifier);
  w.Start("objectCharacteristics");
  for (const PremisFixity& f : o.fixity) {
    w.Start("fixity");
    w.TermElement("messageDigestAlgorithm", *f.algorithm);
    w.Element("messageDigest", f.digest);
    w.Element("messageDigestOriginator", Originator);
    w.End();
  }
  if (o.size) w.Element("size", std::to_string(*o.size));
  w.Start("format");
  w.Start("formatDesignation");
  w.Element("formatName", o.formatName);
  // Closes formatDesignation, because formatNote is its sibling inside format; the two End calls
  // after the note close format and objectCharacteristics.
  w.End();
  if (!o.kind.empty()) w.Element("formatNote", "docconv-tree kind: " + o.kind);
  w.End();
  w.End();
  w.Element("originalName", o.name);
  // source is an index into p.objects and madeBy one into p.events. A document has NoIndex for its
  // source, so only targets get a relationship.
  if (o.source != NoIndex) {
    w.Start("relationship");
    w.TermElement("relationshipType", Derivation);
    w.TermElement("relationshipSubType", HasSource);
    w.Identifier("relatedObjectIdentifier", p.objects[o.source].identifier);
    if (o.madeBy != NoIndex) w.Identifier("relatedEventIdentifier", p.events[o.madeBy].identifier);
    w.End();
  }
  w.End();
}

void WriteEvent(Writer& w, const Provenance& p, const PremisEvent& e) {
  w.Start("event");
  w.Identifier("eventIdentifier", e.identifier);
  w.TermElement("eventType", EventTerm(e.type));
  w.Element("eventDateTime", DateTimeOf(e.atNs));
  if (!e.detail.empty()) {
    w.Start("eventDetailInformation");
    w.Element("eventDetail", e.detail);
    w.End();
  }
  w.Start("eventOutcomeInformation");
  w.Element("eventOutcome", e.outcome);
  for (const std::string& note : e.notes) {
    w.Start("eventOutcomeDetail");
    w.Element("eventOutcomeDetailNote", note);
    w.End();
  }
  w.End();
  // The schema fixes the order inside an event: links to agents come before links to objects.
  if (e.tool != NoIndex) {
    w.Identifier("linkingAgentIdentifier", p.agents[e.tool].identifier, "linkingAgentRole",
                 &ExecutingProgram);
  }
  if (p.organization != NoIndex) {
    w.Identifier("linkingAgentIdentifier", p.agents[p.organization].identifier, "linkingAgentRole",
                 &Implementer);
  }
  for (const PremisLink& l : e.objects) {
    // l.role is null for an object that was only examined, as in a digest calculation, and
    // Identifier then leaves the role element out.
    w.Identifier("linkingObjectIdentifier", p.objects[l.object].identifier, "linkingObjectRole",
                 l.role);
  }
  w.End();
}

void WriteAgent(Writer& w, const PremisAgent& a) {
  w.Start("agent");
  w.Identifier("agentIdentifier", a.identifier);
  w.Element("agentName", a.name);
  w.TermElement("agentType", *a.type);
  if (!a.version.empty()) w.Element("agentVersion", a.version);
  w.End();
}

// libxml2 says on standard error what failed as it writes; the export
// says it once, in its own words.
void Quiet(void*, const char*, ...) {}

}  // namespace

bool WritePremisXml(const Provenance& p, Output& out) {
  // The handler is not put back, so libxml2's generic errors stay silenced after this function
  // returns.
  xmlSetGenericErrorFunc(nullptr, Quiet);
  // No close callback is given: freeing the writer leaves the caller's out and its descriptor
  // open.
  xmlOutputBufferPtr buffer = xmlOutputBufferCreateIO(WriteToOutput, nullptr, &out, nullptr);
  if (buffer == nullptr) return false;
  xmlTextWriterPtr writer = xmlNewTextWriter(buffer);  // owns the buffer from here
  if (writer == nullptr) {
    // Ownership passes only when the writer is created, so on this path the buffer has to be
    // closed here.
    xmlOutputBufferClose(buffer);
    return false;
  }
  Writer w(writer);
  w.Check(xmlTextWriterSetIndent(writer, 1));
  w.Check(xmlTextWriterSetIndentString(writer, X("  ")));
  w.Check(xmlTextWriterStartDocument(writer, "1.0", "UTF-8", nullptr));
  // With a null prefix this becomes the default namespace, which the unprefixed elements inside
  // the root share.
  w.Check(xmlTextWriterStartElementNS(writer, nullptr, X("premis"), X(PremisNamespace)));
  w.Attribute("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
  w.Attribute("xsi:schemaLocation", SchemaLocation);
  w.Attribute("version", "3.0");
  for (const PremisObject& o : p.objects) WriteObject(w, p, o);
  for (const PremisEvent& e : p.events) WriteEvent(w, p, e);
  for (const PremisAgent& a : p.agents) WriteAgent(w, a);
  w.End();
  w.Check(xmlTextWriterEndDocument(writer));
  w.Check(xmlTextWriterFlush(writer));
  // Freeing closes the output buffer, which may still push bytes through WriteToOutput, so
  // out.error() is read only afterwards.
  xmlFreeTextWriter(writer);
  return w.ok() && out.error() == 0;
}

}  // namespace tree
