// docconv-tree's readable text against its peers on the same bytes, in
// memory: memcpy, clearing bit 7 (what tr does at best), the converter's
// span kernels (the target conversion without its I/O), each that this
// processor has, and the text conversion with each of its kernels. Each
// streams the document in chunks of 128 KiB, as docconv-tree reads it,
// into one output buffer. Beside them, the look docconv-tree takes at each
// file before it converts it: the kind of each 64 KiB.
//
//   text_bench [--document=FILE] [--corpus=DIR] [Google Benchmark flags]
//
// Without --document the documents are a 64 MiB one of docconv_gendoc and
// the corpus documents one after another, repeated up to 64 MiB, from DIR,
// else DOCCONV_CORPUS_DIR, else ../shared/corpus beside the sources. The
// figures are ns per source byte (the "ns/byte" counter).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/spans.h"
#include "tools/docconv-tree/kinds.h"
#include "tools/docconv-tree/text/readable.h"
#include "translate/kernel.h"
#include "translate/span.h"

namespace {

constexpr size_t Chunk = 128 << 10;
constexpr size_t DocumentBytes = 64 << 20;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + n);
  fclose(file);
  return bytes;
}

std::vector<uint8_t> Generated() {
  char path[] = "/tmp/text_bench_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  close(fd);
  const std::string command =
      std::string(DOCCONV_GENDOC) + " " + std::to_string(DocumentBytes) + " " + path;
  std::vector<uint8_t> bytes;
  if (system(command.c_str()) == 0) bytes = ReadFile(path);
  unlink(path);
  return bytes;
}

std::vector<uint8_t> Corpus(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bin") == 0) names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  std::vector<uint8_t> all;
  for (const std::string& name : names) {
    const std::vector<uint8_t> doc = ReadFile(folder + "/" + name);
    all.insert(all.end(), doc.begin(), doc.end());
  }
  if (all.empty()) return all;
  std::vector<uint8_t> repeated;
  while (repeated.size() < DocumentBytes) repeated.insert(repeated.end(), all.begin(), all.end());
  return repeated;
}

// Room for the widest output of any peer: the span kernel writes three bytes
// for two and stores past its end.
std::vector<uint8_t>& Out() {
  static std::vector<uint8_t> out(Chunk * 2 + tree::TextRoom(Chunk));
  return out;
}

// Wall time per source byte over every iteration, started by Start.
typedef std::chrono::steady_clock Clock;
Clock::time_point Start() {
  return Clock::now();
}

void Count(benchmark::State& state, size_t bytes, Clock::time_point started) {
  const double ns = std::chrono::duration<double, std::nano>(Clock::now() - started).count();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
  state.counters["ns/byte"] =
      ns / (static_cast<double>(state.iterations()) * static_cast<double>(bytes));
}

void Memcpy(benchmark::State& state, const std::vector<uint8_t>* doc) {
  uint8_t* out = Out().data();
  const Clock::time_point started = Start();
  for (auto _ : state) {
    for (size_t at = 0; at < doc->size(); at += Chunk) {
      memcpy(out, doc->data() + at, std::min(Chunk, doc->size() - at));
      benchmark::ClobberMemory();
    }
  }
  Count(state, doc->size(), started);
}

void ClearBit7(benchmark::State& state, const std::vector<uint8_t>* doc) {
  uint8_t* out = Out().data();
  const Clock::time_point started = Start();
  for (auto _ : state) {
    for (size_t at = 0; at < doc->size(); at += Chunk) {
      const size_t n = std::min(Chunk, doc->size() - at);
      const uint8_t* in = doc->data() + at;
      for (size_t i = 0; i < n; ++i) out[i] = in[i] & 0x7F;
      benchmark::ClobberMemory();
    }
  }
  Count(state, doc->size(), started);
}

void TargetSpan(benchmark::State& state, const std::vector<uint8_t>* doc, uint8_t chosen) {
  uint8_t* out = Out().data();
  const SpanKernel kernel = KernelFor(chosen);
  const Clock::time_point started = Start();
  // The kernel reads ahead of where it stops: it stops short of each
  // chunk's end by that much, as the span path does at the end of what is
  // lent.
  for (auto _ : state) {
    for (size_t at = 0; at + Chunk <= doc->size(); at += Chunk) {
      SpanCursor c = {doc->data() + at, out, 0};
      const uint8_t* stop = doc->data() + at + Chunk - KernelReadAhead;
      while (kernel(c, stop)) {
      }
      benchmark::DoNotOptimize(c.Out);
      benchmark::ClobberMemory();
    }
  }
  Count(state, doc->size() / Chunk * Chunk, started);
}

