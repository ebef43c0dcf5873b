// The DOS services over the real ones: the command tail from the Program
// Segment Prefix, INT 21h for printing and the File Control Block services,
// INT 20h to end. Also the memcpy and memset the compiler may call, since
// nothing of a C runtime is linked into DOCCONV.COM.
//
// Three checks keep the source safe, or the run finite, where DOS itself
// would not:
// - a blank name, or one holding '?', '*', '/' or '\\', designates no file,
//   as on the host: FCB functions take '?' (some DOS implementations '*'
//   too) as a wildcard and would open, or empty, whatever file matches
//   first, and some take a separator as a path into another directory;
// - a device (NUL, CON, AUX, ...) does not open as the source: reading one
//   waits for the keyboard or never ends;
// - the target cannot be the file open as the source (same drive, name and
//   extension): creating it would empty the source before it is read. Two
//   drive letters for one directory (SUBST, or two DOSBox mounts) are
//   beyond what an FCB tells.
#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

// The count byte at offset 80h of the Program Segment Prefix, followed by
// the characters typed after the program's name; placed by the linker
// script, as the PSP lies just below the image in the same segment.
extern "C" const uint8_t PspCommandTail[];

namespace {

// INT 21h with AH = function and DS:DX = address (DS is the program's own
// segment in the tiny model); the status comes back in AL.
uint8_t CallDos(uint8_t function, const void* address) {
  uint16_t ax = static_cast<uint16_t>(function << 8);
  asm volatile("int $0x21" : "+a"(ax) : "d"(address) : "memory", "cc");
  return static_cast<uint8_t>(ax & 0xFF);
}

FileSpec* OpenSource;  // the FCB open for reading, if any

bool IsBarredFromNames(uint8_t byte) {
  return byte == '?' || byte == '*' || byte == '/' || byte == '\\';
}

bool DesignatesNoFile(const FileSpec* fcb) {
  bool blank = true;
  for (uint8_t byte : fcb->Name) {
    if (IsBarredFromNames(byte)) return true;
    if (byte != ' ') blank = false;
  }
  for (uint8_t byte : fcb->Extension) {
    if (IsBarredFromNames(byte)) return true;
  }
  return blank;
}

// Function 19h: the default drive, 0 for A.
uint8_t DefaultDrive() {
  return CallDos(0x19, nullptr);
}

uint8_t DriveOf(const FileSpec* fcb) {
  return fcb->Drive != 0 ? fcb->Drive : static_cast<uint8_t>(DefaultDrive() + 1);
}

bool SameFile(const FileSpec* a, const FileSpec* b) {
  if (DriveOf(a) != DriveOf(b)) return false;
  for (int i = 0; i < 8; ++i) {
    if (a->Name[i] != b->Name[i]) return false;
  }
  for (int i = 0; i < 3; ++i) {
    if (a->Extension[i] != b->Extension[i]) return false;
  }
  return true;
}

// Copies a name field without its trailing blanks; returns the end.
char* CopyField(char* out, const uint8_t* field, int size) {
  while (size > 0 && field[size - 1] == ' ') --size;
  for (int i = 0; i < size; ++i) *out++ = static_cast<char>(field[i]);
  return out;
}

// Whether the name opens a character device, asked through a handle (open,
// IOCTL "get device information", close); a name that does not open by
// handle is left for the FCB open to judge.
bool IsDevice(const FileSpec* fcb) {
  char path[2 + 8 + 1 + 3 + 1];
  char* end = path;
  if (fcb->Drive > 26) return false;
  if (fcb->Drive != 0) {
    *end++ = static_cast<char>('A' + fcb->Drive - 1);
    *end++ = ':';
  }
  end = CopyField(end, fcb->Name, 8);
  char* dot = end;
  *end++ = '.';
  end = CopyField(end, fcb->Extension, 3);
  if (end == dot + 1) end = dot;
  *end = 0;

  uint16_t ax = 0x3D00;  // open for reading
  bool failed;
  asm volatile("int $0x21" : "+a"(ax), "=@ccc"(failed) : "d"(path) : "memory");
  if (failed) return false;
  const uint16_t handle = ax;
  uint16_t info;
  ax = 0x4400;
  asm volatile("int $0x21" : "+a"(ax), "=d"(info), "=@ccc"(failed) : "b"(handle) : "memory");
  ax = 0x3E00;
  asm volatile("int $0x21" : "+a"(ax) : "b"(handle) : "memory", "cc");
  return !failed && (info & 0x80) != 0;
}

}  // namespace

const uint8_t* DosCommandTail() {
  return PspCommandTail;
}

uint8_t DosPrintString(const uint8_t* text) {
  return CallDos(0x09, text);
}

void DosExit() {
  for (;;) asm volatile("int $0x20");
}

// Function 1Ah returns nothing.
uint8_t DosSetTransferArea(uint8_t* buffer) {
  CallDos(0x1A, buffer);
  return 0;
}

// The device test comes after the FCB open, so a drive that is not ready
// meets DOS's critical-error prompt once, in the open.
uint8_t DosOpenFile(FileSpec* fcb) {
  if (DesignatesNoFile(fcb)) return DosFailure;
  const uint8_t status = CallDos(0x0F, fcb);
  if (status != 0) return status;
  if (IsDevice(fcb)) {
    CallDos(0x10, fcb);
    return DosFailure;
  }
  OpenSource = fcb;
  return 0;
}

uint8_t DosCloseFile(FileSpec* fcb) {
  if (fcb == OpenSource) OpenSource = nullptr;
  return CallDos(0x10, fcb);
}

uint8_t DosReadSequential(FileSpec* fcb) {
  return CallDos(0x14, fcb);
}

uint8_t DosWriteSequential(FileSpec* fcb) {
  return CallDos(0x15, fcb);
}

uint8_t DosCreateFile(FileSpec* fcb) {
  if (DesignatesNoFile(fcb)) return DosFailure;
  if (OpenSource != nullptr && SameFile(OpenSource, fcb)) return DosFailure;
  return CallDos(0x16, fcb);
}

// String moves with DF clear (the start-up code clears it and nothing sets
// it). Written as string instructions so the optimiser cannot turn them back
// into calls of themselves.
extern "C" void* memcpy(void* target, const void* source, size_t count) {
  void* to = target;
  asm volatile("rep movsb" : "+D"(to), "+S"(source), "+c"(count) : : "memory");
  return target;
}

extern "C" void* memset(void* target, int value, size_t count) {
  void* to = target;
  asm volatile("rep stosb" : "+D"(to), "+c"(count) : "a"(value) : "memory");
  return target;
}
