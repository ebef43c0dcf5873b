// Benchmark of the record of conversions and its checksums, each against a
// peer measured in the same run on the same data:
//   - loading every files row of one format (2,000 and 100,000 rows), against
//     the sqlite3 command printing the same rows to /dev/null; and opening
//     that record for a run (with its quick check), against sqlite3's
//     quick_check of it;
//   - noting 100,000 outcomes with their files rows from 8 threads, committed
//     once a second and at the end, against the sqlite3 command inserting the
//     same rows in one transaction; with the longest a Note call took;
//   - SHA-256 and SHA-512 of a file of 256 MiB (in the page cache) on one
//     core, against sha256sum and sha512sum of the same file;
//   - docconv-tree --premis and --premis-json of the record of 2,000
//     documents of 64 KiB and their targets, against sha256sum of the same
//     4,000 files (in the page cache).
// Prints seconds and ratios; asserts nothing.
// Usage: record_bench [SCRATCH_DIR]
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tools/docconv-tree/digest.h"
#include "tools/docconv-tree/record/reader.h"
#include "tools/docconv-tree/record/record.h"

namespace {

using Clock = std::chrono::steady_clock;

// Seconds as a double from a monotonic clock, so setting the system time during a run can't
// distort an interval. Callers scale by 1e3 or 1e6 when they print.
double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The best of three runs of a shell command, in seconds; -1 where it fails.
double TimeCommand(const std::string& command) {
  double best = -1;
  for (int i = 0; i < 3; ++i) {
    const Clock::time_point start = Clock::now();
    // A nonzero status, from the shell or from the command, gives up at once and drops the times
    // already taken. The time includes starting the shell and its programs.
    if (system(command.c_str()) != 0) return -1;
    const double t = Since(start);
    // A negative best means no time yet, so the first run is taken whatever it took.
    if (best < 0 || t < best) best = t;
  }
  return best;
}

// A file that can't be examined counts as 0 bytes, which prints as 0.0 MB and stops nothing.
off_t Size(const std::string& file) {
  struct stat info;
  return stat(file.c_str(), &info) == 0 ? info.st_size : 0;
}

// Spreads documents over 100 folders by the last two digits: 12345 gives "folder 045/document
// 012345.doc". That is 30 characters, well within the buffer.
std::string Numbered(size_t i) {
  char name[48];
  snprintf(name, sizeof name, "folder %03zu/document %06zu.doc", i % 100, i);
  return name;
}

// The row depends on i alone, so Noting can build the same rows again for its peer without keeping
// those that Note recorded.
tree::FileRow Row(size_t i) {
  tree::FileRow f;
  f.path = Numbered(i);
  f.format = "target";
  f.kind = "document";
  f.size = 65536;
  f.mtimeNs = 1700000000000000000 + static_cast<int64_t>(i);
  // The digest of the path, not of any content: cheap, and different for each row. Premis, which
  // has real files, replaces it.
  f.sha256 = tree::DigestOf(tree::DigestKind::Sha256, f.path.data(), f.path.size());
  f.target = f.path;
  f.targetSize = 65536;
  f.targetMtimeNs = f.mtimeNs;
  f.targetSha256 = f.sha256;
  f.convertedNs = f.mtimeNs;
  f.title = "The title of document " + std::to_string(i);
  return f;
}

// Copies what the two rows have in common, so the outcome and the files row of a document agree.
// Call it once the digests are final, as Premis does.
tree::OutcomeRow OutcomeOf(const tree::FileRow& f) {
  tree::OutcomeRow o;
  o.path = f.path;
  o.format = f.format;
  o.kind = f.kind;
  o.size = f.size;
  o.mtimeNs = f.mtimeNs;
  o.sha256 = f.sha256;
  o.target = f.target;
  o.targetSize = f.targetSize;
  o.targetMtimeNs = f.targetMtimeNs;
  o.targetSha256 = f.targetSha256;
  o.outcome = "converted";
  return o;
}

// These folders are only texts for the record; the benchmarks give the folder they really use to
// OpenForRun.
tree::RunStart Start() {
  return tree::RunStart{"bench", "/srv/archive /srv/converted", "/srv/archive", "/srv/converted",
                        "target"};
}

// Notes count documents from 8 threads into a new record in folder:
// seconds to the end of the run, and how long Note calls took: the median,
// the 99th percentile and the longest.
double Note(const std::string& folder, size_t count, double (*calls)[3]) {
  tree::Record r;
  if (!r.OpenForRun(folder) || !r.StartRun(Start())) {
    fprintf(stderr, "%s\n", r.failure().message.c_str());
    exit(1);
  }
  std::vector<tree::FileRow> rows;
  rows.reserve(count);
  // Rows are made before the clock starts, so formatting names and digesting them is not part of
  // the measured time.
  for (size_t i = 0; i < count; ++i) rows.push_back(Row(i));
  // One slot per row, allocated up front: each thread writes only the slots of its own rows, so no
  // lock is needed.
  std::vector<double> took(count);
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Thread t takes every eighth row from t on: thread 3 takes 3, 11, 19 and so on. Each row is
      // noted once, with no shared counter to contend for.
      for (size_t i = t; i < count; i += 8) {
        const Clock::time_point before = Clock::now();
        // OutcomeOf copies its strings inside the timed span, so the call times include that work.
        r.Note(OutcomeOf(rows[i]), rows[i]);
        took[i] = Since(before);
      }
    });
  }
  // All threads must be done before the run ends and before took is sorted.
  for (std::thread& t : threads) t.join();
  if (!r.EndRun(tree::Ending::Complete, tree::Counts{})) {
    fprintf(stderr, "%s\n", r.failure().message.c_str());
    exit(1);
  }
  // Read after EndRun, so the total includes what ending the run costs.
  const double total = Since(start);
  // Sorted, the percentiles are plain indexes: of 100,000 calls, 50,000 is the median and 99,000
  // the 99th percentile. count must be at least 1.
  std::sort(took.begin(), took.end());
  (*calls)[0] = took[count / 2];
  (*calls)[1] = took[count * 99 / 100];
  (*calls)[2] = took.back();
  return total;
}

