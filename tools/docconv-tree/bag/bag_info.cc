// bag-info.txt written, and read back.
#include "tools/docconv-tree/bag/bag_info.h"

#include <string.h>

#include "tools/docconv-tree/bag/encoding.h"

namespace tree {
namespace {

// Turns a BagInfo into lines of label and value, and takes three of its fields back from such
// text. Both directions share the labels below, so what BagInfoText writes, TakeBagFields finds
// again. That holds for values on one line, which BagFieldProblem asks for.
const char SourceOrganization[] = "Source-Organization";
const char ContactName[] = "Contact-Name";
const char ExternalIdentifier[] = "External-Identifier";

void Field(std::string* text, const char* label, const std::string& value) {
  if (value.empty()) return;
  *text += label;
  *text += ": ";
  *text += value;
  *text += '\n';
}

}  // namespace

const char* BagFieldProblem(const char* value) {
  if (value[0] == '\0') return "needs a value";
  for (const char* p = value; *p != '\0'; ++p) {
    // Unsigned, since where char is signed the bytes of a multi-byte character would be negative
    // and pass for control characters.
    const unsigned char b = static_cast<unsigned char>(*p);
    if (b == '\n' || b == '\r') return "is one line of bag-info.txt: it may hold no line end";
    if (b < 0x20 || b == 0x7f) return "may hold no control character";
  }
  if (!IsUtf8(value)) return "is not UTF-8 text, which bag-info.txt holds";
  // A value that begins with a blank would read as part of the field before.
  if (value[0] == ' ' || value[0] == '\t') return "may not begin with a blank";
  return nullptr;
}

// Three files of 2048 bytes in all give "2048.3".
std::string PayloadOxum(uint64_t bytes, uint64_t files) {
  return std::to_string(bytes) + "." + std::to_string(files);
}

std::string BagInfoText(const BagInfo& info) {
  std::string text;
  Field(&text, SourceOrganization, info.sourceOrganization);
  Field(&text, ContactName, info.contactName);
  Field(&text, ExternalIdentifier, info.externalIdentifier);
  Field(&text, "Bagging-Date", info.baggingDate);
  Field(&text, "Bag-Software-Agent", info.softwareAgent);
  Field(&text, "Payload-Oxum", PayloadOxum(info.payloadBytes, info.payloadFiles));
  return text;
}

// Fills only fields still empty: FinishBag sets them from the options first, so an option given
// now wins over the bag's earlier value, and one left out keeps it.
void TakeBagFields(const std::string& text, BagInfo* info) {
  const struct {
    const char* label;
    std::string* value;
  } fields[] = {{SourceOrganization, &info->sourceOrganization},
                {ContactName, &info->contactName},
                {ExternalIdentifier, &info->externalIdentifier}};
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    // The first colon ends the label, so a value may hold more: "Contact-Name: A: B" gives "A: B".
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string label = line.substr(0, colon);
    size_t at = colon + 1;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    for (const auto& f : fields) {
      // Where a label repeats, its first value that is not empty stays.
      if (label == f.label && f.value->empty()) *f.value = line.substr(at);
    }
  }
}

}  // namespace tree
