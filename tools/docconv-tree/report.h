// The report: one tab-separated line per file, checked before any work.
// Its functions that return bool return false on failure.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_REPORT_H
#define DOCCONV_TOOLS_DOCCONV_TREE_REPORT_H

#include <stddef.h>

#include <string>

#include "tools/docconv-tree/plan.h"
#include "tools/docconv-tree/types.h"

namespace tree {

class Claims;
class Temporaries;
class TargetFileSystems;

class Report {
 public:
  Report(Temporaries& temporaries, Claims& claims, TargetFileSystems& fileSystems)
      : temporaries_(temporaries), claims_(claims), fileSystems_(fileSystems) {}
  // Checks that the report can be written, before any work: false, with
  // why, when it cannot. A dry run's report goes to a stream alone (standard
  // output, a FIFO, a device): a dry run makes no file.
  bool Open(const std::string& path, const Plan& plan, const Tree& tree, bool dry,
            std::string* why);
  // Writes it and, for a regular file, gives it its name: false, with why,
  // when it cannot.
  bool Write(const Tree& tree, bool sync, bool dry, std::string* why);
  // Removes a temporary report that will not be written.
  void Discard();
  // The target folder (an index into Tree::folders) the report is written
  // in, or None.
  size_t TargetFolder() const { return targetFolder_; }
  // The times that folder keeps once the report has its name.
  void KeepFolderTimes(const Folder& f) { folderTimes_ = &f; }

 private:
  Temporaries& temporaries_;
  Claims& claims_;
  TargetFileSystems& fileSystems_;
  int fd_ = -1;
  int folderFd_ = -1;  // the folder of a report given its name by rename
  char temp_[40] = "";
  std::string name_, targetRel_;
  size_t targetFolder_ = None;
  const Folder* folderTimes_ = nullptr;
};

}  // namespace tree

#endif
