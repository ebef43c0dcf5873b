// docconv-tree --premis and --premis-json: the records at the top of a
// target folder and below it, as PREMIS 3.0, on standard output. Only the
// records are read, never the files.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_EXPORTS_EXPORT_H
#define DOCCONV_TOOLS_DOCCONV_TREE_EXPORTS_EXPORT_H

#include <string>

namespace tree {

enum class ExportForm { PremisXml, PremisJson };

// Writes the export of the records of folder to fd; agent is --agent's
// name (empty: none). The exit status: 0 written; 1 where the output
// could not be written (what was written is no whole document); 2 where
// nothing was written: no folder, no record, a record that cannot be read
// (damaged, another program's, a newer one's), or records of no file.
// Each but 0 is said on standard error.
int ExportRecords(const std::string& folder, ExportForm form, const std::string& agent, int fd);

}  // namespace tree

#endif
