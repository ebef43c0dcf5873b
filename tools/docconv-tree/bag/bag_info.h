// A bag's bag-info.txt (RFC 8493): the fields that docconv-tree writes,
// each one line "Label: value", and those of its options read back from
// the bag, so that a run again that does not give them keeps them.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_BAG_BAG_INFO_H
#define DOCCONV_TOOLS_DOCCONV_TREE_BAG_BAG_INFO_H

#include <stdint.h>

#include <string>

namespace tree {

struct BagInfo {
  std::string sourceOrganization, contactName, externalIdentifier;  // empty: not written
  std::string baggingDate;                                          // YYYY-MM-DD
  std::string softwareAgent;
  uint64_t payloadBytes = 0, payloadFiles = 0;  // Payload-Oxum
};

// Why a value given for a field cannot be one (empty, more than one line,
// a control character, not UTF-8), or nullptr.
const char* BagFieldProblem(const char* value);
// The text of bag-info.txt.
std::string BagInfoText(const BagInfo& info);
// The fields of the options, as a bag-info.txt text has them: each field
// there that info has empty is taken.
void TakeBagFields(const std::string& text, BagInfo* info);
// "OCTETS.FILES".
std::string PayloadOxum(uint64_t bytes, uint64_t files);

}  // namespace tree

#endif
