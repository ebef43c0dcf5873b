// The exports of the record, from the records to standard output.
#include "tools/docconv-tree/exports/export.h"

#include <stdio.h>
#include <string.h>

#include "tools/docconv-tree/exports/output.h"
#include "tools/docconv-tree/exports/premis_json.h"
#include "tools/docconv-tree/exports/premis_xml.h"
#include "tools/docconv-tree/exports/provenance.h"
#include "tools/docconv-tree/paths.h"
#include "tools/docconv-tree/record/below.h"
#include "tools/docconv-tree/types.h"

namespace tree {
namespace {

// Loads the records at and below a folder, builds one provenance from them in memory and writes it
// to a descriptor in the form asked for. The record set comes first, its outcomes then pass one by
// one into the builder, and only the finished result reaches a writer. Each refusal or failure
// returns through Say, which joins the message to its exit status.
int Say(int status, const std::string& message) {
  fprintf(stderr, "%s: %s\n", Program, message.c_str());
  return status;
}

}  // namespace

int ExportRecords(const std::string& folder, ExportForm form, const std::string& agent, int fd) {
  // Everything is read before a byte is written: a record that cannot be
  // read leaves no half document behind.
  RecordSet set;
  RecordFailure failed = ReadRecordsBelow(folder, &set);
  if (failed) return Say(ExitRefused, failed.message);
  if (set.records.empty()) {
    return Say(ExitRefused, "no record of conversions in '" + Escape(folder) + "' or below it (" +
                                RecordName + "): it is written by a run into a target folder");
  }
  ProvenanceBuilder builder(set, agent);
  failed = ReadOutcomesBelow(set, [&](OutcomeRow& o) {
    builder.Add(o);
    return true;
  });
  if (failed) return Say(ExitRefused, failed.message);
  const Provenance p = builder.Finish();
  if (p.objects.empty()) {
    return Say(ExitRefused,
               "the records in '" + Escape(folder) +
                   "' hold no conversion of any file yet: there is nothing to describe");
  }

  Output out(fd);
  const bool written =
      form == ExportForm::PremisXml ? WritePremisXml(p, out) : WritePremisJson(p, out);
  // Flush is called first, whatever the writer returned: it sends the last buffered bytes, so a
  // late failure is known before error() is read.
  if (!out.Flush() || !written) {
    // Stays 0 where the document failed without a failed write, and then there is no errno to
    // name.
    const int error = out.error();
    return Say(ExitFailed,
               std::string("cannot write to standard output: ") +
                   (error != 0 ? strerror(error) : "libxml2 could not write the document"));
  }
  return ExitConverted;
}

}  // namespace tree