void Loading(const std::string& scratch, size_t count) {
  // The count is part of the name, so the two sizes get separate records.
  const std::string folder = scratch + "/load" + std::to_string(count);
  mkdir(folder.c_str(), 0755);
  double calls[3];
  Note(folder, count, &calls);
  const std::string file = folder + "/" + tree::RecordName;
  double best = -1, opening = -1;
  size_t rows = 0;
  for (int i = 0; i < 5; ++i) {
    // A new Record and an empty KnownFiles for each pass, so no pass starts with rows loaded by
    // the one before. Opening and loading are timed apart, and each keeps its own best of five.
    tree::Record r;
    const Clock::time_point opened = Clock::now();
    if (!r.OpenForRun(folder)) exit(1);
    const double o = Since(opened);
    if (opening < 0 || o < opening) opening = o;
    tree::KnownFiles known;
    const Clock::time_point start = Clock::now();
    if (!r.Files("target", &known)) exit(1);
    const double t = Since(start);
    rows = known.rows.size();
    if (best < 0 || t < best) best = t;
  }
  const double peer = TimeCommand("sqlite3 -readonly '" + file +
                                  "' \"SELECT * FROM files WHERE format = 'target' ORDER BY path\" "
                                  "> /dev/null");
  const double check =
      TimeCommand("sqlite3 -readonly '" + file + "' 'PRAGMA quick_check' > /dev/null");
  // A ratio of 0.00 means the peer failed; its time of -1 s then prints as -1000.0 ms.
  printf("load %zu files rows: %.1f ms; sqlite3 printing them: %.1f ms (ratio %.2f)\n", rows,
         best * 1e3, peer * 1e3, peer > 0 ? best / peer : 0.0);
  printf(
      "open that record (%.1f MB) for a run, checked: %.1f ms; sqlite3's quick_check of it: "
      "%.1f ms (ratio %.2f)\n",
      static_cast<double>(Size(file)) / 1e6, opening * 1e3, check * 1e3,
      check > 0 ? opening / check : 0.0);
}

