// libFuzzer target: whole runs of the converter over the in-memory platform,
// with a command tail, source bytes and a fault schedule taken from the
// input, checked for what must hold whatever the input and whatever fails.
// fuzz_convert_threaded checks each input on two threads at once, over the
// core built with its state thread-local.
//
// Input layout (see make_seeds.py):
//   byte 0     bit 0: the tail comes from the input (else " IN.DOC OUT.DOC")
//              bit 1: a file of the target's name exists before the run
//              bits 2-4: number of faults, 0 to 7
//              bit 5: span mode: every run is made once more with the span
//              services lending, and must act exactly as without them
//   3 bytes per fault: service (low 3 bits, modulo 7; bit 7: from then on),
//              call number - 1, status
//   when bit 5: one byte: bits 0-5 the records a span holds at most (0 for
//              1024), bits 6-7 the kernel asked for (any, scalar, sse4.1,
//              avx2; one the processor lacks runs as scalar)
//   when bit 0: one length byte (modulo 128), then that many tail bytes
//   the rest: the source
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <thread>
#include <vector>

#include "records/records.h"
#include "run/run.h"
#include "tests/memory_platform.h"
#ifdef DOCCONV_HAVE_REFERENCE
#include "tests/reference.h"
#endif

namespace {

using memory::Fault;
using memory::Service;

#define CHECK(condition, what)                                          \
  do {                                                                  \
    if (!(condition)) {                                                 \
      fprintf(stderr, "invariant broken: %s (%s)\n", what, #condition); \
      abort();                                                          \
    }                                                                   \
  } while (0)

constexpr Service Services[] = {Service::Open,           Service::Create, Service::Close,
                                Service::Read,           Service::Write,  Service::Print,
                                Service::SetTransferArea};
const Bytes OldTarget = {'o', 'l', 'd'};

struct Input {
  bool ownTail = false;
  bool existingTarget = false;
  bool spanMode = false;
  Lending lending;
  std::vector<Fault> faults;
  std::string tail = " IN.DOC OUT.DOC";
  Bytes source;
};

Input Parse(const uint8_t* data, size_t size) {
  Input in;
  size_t at = 0;
  auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  const uint8_t flags = next();
  in.ownTail = flags & 1;
  in.existingTarget = flags & 2;
  in.spanMode = flags & 0x20;
  const int faults = (flags >> 2) & 7;
  for (int i = 0; i < faults; ++i) {
    const uint8_t service = next();
    const uint8_t nth = next();
    const uint8_t status = next();
    in.faults.push_back({Services[(service & 7) % 7], nth + 1, status, (service & 0x80) != 0});
  }
  if (in.spanMode) {
    const uint8_t spans = next();
    in.lending.records = (spans & 0x3F) != 0 ? spans & 0x3F : 1024;
    in.lending.kernel = static_cast<uint8_t>(spans >> 6);
  }
  if (in.ownTail) {
    const size_t length = next() % 128;
    in.tail.clear();
    while (in.tail.size() < length && at < size) in.tail += static_cast<char>(next());
  }
  in.source.assign(data + at, data + size);
  return in;
}

// The keys of the files the tail names, as the run itself will read them;
// "" for a name that does not parse or names no file.
void NamedFiles(const std::string& tail, std::string& source, std::string& target) {
  memory::Reset();
  AssignText(CommandLine, reinterpret_cast<const uint8_t*>(tail.data()),
             static_cast<uint16_t>(tail.size()));
  InIndex = 1;
  source = target = "";
  if (ParseFileSpec(InputSpec, CommandLine)) return;
  source = memory::KeyOf(InputSpec);
  if (InIndex <= CommandLine.Length && CommandLine.Chars[InIndex - 1] == ',') ++InIndex;
  if (ParseFileSpec(OutputSpec, CommandLine)) return;
  target = memory::KeyOf(OutputSpec);
}

struct Outcome {
  std::string console;
  bool targetExists;
  Bytes target;
  Bytes source;
  bool created;  // a create succeeded
  int firstReadStatus;
  bool budgetSpent;
  // Each service's calls in order, as "service file status".
  std::vector<std::string> reads;
  std::vector<std::string> writes;
};

Outcome Run(const Input& in, const std::vector<Fault>& faults, const std::string& sourceKey,
            const std::string& targetKey, const Lending& lending = {}) {
  memory::Reset();
  memory::SetTail(in.tail);
  memory::LendSpans(lending.records);
  memory::AskKernel(lending.kernel);
  if (in.existingTarget && !targetKey.empty()) memory::PutFile(targetKey, OldTarget);
  memory::PutFile(sourceKey, in.source);
  for (const Fault& f : faults) memory::AddFault(f);
  // Far more calls than an honest run makes: reads, writes and retries.
  memory::SetCallBudget(static_cast<int>(16 * (in.source.size() / RecordSize + 4) + 256));
  RunConversion();
  CHECK(memory::Exited(), "the run ends the process");
  CHECK(memory::CountOf(Service::Exit) == 1, "the process is ended once");
  CHECK(OutIndex >= 0 && OutIndex <= RecordSize, "OutIndex stays inside the buffer");
  Outcome o;
  o.console = memory::Console();
  o.targetExists = !targetKey.empty() && memory::HasFile(targetKey);
  if (o.targetExists) o.target = memory::File(targetKey);
  o.source = memory::File(sourceKey);
  o.created = false;
  o.firstReadStatus = -1;
  for (const memory::Call& call : memory::Calls()) {
    o.created = o.created || (call.service == Service::Create && call.status == 0);
    if (call.service == Service::Read && o.firstReadStatus < 0) {
      o.firstReadStatus = call.status;
    }
    const std::string text = call.file + " " + std::to_string(call.status);
    if (call.service == Service::Read) o.reads.push_back(text);
    if (call.service == Service::Write) o.writes.push_back(text);
  }
  o.budgetSpent = memory::BudgetSpent();
  return o;
}

std::vector<std::string> Lines(const std::string& console) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < console.size();) {
    const size_t end = console.find("\r\n", at);
    CHECK(end != std::string::npos, "every console line ends in CR LF");
    lines.push_back(console.substr(at, end - at + 2));
    at = end + 2;
  }
  return lines;
}

