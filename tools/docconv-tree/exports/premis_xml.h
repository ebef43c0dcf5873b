// The provenance as one PREMIS 3.0 document (namespace
// http://www.loc.gov/premis/v3, version 3.0), written through libxml2's
// xmlTextWriter, which escapes every text: its objects, then its events,
// then its agents, as the schema orders them.
// Its functions that return bool return false on failure.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_EXPORTS_PREMIS_XML_H
#define DOCCONV_TOOLS_DOCCONV_TREE_EXPORTS_PREMIS_XML_H

#include "tools/docconv-tree/exports/output.h"
#include "tools/docconv-tree/exports/provenance.h"

namespace tree {

// False where libxml2 or the output failed (out.error() says which).
bool WritePremisXml(const Provenance& p, Output& out);

}  // namespace tree

#endif
