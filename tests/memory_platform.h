// An in-memory stand-in for the DOS services: a disk of named files, a
// console, a command tail, a log of every call, and a fault schedule that
// makes chosen calls of one service fail with a chosen status.
#ifndef DOCCONV_TESTS_MEMORY_PLATFORM_H
#define DOCCONV_TESTS_MEMORY_PLATFORM_H

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "platform/spans.h"

using Bytes = std::vector<uint8_t>;

namespace memory {

enum class Service { Tail, Print, Exit, SetTransferArea, Open, Close, Read, Write, Create };
const char* ServiceName(Service service);

struct Call {
  Service service;
  std::string file;  // host-style name of the FileSpec, empty for others
  uint8_t status;
};

// Makes calls of one service fail: the nth (counting from 1) and, when
// persistent, every one after it too. A failed call changes nothing.
struct Fault {
  Service service;
  int nth;
  uint8_t status;
  bool persistent;
};

// Forgets files, faults, calls and console; zeroes every variable of the
// core, as a fresh process would have them.
void Reset();
void SetTail(const std::string& tail);
// Files are keyed by drive and name as the host forms it: "IN.DOC" on
// drive 0, "B:IN.DOC" on drive 2.
void PutFile(const std::string& key, const Bytes& content);
bool HasFile(const std::string& key);
const Bytes& File(const std::string& key);
void AddFault(const Fault& fault);

const std::string& Console();
const std::vector<Call>& Calls();
int CountOf(Service service);
bool Exited();
// The key of the file a FileSpec names, or "" when it names none.
std::string KeyOf(const FileSpec& fcb);

// For tests of single routines: resets, puts source at IN.DOC, schedules
// the faults, names IN.DOC and OUT.DOC in InputSpec and OutputSpec, and
// runs OpenFiles (its result is returned). Then, as the run sequence leaves
// them, InIndex is 127 and OutIndex 0, so the next NextChar reads the first
// record.
bool OpenForTest(const Bytes& source, const std::vector<Fault>& faults = {});
// What OUT.DOC holds on the disk so far, without the pending record.
const Bytes& Written();

// Bounds a run over a platform that lies: once the file services (open,
// create, close, read, write) have been called this many times in all, every
// further read and write fails with DosFailure, as a device that gives up
// would, so the run still ends. 0, the setting after Reset, sets no bound.
void SetCallBudget(int calls);
// True when the bound was reached and calls were failed for it.
bool BudgetSpent();

// The span services answer none after Reset, as on DOS, so the converter
// goes record by record. With records > 0 they lend up to that many whole
// records of the source, and room for as many records of the target, at a
// time, each in a heap block of exactly its size (so the address checker
// catches any access past it), and never a record whose read or write a
// scheduled fault or the call budget would fail: what the converter does
// with them must be what the record path does. A record taken or committed
// is counted and logged as a read or write of status 0.
void LendSpans(int records);
// How many records the converter has taken through the span services.
int RecordsTaken();
// What KernelAskedFor answers: after Reset, the kernel that DOCCONV_KERNEL
// names (scalar, sse4.1, avx2, as on the host), else AnyKernel (also for
// none, which on the host lends nothing: here LendSpans decides that).
void AskKernel(uint8_t kernel);
uint8_t KernelNamed(const char* name);

}  // namespace memory

// Runs the whole program over the in-memory disk: tail, source at IN.DOC.
struct RunResult {
  std::string console;
  Bytes target;
  bool targetExists;
};
// Span lending for a run: records as memory::LendSpans takes it (0 for
// none), and the kernel to ask for (AnyKernel: as after Reset).
struct Lending {
  int records = 0;
  uint8_t kernel = AnyKernel;
};
RunResult ConvertInMemory(const Bytes& source, const std::vector<memory::Fault>& faults = {},
                          const std::string& tail = " IN.DOC OUT.DOC", Lending lending = {});

// Console texts, byte for byte.
extern const std::string Bell, BadInput, BadOutput, OpenError, Starting, TranslationError,
    CloseError, Complete;

#endif
