// record_tree SOURCE_DIR TARGET_DIR: writes the record of conversions that
// runs of docconv-tree into TARGET_DIR in the target convention, as text
// and as HTML would have written, from the targets there, through the
// record's own API: a run a format that has targets, each file's kind and
// title from its first bytes (as a run tells them), both files' sizes,
// times and SHA-256. The browser test makes a finding aid of it where the
// runs themselves write no record.
#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/corpus.h"
#include "tools/docconv-tree/digest.h"
#include "tools/docconv-tree/html/title.h"
#include "tools/docconv-tree/kinds.h"
#include "tools/docconv-tree/record/record.h"
#include "tools/docconv-tree/record/rows.h"

namespace {

// Every regular file below folder, as paths below it, sorted.
void Walk(const std::string& root, const std::string& rel, std::vector<std::string>* files) {
  DIR* dir = opendir((rel.empty() ? root : root + "/" + rel).c_str());
  if (dir == nullptr) return;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = rel.empty() ? name : rel + "/" + name;
    struct stat info;
    if (lstat((root + "/" + path).c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      Walk(root, path, files);
    } else if (S_ISREG(info.st_mode)) {
      files->push_back(path);
    }
  }
  closedir(dir);
  std::sort(files->begin(), files->end());
}

int64_t NsOf(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::string Sha256(const std::string& bytes) {
  return tree::DigestOf(tree::DigestKind::Sha256, bytes.data(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: record_tree SOURCE_DIR TARGET_DIR\n");
    return 2;
  }
  const std::string source = argv[1], target = argv[2];
  std::vector<std::string> files;
  Walk(source, "", &files);
  // What each file's target is in each format, where it is there.
  struct Seen {
    std::string path, bytes;
    tree::ContentKind kind;
    struct stat info;
  };
  std::vector<Seen> seen;
  for (const std::string& path : files) {
    Seen f{path, ReadFile(source + "/" + path), tree::ContentKind::Binary, {}};
    const size_t head = std::min(f.bytes.size(), tree::KindHeadBytes);
    f.kind = tree::KindOf(reinterpret_cast<const uint8_t*>(f.bytes.data()), head,
                          head == f.bytes.size());
    if (stat((source + "/" + path).c_str(), &f.info) == 0) seen.push_back(std::move(f));
  }
  const auto made = [](const std::string& format, tree::ContentKind kind) {
    return kind == tree::ContentKind::Document ||
           (format != "target" &&
            (kind == tree::ContentKind::Converted || kind == tree::ContentKind::DosText));
  };
  const auto targetOf = [&](const std::string& format, const Seen& f) {
    if (!made(format, f.kind)) return f.path;
    return format == "text" ? f.path + ".txt" : format == "html" ? f.path + ".html" : f.path;
  };
  int64_t at = tree::NowNs();
  for (const std::string format : {"target", "text", "html"}) {
    // A format ran where a document's target of it is there.
    bool ran = false;
    for (const Seen& f : seen) {
      struct stat info;
      ran = ran || (made(format, f.kind) && format != "target" &&
                    stat((target + "/" + targetOf(format, f)).c_str(), &info) == 0);
      ran = ran || (format == "target" && f.kind == tree::ContentKind::Document &&
                    stat((target + "/" + f.path).c_str(), &info) == 0);
    }
    if (!ran) continue;
    tree::Record record;
    if (!record.OpenForRun(target) ||
        !record.StartRun(tree::RunStart{"1.0.0", "--to " + format + " " + source + " " + target,
                                        source, target, format})) {
      fprintf(stderr, "record_tree: %s\n", record.failure().message.c_str());
      return 1;
    }
    for (const Seen& f : seen) {
      const std::string& path = f.path;
      const std::string& bytes = f.bytes;
      const size_t head = std::min(bytes.size(), tree::KindHeadBytes);
      const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
      const tree::ContentKind kind = f.kind;
      const std::string name = targetOf(format, f);
      struct stat there;
      if (stat((target + "/" + name).c_str(), &there) != 0) continue;
      const struct stat& document = f.info;
      const std::string written = ReadFile(target + "/" + name);
      tree::OutcomeRow o;
      o.path = path;
      o.format = format;
      o.kind = tree::KindName(kind);
      o.size = static_cast<int64_t>(bytes.size());
      o.mtimeNs = NsOf(document.st_mtim);
      o.sha256 = Sha256(bytes);
      o.target = name;
      o.targetSize = static_cast<int64_t>(written.size());
      o.targetMtimeNs = NsOf(there.st_mtim);
      o.targetSha256 = Sha256(written);
      o.outcome = made(format, kind) ? "converted" : "copied";
      o.atNs = ++at;
      tree::FileRow row;
      row.path = path;
      row.format = format;
      row.kind = o.kind;
      row.size = *o.size;
      row.mtimeNs = *o.mtimeNs;
      row.sha256 = o.sha256;
      row.target = name;
      row.targetSize = *o.targetSize;
      row.targetMtimeNs = *o.targetMtimeNs;
      row.targetSha256 = o.targetSha256;
      row.convertedNs = o.atNs;
      row.title = tree::TitleOf(data, head, head == bytes.size(), kind);
      record.Note(o, row);
    }
    if (!record.EndRun(tree::Ending::Complete, tree::Counts{})) {
      fprintf(stderr, "record_tree: %s\n", record.failure().message.c_str());
      return 1;
    }
  }
  return 0;
}
