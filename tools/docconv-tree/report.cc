// The report: one tab-separated line per file.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tools/docconv-tree/tree.h"

namespace tree {

// Writes the report beside its final name and renames it there, so a
// symbolic link at that name is replaced, never written through.
bool WriteReport(const std::string& path, const std::vector<Entry>& entries) {
  std::string temp = Join(Parent(path), ".docconv-tree-report-XXXXXX");
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back(0);
  const int fd = mkstemp(name.data());
  if (fd < 0) return false;
  FILE* f = fdopen(fd, "w");
  if (f == nullptr) {
    close(fd);
    unlink(name.data());
    return false;
  }
  fprintf(f, "path\tsize\toutcome\n");
  for (const Entry& e : entries) {
    if (e.kind == Kind::Folder && e.outcome != Outcome::Failed) continue;
    std::string outcome = e.message;
    if (e.outcome == Outcome::Skipped) outcome = "skipped: " + e.message;
    if (e.outcome == Outcome::Pending && outcome.empty()) outcome = "not converted";
    fprintf(f, "%s\t%lld\t%s\n", Escape(e.rel).c_str(), static_cast<long long>(e.size),
            outcome.c_str());
  }
  bool ok = fflush(f) == 0 && fsync(fd) == 0;
  ok = fclose(f) == 0 && ok;
  if (ok) ok = rename(name.data(), path.c_str()) == 0;
  if (!ok) unlink(name.data());
  return ok;
}

}  // namespace tree
