// The fault walk: a realistic conversion run again and again over the
// in-memory platform, each time with one call of one service failing (once,
// or from then on), and checked for what must hold whatever fails: the run
// ends with one of the fixed ways to end, the source is untouched, the target
// is whole records, and a target that differs from the fault-free one is
// never left without an error message.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "records/records.h"
#include "run/run.h"
#include "tests/memory_platform.h"

namespace {

using memory::Fault;
using memory::Service;

const std::string Tail = " IN.DOC OUT.DOC";
const Bytes OldTarget = {'o', 'l', 'd', ' ', 't', 'a', 'r', 'g', 'e', 't'};

void Append(Bytes& out, std::initializer_list<uint8_t> bytes) {
  out.insert(out.end(), bytes);
}
void Append(Bytes& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
}

// A document in the source convention with every kind of byte and every kind
// of dot line, its blocks of varying length so that line ends, dot lines and
// runs of soft spaces fall on every side of record boundaries; cut to
// exactly length bytes.
Bytes RealisticDocument(size_t length) {
  Bytes doc;
  Append(doc, ".PA\r\n");
  Append(doc, {0xC8, 0xE5, 0xEC, 0xEC, 0xEF, 0xA0, 'w', 'o', 'r', 'l', 0xE4, 0x8D, 0x0A});
  for (int b = 1; b < 256; ++b) doc.push_back(static_cast<uint8_t>(b));  // every byte but zero
  Append(doc, "\r\n");
  Append(doc, {'z', 'e', 'r', 'o', 0x00, 'g', 'o', 'e', 's', ' ', 'o', 'n', 0x0D, 0x0A});
  for (int block = 0; doc.size() < length; ++block) {
    Append(doc, ".pa rest\r\n.CP 5\r\n.cp\r\n.PN 12\r\n.Pn  7\r\n.pn\r\nabc def\r\n");
    Append(doc, ".PL 66\r\n.P\r\n..a\r\n.XY\r\n.\r\n.PN 3");
    Append(doc, {0x8D, 0x0A, 0x2E, 0xD0, 0xC1, 0x0D, 0x0A, 0x2E, 0x50, 0xC1, 0x0D, 0x0A});
    Append(doc, {0x2E, 0xAE, 0x0D, 0x0A, 0xAE, 'P', 'A', 0x0D, 0x0A});
    Append(doc, {0x2E, 0x50, 0x41, ' ', 'x', 0x02, 'y', 0x1F, 'z', 0x0D, 0x0A});
    Append(doc, {'b', 'o', 'l', 'd', 0x02, 0x82, 0x04, 0x84, 0x0F, 0x8F, 0x13, 0x93, 0x14, 0x94});
    Append(doc, {0x16, 0x96, 0x1F, 0x9F, 0x1E, 0x9E, 0xA0, 0x80, 0x0D, 'l', 'o', 'n', 'e'});
    Append(doc, {0x8D, 's', 0x0D, 0x8A, 0x8D, 0x8A, 0x0A, 'L', 'F', 0x0D, 0x0A});
    // A run of soft spaces between words, one blank, of a length that
    // moves from block to block, so that runs cross record ends.
    Append(doc, {'r', 'u', 0xEE});
    doc.insert(doc.end(), static_cast<size_t>(1 + block % 5), 0xA0);
    Append(doc, {'o', 0xE6, ' '});
    Append(doc,
           std::string(static_cast<size_t>(block * 7 % 61), static_cast<char>('a' + block % 26)));
    Append(doc, {0xF4, 0xE5, 0xF8, 0xF4, 0x0D, 0x0A});
  }
  doc.resize(length);
  if (length % RecordSize == 0 && length >= 4) {
    // Whole records that end in a period and a P at a line start.
    std::copy_n(std::begin({uint8_t{0x0D}, uint8_t{0x0A}, uint8_t{0x2E}, uint8_t{0x50}}), 4,
                doc.end() - 4);
  }
  return doc;
}

struct Outcome {
  std::string console;
  bool targetExists;
  Bytes target;
  Bytes source;
  int exits;
  int firstReadStatus;  // -1 when nothing was read
  bool budgetSpent;
  int16_t outIndex;
  std::map<Service, int> counts;
};

constexpr Service FileServices[] = {Service::Open,           Service::Create, Service::Close,
                                    Service::Read,           Service::Write,  Service::Print,
                                    Service::SetTransferArea};

Outcome RunOnce(const Bytes& source, bool existingTarget, const std::vector<Fault>& faults) {
  memory::Reset();
  memory::SetTail(Tail);
  memory::PutFile("IN.DOC", source);
  if (existingTarget) memory::PutFile("OUT.DOC", OldTarget);
  for (const Fault& f : faults) memory::AddFault(f);
  // Far more calls than any honest run of these sources makes.
  memory::SetCallBudget(4000);
  RunConversion();
  Outcome o;
  o.console = memory::Console();
  o.targetExists = memory::HasFile("OUT.DOC");
  if (o.targetExists) o.target = memory::File("OUT.DOC");
  o.source = memory::File("IN.DOC");
  o.exits = memory::CountOf(Service::Exit);
  o.firstReadStatus = -1;
  for (const memory::Call& call : memory::Calls()) {
    if (call.service == Service::Read) {
      o.firstReadStatus = call.status;
      break;
    }
  }
  o.budgetSpent = memory::BudgetSpent();
  o.outIndex = OutIndex;
  for (Service s : FileServices) o.counts[s] = memory::CountOf(s);
  return o;
}

// The console lines, one for each print call.
std::vector<std::string> Lines(const std::string& console) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < console.size();) {
    const size_t end = console.find("\r\n", at);
    lines.push_back(console.substr(at, end - at + 2));
    at = end + 2;
  }
  return lines;
}

