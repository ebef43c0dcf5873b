// An in-memory stand-in for the DOS services: a disk of named files, a
// console, a command tail, a log of every call, and a fault schedule that
// makes chosen calls of one service fail with a chosen status.
#ifndef DOCCONV_TESTS_MEMORY_PLATFORM_H
#define DOCCONV_TESTS_MEMORY_PLATFORM_H

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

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

}  // namespace memory

// Runs the whole program over the in-memory disk: tail, source at IN.DOC.
struct RunResult {
  std::string console;
  Bytes target;
  bool targetExists;
};
RunResult ConvertInMemory(const Bytes& source, const std::vector<memory::Fault>& faults = {},
                          const std::string& tail = " IN.DOC OUT.DOC");

// Console texts, byte for byte.
extern const std::string Bell, BadInput, BadOutput, OpenError, Starting, TranslationError,
    CloseError, Complete;

#endif