bool IsFixedLine(const std::string& line) {
  for (const std::string* text :
       {&BadInput, &BadOutput, &OpenError, &Starting, &TranslationError, &CloseError, &Complete}) {
    const std::string& t = *text;
    // The error texts begin with the BEL line; each line stands alone.
    const std::string bare = t.compare(0, Bell.size(), Bell) == 0 ? t.substr(Bell.size()) : t;
    if (line == bare) return true;
  }
  return line == Bell;
}

bool IsEnd(const Outcome& o) {
  const std::string& c = o.console;
  if (c == Starting) return o.firstReadStatus == ReadEndOfFile;  // an empty source
  return c == BadInput || c == BadOutput || c == OpenError || c == Starting + Complete ||
         c == Starting + CloseError || c == Starting + TranslationError + Complete ||
         c == Starting + TranslationError + CloseError;
}

bool HasError(const std::string& console) {
  return console.find(Bell) != std::string::npos;
}

// A scheduled fault that makes a read claim what did not happen: an end of
// file or a partial record that hands over nothing. The run cannot tell.
bool Lies(const Fault& f) {
  return f.service == Service::Read && (f.status == ReadEndOfFile || f.status == ReadPartialRecord);
}

// Whether print call number call fails: as the platform decides it, by the
// first scheduled fault that matches the call.
bool FailsPrint(const std::vector<Fault>& faults, int call) {
  for (const Fault& f : faults) {
    if (f.service == Service::Print && (call == f.nth || (f.persistent && call > f.nth))) {
      return f.status != 0;
    }
  }
  return false;
}