// The ways a run may end once both names are good. Built on first use: the
// texts it is made of live in another file.
const std::set<std::string>& Ends() {
  static const std::set<std::string> ends = {
      OpenError,
      Starting,  // only when the first read finds the end of the file
      Starting + TranslationError + Complete,
      Starting + TranslationError + CloseError,
      Starting + CloseError,
      Starting + Complete,
  };
  return ends;
}

bool HasError(const std::string& console) {
  return console.find(Bell) != std::string::npos;
}

// What holds at the end of every run whatever failed: the process was
// ended once, the source is untouched, the target is whole records, or, when
// opening failed, as it was before.
void CheckEnd(const Outcome& o, const Bytes& source, bool existingTarget) {
  ASSERT_EQ(o.exits, 1);
  ASSERT_EQ(o.source, source) << "the source was changed";
  ASSERT_GE(o.outIndex, 0);
  ASSERT_LE(o.outIndex, RecordSize);
  const bool opened = o.console != OpenError;
  if (opened) {
    ASSERT_TRUE(o.targetExists);
    ASSERT_EQ(o.target.size() % RecordSize, 0u) << "the target is not whole records";
  } else if (existingTarget) {
    ASSERT_EQ(o.target, OldTarget) << "a target was touched although opening failed";
  } else {
    ASSERT_FALSE(o.targetExists);
  }
}

struct Tally {
  int faulted = 0;
  int lyingEnd = 0;       // a read said "end of file" before the end
  int lyingPartial = 0;   // a read said "partial record" and handed over nothing
  int silentlyWrong = 0;  // ... and the target differs with no error told
  int endedByBudget = 0;  // ... and the run only ended because the device gave up
};

class FaultWalk : public ::testing::TestWithParam<size_t> {};

