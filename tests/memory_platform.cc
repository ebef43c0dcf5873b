// The in-memory DOS services used by the unit tests.
#include "tests/memory_platform.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "records/records.h"
#include "run/run.h"

namespace memory {
namespace {

// Answers the converter's DOS calls from maps and vectors held in memory. A Dos function goes
// through Schedule, which counts the call and picks a fault status, then works on Disk, Open or
// ConsoleBytes and records the outcome with Logged. The span functions lend copies of coming
// records, or empty room, and later run Schedule and Logged once per record used, so those count
// as single reads and writes. Reset must come first, then the tail, files, faults and limits,
// because it clears them all.
struct OpenFile {
  std::string key;
  bool writing;
  size_t record;   // next record to read
  bool lastWhole;  // the last read delivered a whole record of the file
};

// Like the core's, the stand-in's state is per thread where the core's is,
// so that tests can run conversions on several threads at once.
DOCCONV_STATE std::map<std::string, Bytes> Disk;
// Keyed by the address of the FileSpec, not by its name, so reads, writes and the close must pass
// the same object that was opened.
DOCCONV_STATE std::map<const FileSpec*, OpenFile> Open;
DOCCONV_STATE std::vector<Fault> Faults;
DOCCONV_STATE std::vector<Call> Log;
DOCCONV_STATE std::map<Service, int> Counts;
DOCCONV_STATE std::string ConsoleBytes;
DOCCONV_STATE uint8_t Tail[128];
// Borrowed from the caller and null after Reset; it must point to a full record before a read or
// write moves data.
DOCCONV_STATE uint8_t* TransferArea;
DOCCONV_STATE bool HasExited;
DOCCONV_STATE int Budget;
// Advances only while Budget is above 0, because the condition in Schedule stops short of the
// increment otherwise.
DOCCONV_STATE int FileCalls;
DOCCONV_STATE bool Spent;
DOCCONV_STATE int SpanLimit;
DOCCONV_STATE uint8_t Asked;
// Owns the block LendRecords hands out; the pointer dies at the next successful lending, at
// TakeRecords or at Reset.
DOCCONV_STATE std::unique_ptr<uint8_t[]> LentRecords;
DOCCONV_STATE std::unique_ptr<uint8_t[]> LentRoom;
DOCCONV_STATE uint16_t LentRecordCount;
DOCCONV_STATE uint16_t LentRoomCount;
DOCCONV_STATE int Taken;

bool IsFileService(Service service) {
  return service == Service::Open || service == Service::Create || service == Service::Close ||
         service == Service::Read || service == Service::Write;
}

// Counts the call; the status of a scheduled fault, or 0.
uint8_t Schedule(Service service) {
  const int n = ++Counts[service];
  // With a budget of 5, the sixth file call and later ones fail if they are reads or writes.
  // Opens, creates and closes use up the budget but are not refused for it.
  if (IsFileService(service) && Budget > 0 && ++FileCalls > Budget &&
      (service == Service::Read || service == Service::Write)) {
    Spent = true;
    return DosFailure;
  }
  // The first matching entry decides, even with status 0, so an earlier entry can let one call
  // through a later persistent fault.
  for (const Fault& f : Faults) {
    if (f.service == service && (n == f.nth || (f.persistent && n > f.nth))) return f.status;
  }
  return 0;
}

uint8_t Logged(Service service, const std::string& file, uint8_t status) {
  Log.push_back({service, file, status});
  return status;
}

std::string Trim(const uint8_t* field, size_t size) {
  std::string s(reinterpret_cast<const char*>(field), size);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

const char* ServiceName(Service service) {
  switch (service) {
    case Service::Tail: return "tail";
    case Service::Print: return "print";
    case Service::Exit: return "exit";
    case Service::SetTransferArea: return "set-transfer-area";
    case Service::Open: return "open";
    case Service::Close: return "close";
    case Service::Read: return "read";
    case Service::Write: return "write";
    case Service::Create: return "create";
  }
  return "?";
}

// Only trailing blanks are cut from the two fields. A blank name gives "" whatever the extension
// holds, which open and create treat as a failure.
std::string KeyOf(const FileSpec& fcb) {
  const std::string name = Trim(fcb.Name, sizeof fcb.Name);
  const std::string extension = Trim(fcb.Extension, sizeof fcb.Extension);
  if (name.empty()) return "";
  std::string key = fcb.Drive == 0 ? "" : std::string(1, static_cast<char>('@' + fcb.Drive)) + ":";
  key += name;
  if (!extension.empty()) key += "." + extension;
  return key;
}

void Reset() {
  Disk.clear();
  Open.clear();
  Faults.clear();
  Log.clear();
  Counts.clear();
  ConsoleBytes.clear();
  memset(Tail, 0, sizeof Tail);
  TransferArea = nullptr;
  HasExited = false;
  Budget = 0;
  FileCalls = 0;
  Spent = false;
  SpanLimit = 0;
  // The environment is read again at each Reset, so AskKernel has an effect only when called after
  // it.
  Asked = KernelNamed(getenv("DOCCONV_KERNEL"));
  LentRecords.reset();
  LentRoom.reset();
  LentRecordCount = 0;
  LentRoomCount = 0;
  Taken = 0;
  ResetState();
}

void SetTail(const std::string& tail) {
  // The length byte and 127 text bytes fill the 128 bytes of Tail exactly; a longer tail would run
  // past it.
  if (tail.size() > 127) throw std::invalid_argument("a command tail holds at most 127 bytes");
  Tail[0] = static_cast<uint8_t>(tail.size());
  memcpy(Tail + 1, tail.data(), tail.size());
}

void PutFile(const std::string& key, const Bytes& content) {
  Disk[key] = content;
}
bool HasFile(const std::string& key) {
  return Disk.count(key) != 0;
}
// Throws std::out_of_range when the key is absent, so ask HasFile first if the file may be
// missing.
const Bytes& File(const std::string& key) {
  return Disk.at(key);
}
void AddFault(const Fault& fault) {
  Faults.push_back(fault);
}
const std::string& Console() {
  return ConsoleBytes;
}
// This is the live log, not a snapshot: later calls append to it and may invalidate references to
// its elements.
const std::vector<Call>& Calls() {
  return Log;
}
int CountOf(Service service) {
  return Counts[service];
}
bool Exited() {
  return HasExited;
}
// Set this after Reset, which both OpenForTest and ConvertInMemory call; file calls made before it
// are not counted.
void SetCallBudget(int calls) {
  Budget = calls;
}
bool BudgetSpent() {
  return Spent;
}
void LendSpans(int records) {
  SpanLimit = records;
}
int RecordsTaken() {
  return Taken;
}
void AskKernel(uint8_t kernel) {
  Asked = kernel;
}
uint8_t KernelNamed(const char* name) {
  if (name == nullptr) return AnyKernel;
  if (strcmp(name, "scalar") == 0) return ScalarKernel;
  if (strcmp(name, "sse4.1") == 0) return Sse41Kernel;
  if (strcmp(name, "avx2") == 0) return Avx2Kernel;
  return AnyKernel;
}

namespace {

// How many of the next calls of a file service Schedule would pass, up to
// limit, counting the budget as spent by reads and writes alike.
uint16_t CallsThatPass(Service service, int limit) {
  // Half of what remains goes to each direction, so lent reads and lent writes together stay
  // within the budget. With a budget of 10 and 4 calls made, each gets at most 3.
  if (Budget > 0) limit = std::min(limit, std::max(0, Budget - FileCalls) / 2);
  int n = 0;
  for (; n < limit; ++n) {
    // The number Schedule would give this call, worked out without advancing the count. After 4
    // reads with a fault on the 7th, calls 5 and 6 pass and the result is 2.
    const int call = Counts[service] + 1 + n;
    for (const Fault& f : Faults) {
      if (f.service == service && (call == f.nth || (f.persistent && call > f.nth))) {
        if (f.status != 0) return static_cast<uint16_t>(n);
        break;  // the first fault that matches decides, as in Schedule
      }
    }
  }
  return static_cast<uint16_t>(n);
}

}  // namespace

namespace {

// Neither copy checks a length, so name and extension must fit their fields. Zeroing first leaves
// the drive at 0, hence a key without a drive prefix.
void Name(FileSpec& fcb, const char* name, const char* extension) {
  memset(&fcb, 0, sizeof fcb);
  memset(fcb.Name, ' ', sizeof fcb.Name);
  memset(fcb.Extension, ' ', sizeof fcb.Extension);
  memcpy(fcb.Name, name, strlen(name));
  memcpy(fcb.Extension, extension, strlen(extension));
}

}  // namespace

bool OpenForTest(const Bytes& source, const std::vector<Fault>& faults) {
  Reset();
  PutFile("IN.DOC", source);
  // Faults go in before OpenFiles, so they can also strike its open, create and close calls.
  for (const Fault& f : faults) AddFault(f);
  Name(InputSpec, "IN", "DOC");
  Name(OutputSpec, "OUT", "DOC");
  const bool failed = OpenFiles();
  InIndex = RecordSize - 1;
  OutIndex = 0;
  return failed;
}

const Bytes& Written() {
  // Lets a reference be returned even when there is no target; a local object would be gone by
  // then.
  static const Bytes none;
  return HasFile("OUT.DOC") ? File("OUT.DOC") : none;
}

}  // namespace memory

using memory::Service;

const uint8_t* DosCommandTail() {
  // A scheduled status shows only in the log, as this service has no status to return.
  memory::Logged(Service::Tail, "", memory::Schedule(Service::Tail));
  return memory::Tail;
}

uint8_t DosPrintString(const uint8_t* text) {
  const uint8_t status = memory::Schedule(Service::Print);
  if (memory::HasExited) throw std::logic_error("console written after the end");
  if (status == 0) {
    // The text must end in '$', which stops the loop and is not printed.
    for (const uint8_t* c = text; *c != '$'; ++c) memory::ConsoleBytes += static_cast<char>(*c);
  }
  return memory::Logged(Service::Print, "", status);
}

// Control returns to the caller; the end is only noted, for DosPrintString and ConvertInMemory to
// check.
void DosExit() {
  memory::Schedule(Service::Exit);
  memory::Logged(Service::Exit, "", 0);
  memory::HasExited = true;
}

uint8_t DosSetTransferArea(uint8_t* buffer) {
  const uint8_t status = memory::Schedule(Service::SetTransferArea);
  memory::TransferArea = buffer;
  return memory::Logged(Service::SetTransferArea, "", status);
}

uint8_t DosOpenFile(FileSpec* fcb) {
  const std::string key = memory::KeyOf(*fcb);
  uint8_t status = memory::Schedule(Service::Open);
  if (status == 0 && (key.empty() || !memory::Disk.count(key) || memory::Open.count(fcb))) {
    status = DosFailure;
  }
  // With lastWhole false, LendRecords gives nothing until a first whole record has been read.
  if (status == 0) memory::Open[fcb] = {key, false, 0, false};
  return memory::Logged(Service::Open, key, status);
}

uint8_t DosCreateFile(FileSpec* fcb) {
  const std::string key = memory::KeyOf(*fcb);
  uint8_t status = memory::Schedule(Service::Create);
  if (status == 0 && (key.empty() || memory::Open.count(fcb))) status = DosFailure;
  // Creating a file that is open under another FileSpec would empty it while it is being read, so
  // it is refused.
  for (const auto& open : memory::Open) {
    if (status == 0 && open.second.key == key) status = DosFailure;  // the source itself
  }
  if (status == 0) {
    // Empties an existing file or adds an empty one, so the target exists even if no record is
    // ever written.
    memory::Disk[key].clear();
    memory::Open[fcb] = {key, true, 0, false};
  }
  return memory::Logged(Service::Create, key, status);
}

uint8_t DosCloseFile(FileSpec* fcb) {
  const auto it = memory::Open.find(fcb);
  // The key is copied now because the log entry needs it after the erase has destroyed the map
  // entry.
  const std::string key = it == memory::Open.end() ? "" : it->second.key;
  uint8_t status = memory::Schedule(Service::Close);
  if (it == memory::Open.end()) status = DosFailure;
  if (status == 0) memory::Open.erase(it);
  return memory::Logged(Service::Close, key, status);
}

uint8_t DosReadSequential(FileSpec* fcb) {
  const auto it = memory::Open.find(fcb);
  const std::string key = it == memory::Open.end() ? "" : it->second.key;
  uint8_t status = memory::Schedule(Service::Read);
  if (it == memory::Open.end() || it->second.writing) status = DosFailure;
  // Cleared before the outcome is known, so a failed, partial or end-of-file read also stops
  // lending.
  if (it != memory::Open.end()) it->second.lastWhole = false;
  if (status == 0) {
    const Bytes& file = memory::Disk[key];
    const size_t start = it->second.record * RecordSize;
    if (start >= file.size()) {
      status = ReadEndOfFile;
    } else {
      // A 300-byte file gives two full records, then 44 bytes with 84 zeros as a partial one; the
      // fourth read starts at 384 and meets the end. A failed read leaves the record number alone,
      // so a retry gets the same record.
      const size_t n = std::min<size_t>(RecordSize, file.size() - start);
      memcpy(memory::TransferArea, file.data() + start, n);
      memset(memory::TransferArea + n, 0, RecordSize - n);
      status = n == RecordSize ? ReadFullRecord : ReadPartialRecord;
      it->second.lastWhole = n == RecordSize;
      ++it->second.record;
    }
  }
  return memory::Logged(Service::Read, key, status);
}

uint8_t DosWriteSequential(FileSpec* fcb) {
  const auto it = memory::Open.find(fcb);
  const std::string key = it == memory::Open.end() ? "" : it->second.key;
  uint8_t status = memory::Schedule(Service::Write);
  if (it == memory::Open.end() || !it->second.writing) status = DosFailure;
  if (status == 0) {
    Bytes& file = memory::Disk[key];
    // Writes only append, a whole record at a time, so the target's size stays a multiple of
    // RecordSize.
    file.insert(file.end(), memory::TransferArea, memory::TransferArea + RecordSize);
  }
  return memory::Logged(Service::Write, key, status);
}

// Must stay above the texts built from it, since objects in one source file are initialized in the
// order they are defined.
const std::string Bell = "\x07\r\n";
const std::string BadInput = Bell + "Bad Input File Name\r\n";
const std::string BadOutput = Bell + "Bad Output File Name\r\n";
const std::string OpenError = Bell + "Error in Opening Files\r\n";
const std::string Starting = "Starting Conversion\r\n";
const std::string TranslationError = Bell + "Error in Translation\r\n";
const std::string CloseError = Bell + "Error in Closing Files\r\n";
const std::string Complete = "Conversion Complete\r\n";

RunResult ConvertInMemory(const Bytes& source, const std::vector<memory::Fault>& faults,
                          const std::string& tail, Lending lending) {
  memory::Reset();
  memory::SetTail(tail);
  memory::LendSpans(lending.records);
  // AnyKernel leaves the choice Reset made from the environment.
  if (lending.kernel != AnyKernel) memory::AskKernel(lending.kernel);
  memory::PutFile("IN.DOC", source);
  for (const memory::Fault& f : faults) memory::AddFault(f);
  RunConversion();
  if (!memory::Exited()) throw std::logic_error("the run did not end the process");
  RunResult result{memory::Console(), {}, memory::HasFile("OUT.DOC")};
  // A copy, so the result outlives the next Reset.
  if (result.targetExists) result.target = memory::File("OUT.DOC");
  return result;
}

uint16_t LendRecords(FileSpec* fcb, const uint8_t** records) {
  const auto it = memory::Open.find(fcb);
  if (memory::SpanLimit == 0 || it == memory::Open.end() || it->second.writing ||
      !it->second.lastWhole) {
    return 0;
  }
  const Bytes& file = memory::Disk[it->second.key];
  const size_t start = it->second.record * RecordSize;
  // Rounds down to leave a partial last record to DosReadSequential: after one read of 300 bytes,
  // 172 remain and one record can be lent.
  const size_t whole = start < file.size() ? (file.size() - start) / RecordSize : 0;
  const uint16_t n = memory::CallsThatPass(
      Service::Read, static_cast<int>(std::min(whole, static_cast<size_t>(memory::SpanLimit))));
  if (n == 0) return 0;
  // The record last read, then those lent.
  const size_t bytes = size_t{n + 1u} * RecordSize;
  memory::LentRecords.reset(new uint8_t[bytes]);
  // Starting one record back stays inside the file because lastWhole implies that at least one
  // record was read. For n = 2 this copies 3 records, while the count returned leaves out the
  // first.
  memcpy(memory::LentRecords.get(), file.data() + start - RecordSize, bytes);
  memory::LentRecordCount = n;
  *records = memory::LentRecords.get();
  return n;
}

// Lending does not move the file position; this does. Fewer records than lent may be taken, but
// the block is freed either way, so the rest must be lent again.
void TakeRecords(FileSpec* fcb, uint16_t count) {
  const auto it = memory::Open.find(fcb);
  if (it == memory::Open.end() || it->second.writing || count > memory::LentRecordCount) {
    throw std::logic_error("records taken that were not lent");
  }
  for (uint16_t i = 0; i < count; ++i) {
    // CallsThatPass already ruled out a failure here, so one means the faults, budget or counts
    // changed since the lending.
    if (memory::Schedule(Service::Read) != 0) throw std::logic_error("a lent record fails");
    ++it->second.record;
    it->second.lastWhole = true;
    ++memory::Taken;
    memory::Logged(Service::Read, it->second.key, ReadFullRecord);
  }
  memory::LentRecords.reset();
  memory::LentRecordCount = 0;
}

uint16_t LendRoom(FileSpec* fcb, uint8_t** room) {
  const auto it = memory::Open.find(fcb);
  if (memory::SpanLimit == 0 || it == memory::Open.end() || !it->second.writing) return 0;
  const uint16_t n = memory::CallsThatPass(Service::Write, memory::SpanLimit);
  if (n == 0) return 0;
  // The bytes start uninitialized, so each record must be filled completely before it is
  // committed.
  memory::LentRoom.reset(new uint8_t[size_t{n} * RecordSize]);
  memory::LentRoomCount = n;
  *room = memory::LentRoom.get();
  return n;
}

void CommitRoom(FileSpec* fcb, uint16_t count) {
  const auto it = memory::Open.find(fcb);
  if (it == memory::Open.end() || !it->second.writing || count > memory::LentRoomCount) {
    throw std::logic_error("room committed that was not lent");
  }
  // Nothing reaches the disk until this point; records beyond count are dropped with the block.
  Bytes& file = memory::Disk[it->second.key];
  for (uint16_t i = 0; i < count; ++i) {
    if (memory::Schedule(Service::Write) != 0) throw std::logic_error("a lent record fails");
    const uint8_t* record = memory::LentRoom.get() + i * RecordSize;
    file.insert(file.end(), record, record + RecordSize);
    memory::Logged(Service::Write, it->second.key, 0);
  }
  memory::LentRoom.reset();
  memory::LentRoomCount = 0;
}

uint8_t KernelAskedFor() {
  return memory::Asked;
}
