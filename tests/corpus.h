// The corpus of real documents that some tests convert: every *.bin file of
// the folder the build was configured with (DOCCONV_CORPUS_DIR). None ships
// with docconv, so a test without one skips, saying how to give it one.
// Also how a test reads a whole file.
#ifndef DOCCONV_TESTS_CORPUS_H
#define DOCCONV_TESTS_CORPUS_H

#include <dirent.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

// The names of the corpus's documents, sorted; none where there is no corpus.
inline std::vector<std::string> CorpusDocuments() {
  std::vector<std::string> names;
  DIR* dir = opendir(DOCCONV_CORPUS_DIR);
  if (dir == nullptr) return names;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bin") == 0) names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

inline std::string CorpusPath(const std::string& name) {
  return std::string(DOCCONV_CORPUS_DIR) + "/" + name;
}

// A whole file's bytes; none where it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::string bytes;
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  fclose(file);
  return bytes;
}

// Why a corpus test skips.
inline std::string NoCorpus() {
  return std::string("no corpus of documents (*.bin) at ") + DOCCONV_CORPUS_DIR +
         "; none ships with docconv: configure with -DDOCCONV_CORPUS_DIR=FOLDER to test with one";
}

#endif