// The run again with spans lent, which must change nothing the platform or
// the user can see.
void CheckSpans(const Input& in, const std::vector<Fault>& faults, const std::string& sourceKey,
                const std::string& targetKey, const Outcome& records) {
  if (!in.spanMode) return;
  const Outcome spans = Run(in, faults, sourceKey, targetKey, in.lending);
  CHECK(spans.console == records.console, "the span path prints what the record path prints");
  CHECK(spans.targetExists == records.targetExists && spans.target == records.target,
        "the span path writes what the record path writes");
  CHECK(spans.source == records.source, "the span path leaves the source alone");
  CHECK(spans.reads == records.reads, "the span path reads as the record path reads");
  CHECK(spans.writes == records.writes, "the span path writes records as the record path does");
  CHECK(spans.budgetSpent == records.budgetSpent, "the span path makes no call more");
}

void CheckCommon(const Input& in, const Outcome& o, const std::string& targetKey) {
  CHECK(o.source == in.source, "the source is never changed");
  for (const std::string& line : Lines(o.console)) CHECK(IsFixedLine(line), "only the fixed lines");
  if (o.created && o.targetExists) {
    CHECK(o.target.size() % RecordSize == 0, "the target is whole records");
  }
  if (!o.created && !targetKey.empty()) {
    // Nothing was created: the target is as it was before the run.
    CHECK(o.targetExists == in.existingTarget, "no target unless created");
    if (o.targetExists) CHECK(o.target == OldTarget, "an existing target is left untouched");
  }
}

void CheckInput(const uint8_t* data, size_t size) {
  const Input in = Parse(data, size);
  std::string sourceKey, targetKey;
  NamedFiles(in.tail, sourceKey, targetKey);
  if (sourceKey.empty()) sourceKey = "IN.DOC";
  // The same file named twice is refused: the target is then the source.
  const bool sameFile = sourceKey == targetKey;
  const std::string checkedTarget = sameFile ? "" : targetKey;

  const Outcome clean = Run(in, {}, sourceKey, targetKey);
  CheckCommon(in, clean, checkedTarget);
  CheckSpans(in, {}, sourceKey, targetKey, clean);
  CHECK(IsEnd(clean), "a way to end");
  CHECK(!clean.budgetSpent, "an honest run ends by itself");
  CHECK(clean.console.find(TranslationError) == std::string::npos &&
            clean.console.find(CloseError) == std::string::npos,
        "no error without a fault");
#ifdef DOCCONV_HAVE_REFERENCE
  if (!in.ownTail)
    CHECK(clean.target == ReferenceConvert(in.source), "the target of the reference");
#endif
  if (in.faults.empty()) return;

  const Outcome faulted = Run(in, in.faults, sourceKey, targetKey);
  CheckCommon(in, faulted, checkedTarget);
  CheckSpans(in, in.faults, sourceKey, targetKey, faulted);
  bool lies = false;
  bool printFaults = false;
  std::vector<Fault> others;
  for (const Fault& f : in.faults) {
    lies = lies || (Lies(f) && f.status != 0);
    if (f.service == Service::Print) {
      printFaults = printFaults || f.status != 0;
    } else {
      others.push_back(f);
    }
  }
  // The print status is not tested: with failed prints the run is the same
  // as without them, less the lines whose print failed. The run without
  // them is the one judged.
  Outcome judged = faulted;
  if (printFaults) {
    judged = Run(in, others, sourceKey, targetKey);
    CheckCommon(in, judged, checkedTarget);
    CHECK(faulted.target == judged.target, "a failed print changes no file");
    std::string expected;
    const std::vector<std::string> lines = Lines(judged.console);
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!FailsPrint(in.faults, static_cast<int>(i) + 1)) expected += lines[i];
    }
    CHECK(faulted.console == expected, "only the failed lines are missing");
  }
  CHECK(IsEnd(judged), "a way to end");
  if (!lies) {
    CHECK(!judged.budgetSpent, "a run ends by itself");
    if (judged.target != clean.target) {
      CHECK(HasError(judged.console), "a wrong target is never reported as complete");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#ifdef DOCCONV_FUZZ_THREADED
  // The core with its state thread-local, as docconv-tree runs it: the same
  // input checked on a second thread at the same time.
  std::thread other(CheckInput, data, size);
  CheckInput(data, size);
  other.join();
#else
  CheckInput(data, size);
#endif
  return 0;
}
