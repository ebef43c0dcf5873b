// The Library of Congress's preservation vocabularies
// (id.loc.gov/vocabulary/preservation) that the exports name terms of:
// each term with its vocabulary and the code of its URI, so that a
// repository reads the term, and its URI, as the vocabulary defines it.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_EXPORTS_VOCABULARY_H
#define DOCCONV_TOOLS_DOCCONV_TREE_EXPORTS_VOCABULARY_H

#include <string>

namespace tree {

struct Term {
  const char* vocabulary;  // eventType, relationshipType, ...
  const char* code;        // the last part of its URI
  const char* label;       // the term itself
};

inline constexpr char VocabularyRoot[] = "http://id.loc.gov/vocabulary/preservation/";

inline constexpr Term Derivation{"relationshipType", "der", "derivation"};
inline constexpr Term HasSource{"relationshipSubType", "hss", "has source"};
inline constexpr Term Software{"agentType", "sof", "software"};
inline constexpr Term Organization{"agentType", "org", "organization"};
inline constexpr Term ExecutingProgram{"eventRelatedAgentRole", "exe", "executing program"};
inline constexpr Term Implementer{"eventRelatedAgentRole", "imp", "implementer"};
inline constexpr Term SourceRole{"eventRelatedObjectRole", "sou", "source"};
inline constexpr Term OutcomeRole{"eventRelatedObjectRole", "out", "outcome"};
inline constexpr Term Sha256{"cryptographicHashFunctions", "sha256", "SHA-256"};
inline constexpr Term Sha512{"cryptographicHashFunctions", "sha512", "SHA-512"};

// The vocabulary's URI, and the term's.
inline std::string VocabularyUri(const Term& t) {
  return std::string(VocabularyRoot) + t.vocabulary;
}
inline std::string TermUri(const Term& t) {
  return VocabularyUri(t) + "/" + t.code;
}

}  // namespace tree

#endif