void Text(benchmark::State& state, const std::vector<uint8_t>* doc, uint8_t kernel) {
  uint8_t* out = Out().data();
  const Clock::time_point started = Start();
  for (auto _ : state) {
    tree::TextState text;
    tree::BeginText(text);
    text.kernel = kernel;
    size_t written = 0;
    for (size_t at = 0; at < doc->size(); at += Chunk) {
      written += tree::ConvertText(text, doc->data() + at, std::min(Chunk, doc->size() - at), out);
      benchmark::ClobberMemory();
    }
    written += tree::EndText(text, out);
    benchmark::DoNotOptimize(written);
  }
  Count(state, doc->size(), started);
}

// What docconv-tree does to each file before converting it: the kind of its
// first 64 KiB.
void Kind(benchmark::State& state, const std::vector<uint8_t>* doc) {
  constexpr size_t Head = 64 * 1024;
  const Clock::time_point started = Start();
  for (auto _ : state) {
    for (size_t at = 0; at + Head <= doc->size(); at += Head) {
      benchmark::DoNotOptimize(tree::KindOf(doc->data() + at, Head, false));
    }
  }
  Count(state, doc->size() / Head * Head, started);
}

void Register(const std::string& name, const std::vector<uint8_t>* doc) {
  if (doc->empty()) return;
  benchmark::RegisterBenchmark((name + "/memcpy").c_str(), Memcpy, doc);
  benchmark::RegisterBenchmark((name + "/clear bit 7").c_str(), ClearBit7, doc);
  benchmark::RegisterBenchmark((name + "/kind of each 64 KiB").c_str(), Kind, doc);
  for (uint8_t kernel : {ScalarKernel, Sse41Kernel, Avx2Kernel}) {
    if (ChooseKernel(kernel) != kernel) continue;
    const char* kernelName = kernel == ScalarKernel  ? "scalar"
                             : kernel == Sse41Kernel ? "sse4.1"
                                                     : "avx2";
    benchmark::RegisterBenchmark((name + "/span kernel, " + kernelName).c_str(), TargetSpan, doc,
                                 kernel);
  }
  for (uint8_t kernel : {tree::TextByBytes, tree::TextPortableBlocks, tree::TextAvx2Blocks}) {
    if (!tree::HasTextKernel(kernel)) continue;
    const char* kernelName = kernel == tree::TextByBytes          ? "by bytes"
                             : kernel == tree::TextPortableBlocks ? "portable blocks"
                                                                  : "avx2 blocks";
    benchmark::RegisterBenchmark((name + "/text, " + kernelName).c_str(), Text, doc, kernel);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string document;
  std::string corpusFolder = getenv("DOCCONV_CORPUS_DIR") != nullptr
                                 ? getenv("DOCCONV_CORPUS_DIR")
                                 : std::string(DOCCONV_SOURCE_DIR) + "/../shared/corpus";
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (strncmp(argv[i], "--document=", 11) == 0) {
      document = argv[i] + 11;
    } else if (strncmp(argv[i], "--corpus=", 9) == 0) {
      corpusFolder = argv[i] + 9;
    } else {
      rest.push_back(argv[i]);
    }
  }
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());
  static std::vector<uint8_t> given, generated, corpus;
  if (!document.empty()) {
    given = ReadFile(document);
    if (given.empty()) {
      fprintf(stderr, "text_bench: cannot read %s\n", document.c_str());
      return 1;
    }
    Register("document", &given);
  } else {
    generated = Generated();
    corpus = Corpus(corpusFolder);
    if (generated.empty()) fprintf(stderr, "text_bench: docconv_gendoc made no document\n");
    if (corpus.empty()) fprintf(stderr, "text_bench: no corpus in %s\n", corpusFolder.c_str());
    Register("gendoc", &generated);
    Register("corpus", &corpus);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