void Noting(const std::string& scratch, size_t count) {
  const std::string folder = scratch + "/note";
  mkdir(folder.c_str(), 0755);
  double calls[3];
  const double t = Note(folder, count, &calls);
  // The peer: the same rows in one transaction through the sqlite3 command,
  // into an empty copy of the record's schema.
  const std::string sql = scratch + "/insert.sql";
  FILE* out = fopen(sql.c_str(), "w");
  if (out == nullptr) exit(1);
  fprintf(out, "BEGIN;\n");
  for (size_t i = 0; i < count; ++i) {
    // The texts made by Row contain no single quote, so they can stand in SQL literals unescaped.
    const tree::FileRow f = Row(i);
    fprintf(out,
            "INSERT INTO outcomes(run, path, format, kind, size, mtime_ns, sha256, target, "
            "target_size, target_mtime_ns, target_sha256, outcome, at_ns) VALUES(1, CAST('%s' AS "
            "BLOB), 'target', 'document', %lld, %lld, '%s', CAST('%s' AS BLOB), %lld, %lld, '%s', "
            "'converted', %lld);\n",
            f.path.c_str(), static_cast<long long>(f.size), static_cast<long long>(f.mtimeNs),
            f.sha256.c_str(), f.target.c_str(), static_cast<long long>(f.targetSize),
            static_cast<long long>(f.targetMtimeNs), f.targetSha256.c_str(),
            static_cast<long long>(f.convertedNs));
    fprintf(out,
            "INSERT OR REPLACE INTO files(path, format, kind, size, mtime_ns, sha256, target, "
            "target_size, target_mtime_ns, target_sha256, converted_ns, run, racy, title) "
            "VALUES(CAST('%s' AS BLOB), 'target', 'document', %lld, %lld, '%s', CAST('%s' AS "
            "BLOB), %lld, %lld, '%s', %lld, 1, 0, '%s');\n",
            f.path.c_str(), static_cast<long long>(f.size), static_cast<long long>(f.mtimeNs),
            f.sha256.c_str(), f.target.c_str(), static_cast<long long>(f.targetSize),
            static_cast<long long>(f.targetMtimeNs), f.targetSha256.c_str(),
            static_cast<long long>(f.convertedNs), f.title.c_str());
  }
  fprintf(out, "COMMIT;\n");
  // Closing flushes the buffered statements, COMMIT included, before sqlite3 reads the script.
  fclose(out);
  const std::string empty = scratch + "/empty";
  mkdir(empty.c_str(), 0755);
  {
    // A run without a single note leaves a record with its tables but no documents. The block
    // destroys the Record before its file is copied.
    tree::Record r;
    if (!r.OpenForRun(empty) || !r.StartRun(Start()) || !r.EndRun(tree::Ending::Complete, {})) {
      exit(1);
    }
  }
  const std::string schema = empty + "/" + tree::RecordName;
  const std::string copy = scratch + "/peer.sqlite";
  // Each of the three tries copies the empty record again, so rows of an earlier try are never
  // there. The copying and both sqlite3 starts count in the peer's time.
  const double peer = TimeCommand("cp '" + schema + "' '" + copy + "' && sqlite3 '" + copy +
                                  "' 'PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL' "
                                  "> /dev/null && sqlite3 '" +
                                  copy + "' < '" + sql + "'");
  // The time per note is elapsed time over all threads, not the length of a call: 0.5 s for
  // 100,000 notes would be 5 us each.
  printf(
      "note %zu outcomes and files rows from 8 threads, to the end of the run: %.2f s "
      "(%.1f us a note); a Note call (with its rows' copies): median %.1f us, 99%% %.1f us, "
      "longest %.1f ms; sqlite3 inserting them in one transaction: %.2f s (ratio %.2f)\n",
      count, t, t / static_cast<double>(count) * 1e6, calls[0] * 1e6, calls[1] * 1e6,
      calls[2] * 1e3, peer, peer > 0 ? t / peer : 0.0);
}

void Hashing(const std::string& scratch) {
  const std::string file = scratch + "/bytes";
  const size_t size = 256u << 20;
  {
    std::vector<unsigned char> block(1 << 20);
    uint32_t x = 12345;
    for (unsigned char& b : block) {
      // Wraps modulo 2^32. The top byte is used because the low bits of such a generator repeat
      // after short periods.
      x = x * 1103515245 + 12345;
      b = static_cast<unsigned char>(x >> 24);
    }
    FILE* out = fopen(file.c_str(), "wb");
    if (out == nullptr) exit(1);
    // The size is a whole number of blocks, 256 of 1 MiB, so the file comes out at exactly 256
    // MiB.
    for (size_t done = 0; done < size; done += block.size())
      fwrite(block.data(), 1, block.size(), out);
    fclose(out);
  }
  const struct {
    tree::DigestKind kind;
    const char* peer;
  } kinds[] = {{tree::DigestKind::Sha256, "sha256sum"}, {tree::DigestKind::Sha512, "sha512sum"}};
  for (const auto& k : kinds) {
    tree::Digest digest(k.kind);
    double best = -1;
    std::string hex;
    for (int i = 0; i < 3; ++i) {
      // A new descriptor for each pass starts reading at offset 0; opening it stays outside the
      // timed span.
      const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
      const Clock::time_point start = Clock::now();
      if (fd < 0 || tree::DigestFile(fd, digest, &hex) != 0) exit(1);
      const double t = Since(start);
      close(fd);
      if (best < 0 || t < best) best = t;
    }
    const double peer = TimeCommand(std::string(k.peer) + " '" + file + "' > /dev/null");
    // Rates and ratio point opposite ways: 256 MiB in 0.5 s is 512 MiB/s, while the ratio divides
    // times, so above 1 means slower than the peer.
    const double mib = static_cast<double>(size) / (1 << 20);
    printf("%s of 256 MiB on one core: %.0f MiB/s; %s: %.0f MiB/s (time ratio %.2f)\n",
           k.kind == tree::DigestKind::Sha256 ? "SHA-256" : "SHA-512", mib / best, k.peer,
           peer > 0 ? mib / peer : 0.0, peer > 0 ? best / peer : 0.0);
  }
}

