// The provenance as JSON Lines: one event a line, a JSON object with its
// objects and agents inline (each with its role in the event), so that a
// script reads an event and all it needs with one line: `jq`, or Python's
// json.loads line by line. The names are PREMIS's own semantic units.
// Its functions that return bool return false on failure.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_EXPORTS_PREMIS_JSON_H
#define DOCCONV_TOOLS_DOCCONV_TREE_EXPORTS_PREMIS_JSON_H

#include <string>

#include "tools/docconv-tree/exports/output.h"
#include "tools/docconv-tree/exports/provenance.h"

namespace tree {

// False where the output failed.
bool WritePremisJson(const Provenance& p, Output& out);

// A text as a JSON string, quoted. The text is carried text (valid UTF-8,
// no control character); a quote and a backslash are escaped, and so is
// any control character all the same.
std::string JsonString(const std::string& text);

}  // namespace tree

#endif