TEST_P(FaultWalk, EveryFaultOfEveryServiceEndsSafely) {
  const Bytes source = RealisticDocument(GetParam());
  Tally tally;
  for (bool existingTarget : {false, true}) {
    const Outcome clean = RunOnce(source, existingTarget, {});
    ASSERT_EQ(clean.console, Starting + Complete);
    ASSERT_EQ(clean.target.size() % RecordSize, 0u);
    const std::vector<std::string> cleanLines = Lines(clean.console);
    std::map<int, Outcome> prefixRuns;  // fault-free runs of the first records only

    for (Service service : FileServices) {
      const std::vector<uint8_t> statuses =
          service == Service::Read
              ? std::vector<uint8_t>{ReadEndOfFile, ReadNoRoom, ReadPartialRecord, DosFailure}
              : std::vector<uint8_t>{1, 2, DosFailure};
      for (uint8_t status : statuses) {
        for (bool persistent : {false, true}) {
          for (int n = 1; n <= clean.counts.at(service); ++n) {
            const Fault fault{service, n, status, persistent};
            SCOPED_TRACE(::testing::Message()
                         << memory::ServiceName(service) << " call " << n << " status "
                         << int{status} << (persistent ? " from then on" : " once")
                         << (existingTarget ? ", target existed" : ""));
            const Outcome o = RunOnce(source, existingTarget, {fault});
            ++tally.faulted;

            CheckEnd(o, source, existingTarget);
            if (::testing::Test::HasFatalFailure()) return;

            if (service == Service::Print) {
              // The print status is not tested: the conversion is the same,
              // only the failed lines are missing from the console.
              std::string expected;
              for (size_t i = 1; i <= cleanLines.size(); ++i) {
                const bool failed =
                    static_cast<int>(i) == n || (persistent && static_cast<int>(i) > n);
                if (!failed) expected += cleanLines[i - 1];
              }
              ASSERT_EQ(o.console, expected);
              ASSERT_EQ(o.target, clean.target);
              continue;
            }
            ASSERT_EQ(Ends().count(o.console), 1u)
                << "not a way to end: " << ::testing::PrintToString(o.console);
            ASSERT_TRUE(o.console != Starting || o.firstReadStatus == ReadEndOfFile)
                << "the run ended silently after Starting Conversion";

            switch (service) {
              case Service::SetTransferArea:
                // Its status is not tested either.
                ASSERT_EQ(o.console, clean.console);
                ASSERT_EQ(o.target, clean.target);
                break;
              case Service::Open:
              case Service::Create:
                ASSERT_EQ(o.console, OpenError);
                break;
              case Service::Close:
                // Whichever close fails, the target still gets every record.
                ASSERT_EQ(o.console, Starting + CloseError);
                ASSERT_EQ(o.target, clean.target);
                break;
              case Service::Write:
                ASSERT_TRUE(HasError(o.console));
                break;
              case Service::Read:
                if (status == ReadEndOfFile) {
                  // Indistinguishable from a source that ends there: the
                  // target is that of the records read before.
                  ++tally.lyingEnd;
                  auto it = prefixRuns.find(n);
                  if (it == prefixRuns.end()) {
                    const size_t keep =
                        std::min(source.size(), static_cast<size_t>(n - 1) * RecordSize);
                    const Bytes prefix(source.begin(),
                                       source.begin() + static_cast<ptrdiff_t>(keep));
                    it = prefixRuns.emplace(n, RunOnce(prefix, existingTarget, {})).first;
                  }
                  ASSERT_EQ(o.console, it->second.console);
                  ASSERT_EQ(o.target, it->second.target);
                } else if (status == ReadPartialRecord) {
                  // The record is taken to be in the buffer, but the buffer
                  // still holds the one before: only the invariants above hold.
                  ++tally.lyingPartial;
                  if (!HasError(o.console) && o.target != clean.target) ++tally.silentlyWrong;
                  if (o.budgetSpent) ++tally.endedByBudget;
                } else {
                  ASSERT_EQ(o.console, Starting + TranslationError + Complete);
                }
                break;
              default:
                break;
            }
            if (!(service == Service::Read &&
                  (status == ReadEndOfFile || status == ReadPartialRecord))) {
              ASSERT_FALSE(o.budgetSpent) << "the run did not end by itself";
              if (o.target != clean.target) {
                ASSERT_TRUE(HasError(o.console)) << "a wrong target was reported as complete";
              }
            }
          }
        }
      }
    }
  }
  std::cout << "[ fault walk ] " << GetParam() << "-byte source: " << tally.faulted
            << " faulted runs; " << tally.lyingEnd << " with an early end of file, "
            << tally.lyingPartial << " with a partial record that handed over nothing ("
            << tally.silentlyWrong << " of them silently wrong, " << tally.endedByBudget
            << " ended only by the call bound)\n";
  RecordProperty("faulted_runs", tally.faulted);
}

// Two failures in one run, each once, over every pair of calls: a failed
// write and a failed read, or a failed close, or a second failed write.
TEST_P(FaultWalk, EveryPairOfFailuresEndsSafely) {
  const Bytes source = RealisticDocument(GetParam());
  const Outcome clean = RunOnce(source, false, {});
  ASSERT_EQ(clean.console, Starting + Complete);
  const Service pairs[][2] = {{Service::Read, Service::Write},
                              {Service::Write, Service::Write},
                              {Service::Write, Service::Close},
                              {Service::Read, Service::Close}};
  int runs = 0;
  for (const auto& pair : pairs) {
    // A failed write is retried, so a run can make one more write.
    const int firsts = clean.counts.at(pair[0]);
    const int seconds = clean.counts.at(pair[1]) + (pair[1] == Service::Write ? 1 : 0);
    for (int n = 1; n <= firsts; ++n) {
      for (int m = pair[0] == pair[1] ? n + 1 : 1; m <= seconds; ++m) {
        SCOPED_TRACE(::testing::Message()
                     << memory::ServiceName(pair[0]) << " call " << n << " and "
                     << memory::ServiceName(pair[1]) << " call " << m);
        const Outcome o = RunOnce(
            source, false, {{pair[0], n, DosFailure, false}, {pair[1], m, DosFailure, false}});
        ++runs;
        CheckEnd(o, source, false);
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_EQ(Ends().count(o.console), 1u) << ::testing::PrintToString(o.console);
        ASSERT_NE(o.console, Starting);
        ASSERT_FALSE(o.budgetSpent);
        // The first failure is always told.
        ASSERT_TRUE(HasError(o.console));
        if (pair[1] == Service::Close && o.counts.at(Service::Close) >= m) {
          ASSERT_NE(o.console.find(CloseError), std::string::npos);
        }
      }
    }
  }
  std::cout << "[ fault walk ] " << GetParam() << "-byte source: " << runs
            << " runs with two failures\n";
}

// Lengths: a partial last record, whole records only (ending in a dot line's
// period and P), and a partial last record of 127 bytes.
INSTANTIATE_TEST_SUITE_P(Lengths, FaultWalk, ::testing::Values(3000, 3072, 3071));

}  // namespace