// 64 KiB of bytes that differ from one file to the next.
std::string Content(size_t i, char salt) {
  std::string bytes(65536, salt);
  // Multiplying by an odd number modulo 2^32 keeps different i apart, and the salt separates a
  // document from its target: for i = 0 the seeds are 100 ('d') and 116 ('t').
  uint32_t x = static_cast<uint32_t>(i) * 2654435761u + static_cast<unsigned char>(salt);
  for (char& b : bytes) {
    x = x * 1103515245 + 12345;
    b = static_cast<char>(x >> 24);
  }
  return bytes;
}

void Premis(const std::string& scratch, size_t count) {
  const std::string top = scratch + "/premis", source = top + "/archive",
                    target = top + "/converted";
  // In this order, since the parent must exist before the two folders inside it.
  for (const std::string& f : {top, source, target}) mkdir(f.c_str(), 0755);
  tree::Record r;
  if (!r.OpenForRun(target) || !r.StartRun(Start())) {
    fprintf(stderr, "%s\n", r.failure().message.c_str());
    exit(1);
  }
  for (size_t i = 0; i < count; ++i) {
    tree::FileRow f = Row(i);
    const std::string folder = f.path.substr(0, f.path.find('/'));
    // From the 101st document on the folder already exists and mkdir fails, which does no harm;
    // the result is ignored.
    mkdir((source + "/" + folder).c_str(), 0755);
    mkdir((target + "/" + folder).c_str(), 0755);
    const std::string document = Content(i, 'd'), made = Content(i, 't');
    // Pairs hold pointers to the two contents, so the 64 KiB strings are not copied; both outlive
    // the loop.
    for (const auto& file : {std::make_pair(source + "/" + f.path, &document),
                             std::make_pair(target + "/" + f.target, &made)}) {
      FILE* out = fopen(file.first.c_str(), "wb");
      if (out == nullptr ||
          fwrite(file.second->data(), 1, file.second->size(), out) != file.second->size()) {
        exit(1);
      }
      fclose(out);
    }
    // Digests of the bytes just written replace those of the path, so the record matches the
    // files. This must come before OutcomeOf copies them.
    f.sha256 = tree::DigestOf(tree::DigestKind::Sha256, document.data(), document.size());
    f.targetSha256 = tree::DigestOf(tree::DigestKind::Sha256, made.data(), made.size());
    r.Note(OutcomeOf(f), f);
  }
  // The run is ended before other processes are started on this record.
  if (!r.EndRun(tree::Ending::Complete, tree::Counts{})) exit(1);
  // The best of three runs each, the files in the page cache as written.
  const double xml =
      TimeCommand(std::string("'") + DOCCONV_TREE + "' --premis '" + target + "' > /dev/null");
  const double json =
      TimeCommand(std::string("'") + DOCCONV_TREE + "' --premis-json '" + target + "' > /dev/null");
  // The patterns match only files one folder down, so the record, which lies directly in
  // converted, is not hashed. Spaces in matched names do not split them.
  const double peer =
      TimeCommand("cd '" + top + "' && sha256sum archive/*/* converted/*/* > /dev/null");
  // Failure ends the benchmark here, so the ratios below divide by peer without a test.
  if (xml < 0 || json < 0 || peer < 0) {
    fprintf(stderr, "docconv-tree --premis or sha256sum failed\n");
    exit(1);
  }
  printf(
      "--premis of the record of %zu documents: %.1f ms; --premis-json: %.1f ms; sha256sum of "
      "those %zu files and their targets: %.1f ms (ratios %.2f and %.2f)\n",
      count, xml * 1e3, json * 1e3, count, peer * 1e3, xml / peer, json / peer);
  // Frees the 4,000 files before the next benchmark runs.
  const std::string clean = "rm -rf '" + top + "'";
  if (system(clean.c_str()) != 0) exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  std::string scratch = argc > 1 ? argv[1] : "/tmp";
  scratch += "/record_bench.XXXXXX";
  // mkdtemp replaces the six X in place, so it needs a writable, terminated copy; the name it made
  // is then taken back into scratch.
  std::vector<char> name(scratch.begin(), scratch.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    perror("mkdtemp");
    return 1;
  }
  scratch = name.data();
  Loading(scratch, 2000);
  Loading(scratch, 100000);
  Noting(scratch, 100000);
  Premis(scratch, 2000);
  Hashing(scratch);
  const std::string clean = "rm -rf '" + scratch + "'";
  // The exit status tells only whether the scratch folder was removed; no figure affects it.
  return system(clean.c_str()) == 0 ? 0 : 1;
}
