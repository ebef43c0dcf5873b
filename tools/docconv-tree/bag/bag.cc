// A bag made by --bag: its plan before the run, and its tag files after it.
#include "tools/docconv-tree/bag/bag.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/docconv-tree/bag/bag_info.h"
#include "tools/docconv-tree/bag/encoding.h"
#include "tools/docconv-tree/digest.h"
#include "tools/docconv-tree/folder_path.h"
#include "tools/docconv-tree/paths.h"
#include "tools/docconv-tree/record/reader.h"
#include "tools/docconv-tree/record/rows.h"
#include "tools/docconv-tree/system.h"
#include "tools/docconv-tree/temporary.h"
#include "tools/docconv-tree/types.h"

namespace tree {
namespace {

const char BagInfoName[] = "bag-info.txt";
const char Manifest256[] = "manifest-sha256.txt";
const char Manifest512[] = "manifest-sha512.txt";
// The finding aid, a tag file where a run writes one.
const char FindingAid[] = "index.html";

bool IsFile(const std::string& path) {
  struct stat info;
  return Sys.fstatat(AT_FDCWD, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(info.st_mode);
}

bool InPayload(const std::string& target) {
  return target.compare(0, strlen(BagPayloadPrefix), BagPayloadPrefix) == 0;
}

// The files rows of the record at the top of a folder, every format: false
// where there is no record, or it cannot be read (why then says so).
bool ReadRows(const std::string& top, std::vector<FileRow>* rows, std::string* why) {
  const std::string path = Join(top, RecordName);
  if (!IsFile(path)) return false;
  RecordReader reader;
  if (!reader.Open(path) || !reader.Files(nullptr, rows)) {
    *why = reader.failure().message;
    return false;
  }
  return true;
}

// The whole of a small file at the top, or false.
bool ReadSmall(int topFd, const char* name, std::string* text) {
  const int fd = Sys.openat(topFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return false;
  char buffer[4096];
  for (;;) {
    const ssize_t n = Sys.read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text->append(buffer, static_cast<size_t>(n));
    if (text->size() > (1 << 20)) break;  // no bag-info.txt of ours is as long
  }
  Sys.close(fd);
  return true;
}

struct TagFile {
  std::string name, sha256, sha512;
};

// A tag file to write: its text, in a named temporary of the run's until
// it is renamed into place.
struct Pending {
  const char* name;
  std::string text;
  Temporary temp;
};

// Writes each text into a temporary at the top, syncs them all at once
// where sync asks it, then renames each into place, in their order, and
// syncs the folder: false with why (the temporaries not renamed removed).
bool WriteTagFiles(int topFd, std::vector<Pending>& files, bool sync, Temporaries& temporaries,
                   std::string* why) {
  int error = 0;
  const char* failed = nullptr;
  for (Pending& p : files) {
    p.temp.fd = temporaries.MakeNamed(topFd, 0666, p.temp.name);
    if (p.temp.fd < 0) {
      error = errno;
      failed = p.name;
      break;
    }
    p.temp.named = true;
    for (size_t done = 0; done < p.text.size() && error == 0;) {
      const ssize_t n = Sys.write(p.temp.fd, p.text.data() + done, p.text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error = errno;
      if (n > 0) done += static_cast<size_t>(n);
    }
    // Its times are now's, not the temporary's mark.
    const struct timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    if (error == 0 && Sys.futimens(p.temp.fd, now) != 0) error = errno;
    if (error != 0) {
      failed = p.name;
      break;
    }
  }
  // One sync for them all: a few small files.
  if (error == 0 && sync && Sys.syncfs(topFd) != 0) error = errno;
  for (Pending& p : files) {
    if (error == 0 && Sys.renameat(topFd, p.temp.name, topFd, p.name) != 0) {
      error = errno;
      failed = p.name;
    }
    if (error == 0) {
      temporaries.Renamed(&p.temp);
      Sys.close(p.temp.fd);
      p.temp.fd = -1;
    } else if (p.temp.fd >= 0) {
      temporaries.Discard(topFd, &p.temp);
    }
  }
  if (error == 0 && sync && Sys.fsync(topFd) != 0) error = errno;
  if (error == 0) return true;
  *why = std::string("cannot write ") + (failed != nullptr ? failed : "the tag files") + ": " +
         strerror(error);
  return false;
}

// The checksums of a file at the top that the run did not write as it
// was (the record, the finding aid), read once: false where it is not there.
bool DigestTagFile(int topFd, const char* name, std::vector<TagFile>* files, std::string* why) {
  const int fd = Sys.openat(topFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0)
    return errno == ENOENT ||
           (*why = std::string("cannot read ") + name + ": " + strerror(errno), false);
  Digest sha256(DigestKind::Sha256), sha512(DigestKind::Sha512);
  TagFile f{name, "", ""};
  const int error = DigestFile(fd, sha256, &sha512, &f.sha256, &f.sha512);
  Sys.close(fd);
  if (error != 0) {
    *why = std::string("cannot read ") + name + ": " + strerror(error);
    return false;
  }
  files->push_back(std::move(f));
  return true;
}

std::string Today() {
  const time_t now = time(nullptr);
  struct tm local;
  char text[16] = "";
  if (localtime_r(&now, &local) != nullptr) strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

}  // namespace

bool IsBagTagFile(const std::string& name) {
  for (const char* tag : {BagDeclaration, BagInfoName, Manifest256, Manifest512, BagSourceManifest,
                          BagTagManifest256, BagTagManifest512}) {
    if (name == tag) return true;
  }
  return false;
}

bool IsOwnBag(const std::string& top) {
  if (!IsFile(Join(top, BagDeclaration)) || !IsFile(Join(top, BagSourceManifest))) return false;
  std::vector<FileRow> rows;
  std::string why;
  ReadRows(top, &rows, &why);
  return std::all_of(rows.begin(), rows.end(),
                     [](const FileRow& row) { return InPayload(row.target); });
}

void PlanBag(const Options& o, Plan& plan) {
  if (plan.single || plan.sourceStream >= 0 || plan.toStandardOutput) {
    Usage("--bag makes TARGET_DIR a bag of the conversions of a folder: SOURCE '" +
          Escape(o.source) + "' is no folder");
  }
  std::vector<FileRow> rows;
  std::string why;
  if (plan.targetExists && !ReadRows(plan.target, &rows, &why) && !why.empty()) {
    Refuse("the record of conversions: " + why);
  }
  for (const FileRow& row : rows) {
    if (!InPayload(row.target)) {
      Refuse("TARGET_DIR '" + Escape(o.target) +
             "' holds targets converted without --bag; make the bag in a folder of its own");
    }
  }
  plan.bag = plan.target;
  plan.target = Join(plan.bag, BagPayload);
  struct stat info;
  plan.targetExists = Sys.fstatat(AT_FDCWD, plan.target.c_str(), &info, 0) == 0;
  if (plan.targetExists && !S_ISDIR(info.st_mode)) {
    Refuse("the bag's payload '" + Escape(plan.target) + "' is not a folder");
  }
}

void RefuseBagWithoutOption(const Options& o, const Plan& plan) {
  if (o.bag || plan.single || plan.toStandardOutput || !plan.targetExists) return;
  if (IsOwnBag(plan.target)) {
    Refuse("TARGET_DIR '" + Escape(o.target) +
           "' is a bag made by --bag: convert into it with --bag, which keeps its manifests");
  }
}

bool FinishBag(const Options& o, const std::string& top, Temporaries& temporaries,
               std::string* why) {
  std::vector<FileRow> rows;
  if (!ReadRows(top, &rows, why)) {
    if (why->empty()) *why = "the bag has no record of conversions";
    return false;
  }
  const int topFd = Sys.openat(AT_FDCWD, top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (topFd < 0) {
    *why = "cannot open the bag '" + Escape(top) + "': " + strerror(errno);
    return false;
  }
  // What a killed run left of its tag files.
  temporaries.RemoveLeft(topFd);

  // The payload, as the record has it: every target it holds, by path.
  std::map<std::string, const FileRow*> payload;
  // The documents, each as last converted.
  std::map<std::string, const FileRow*> documents;
  for (const FileRow& row : rows) {
    if (!InPayload(row.target)) continue;
    const FileRow*& p = payload[row.target];
    if (p == nullptr || p->convertedNs < row.convertedNs) p = &row;
    const FileRow*& d = documents[row.path];
    if (d == nullptr || d->convertedNs < row.convertedNs) d = &row;
  }
  std::string sha256, sha512, sources;
  BagInfo info;
  Digest digest256(DigestKind::Sha256), digest512(DigestKind::Sha512);
  bool ok = true;
  for (const auto& [target, row] : payload) {
    std::string hex512 = row->targetSha512;
    if (hex512.empty()) {
      // Recorded without it, by a run before the bag took SHA-512: read
      // once for it.
      std::string name, hex256;
      const int folder = OpenFolderBelow(topFd, target, true, &name);
      const int fd = folder < 0 ? -1
                                : Sys.openat(folder, name.c_str(),
                                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
      if (folder >= 0) Sys.close(folder);
      if (fd < 0 || DigestFile(fd, digest256, &digest512, &hex256, &hex512) != 0) {
        *why = "cannot read '" + Escape(target) + "' for its SHA-512: " + strerror(errno);
        ok = false;
      }
      if (fd >= 0) Sys.close(fd);
      if (!ok) break;
    }
    const std::string path = ManifestPath(target);
    sha256.append(row->targetSha256).append("  ").append(path).append("\n");
    sha512.append(hex512).append("  ").append(path).append("\n");
    info.payloadBytes += static_cast<uint64_t>(row->targetSize);
    ++info.payloadFiles;
  }
  for (const auto& [path, row] : documents) {
    sources.append(row->sha256).append("  ").append(ManifestPath(path)).append("\n");
  }
  info.sourceOrganization = o.sourceOrganization;
  info.contactName = o.contactName;
  info.externalIdentifier = o.externalIdentifier;
  std::string before;
  if (ReadSmall(topFd, BagInfoName, &before)) TakeBagFields(before, &info);
  info.baggingDate = Today();
  info.softwareAgent = std::string(Program) + " " + DOCCONV_VERSION;

  std::vector<Pending> files;
  files.push_back({BagDeclaration, "BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8\n", {}});
  files.push_back({BagInfoName, BagInfoText(info), {}});
  files.push_back({Manifest256, sha256, {}});
  files.push_back({Manifest512, sha512, {}});
  files.push_back({BagSourceManifest, sources, {}});
  std::vector<TagFile> tags;
  tags.reserve(files.size() + 1);
  for (const Pending& p : files) {
    tags.push_back({p.name, DigestOf(DigestKind::Sha256, p.text.data(), p.text.size()),
                    DigestOf(DigestKind::Sha512, p.text.data(), p.text.size())});
  }
  if (ok) ok = DigestTagFile(topFd, RecordName, &tags, why);
  if (ok) ok = DigestTagFile(topFd, FindingAid, &tags, why);
  // Every tag file but the tag manifests, which list none of their kind;
  // they are renamed last, once what they list is in place.
  std::sort(tags.begin(), tags.end(),
            [](const TagFile& a, const TagFile& b) { return a.name < b.name; });
  std::string tag256, tag512;
  for (const TagFile& t : tags) {
    tag256 += t.sha256 + "  " + ManifestPath(t.name) + "\n";
    tag512 += t.sha512 + "  " + ManifestPath(t.name) + "\n";
  }
  files.push_back({BagTagManifest256, tag256, {}});
  files.push_back({BagTagManifest512, tag512, {}});
  if (ok) ok = WriteTagFiles(topFd, files, o.sync, temporaries, why);
  Sys.close(topFd);
  return ok;
}

size_t CheckTagFiles(const std::string& top,
                     const std::function<void(const std::string& name, bool missing)>& tell) {
  const int topFd = Sys.openat(AT_FDCWD, top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  std::string manifest;
  if (topFd < 0 || !ReadSmall(topFd, BagTagManifest256, &manifest)) {
    if (topFd >= 0) Sys.close(topFd);
    tell(BagTagManifest256, true);
    return 1;
  }
  size_t checked = 0;
  Digest digest(DigestKind::Sha256);
  for (size_t start = 0; start < manifest.size();) {
    size_t end = manifest.find('\n', start);
    if (end == std::string::npos) end = manifest.size();
    const std::string line = manifest.substr(start, end - start);
    start = end + 1;
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    size_t at = blank;
    while (at < line.size() && line[at] == ' ') ++at;
    const std::string name = DecodedPath(line.substr(at));
    ++checked;
    const int fd =
        Sys.openat(topFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) {
      tell(name, errno == ENOENT);
      continue;
    }
    std::string hex;
    if (DigestFile(fd, digest, &hex) != 0 || hex != line.substr(0, blank)) tell(name, false);
    Sys.close(fd);
  }
  Sys.close(topFd);
  return checked;
}

}  // namespace tree
