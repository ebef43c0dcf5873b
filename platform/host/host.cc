// The DOS services over POSIX: the mapping from DOS names and drives to
// descriptors. A FileSpec designates a file in the current directory
// (drive 0) or in the directory named by DOCCONV_DRIVE_A .. DOCCONV_DRIVE_Z;
// names match case-insensitively. Each open file is a buffered record file
// (platform/posix/record_file.h), whose buffers the converter may also work
// in directly (the span services).
#include "platform/host/host.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/record_file.h"
#include "platform/spans.h"

namespace {

using posix::RecordBytes;
constexpr size_t TailCapacity = 127;

uint8_t Tail[1 + TailCapacity];
uint8_t* TransferArea;

// The FCB fields the host owns: the record size (bytes 14-15) as DOS sets
// it, and the number of the open-file slot in the first reserved byte (24).
constexpr int RecordSizeField = 14 - 12;
constexpr int SlotField = 24 - 12;

struct HostFile {
  bool InUse;
  dev_t Device;
  ino_t Inode;
  posix::RecordFile File;
  uint8_t Buffer[posix::BufferBytes];
};

constexpr int SlotCount = 2;
HostFile Slots[SlotCount];

HostFile* SlotOf(const FileSpec* fcb) {
  const int slot = fcb->Fields[SlotField] - 1;
  if (slot < 0 || slot >= SlotCount || !Slots[slot].InUse) return nullptr;
  return &Slots[slot];
}

HostFile* FreeSlot(FileSpec* fcb) {
  for (int i = 0; i < SlotCount; ++i) {
    if (!Slots[i].InUse) {
      fcb->Fields[SlotField] = static_cast<uint8_t>(i + 1);
      fcb->Fields[RecordSizeField] = RecordBytes & 0xFF;
      fcb->Fields[RecordSizeField + 1] = RecordBytes >> 8;
      return &Slots[i];
    }
  }
  return nullptr;
}

// The field without its trailing blanks; false when it holds a byte that
// cannot stand in a host name. As in DOCCONV.COM, the DOS wildcards '?' and
// '*' and the DOS path separator '\\' designate no file either: such a name
// never means one definite file in the drive's directory.
bool TrimField(const uint8_t* field, size_t size, char* out, size_t* length) {
  size_t n = size;
  while (n > 0 && field[n - 1] == ' ') --n;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t byte = field[i];
    if (byte == '/' || byte == 0 || byte == '?' || byte == '*' || byte == '\\') return false;
    out[i] = static_cast<char>(field[i]);
  }
  *length = n;
  return true;
}

// The directory and file name a FileSpec designates; false when it
// designates no file.
bool HostName(const FileSpec* fcb, const char** directory, char* name) {
  if (fcb->Drive == 0) {
    *directory = ".";
  } else if (fcb->Drive <= 26) {
    char variable[] = "DOCCONV_DRIVE_?";
    variable[sizeof variable - 2] = static_cast<char>('A' + fcb->Drive - 1);
    const char* value = getenv(variable);
    if (value == nullptr || value[0] == 0) return false;
    *directory = value;
  } else {
    return false;
  }
  size_t nameLength = 0;
  size_t extensionLength = 0;
  if (!TrimField(fcb->Name, sizeof fcb->Name, name, &nameLength) || nameLength == 0) return false;
  char* extension = name + nameLength + 1;
  if (!TrimField(fcb->Extension, sizeof fcb->Extension, extension, &extensionLength)) return false;
  if (extensionLength != 0) {
    name[nameLength] = '.';
    extension[extensionLength] = 0;
  } else {
    name[nameLength] = 0;
  }
  return true;
}

bool JoinPath(const char* directory, const char* name, char* path) {
  const int n = snprintf(path, PATH_MAX, "%s/%s", directory, name);
  return n > 0 && n < PATH_MAX;
}

// The path of an entry of directory whose name equals name, ignoring ASCII
// case: the exact name when it exists, otherwise the first match in byte
// order, otherwise false.
bool FindEntry(const char* directory, const char* name, char* path) {
  struct stat info;
  if (!JoinPath(directory, name, path)) return false;
  if (lstat(path, &info) == 0) return true;
  DIR* dir = opendir(directory);
  if (dir == nullptr) return false;
  char best[NAME_MAX + 1] = "";
  while (struct dirent* entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, name) == 0 && (best[0] == 0 || strcmp(entry->d_name, best) < 0)) {
      snprintf(best, sizeof best, "%s", entry->d_name);
    }
  }
  closedir(dir);
  return best[0] != 0 && JoinPath(directory, best, path);
}

// Opens without blocking on a FIFO or device, then restores blocking I/O.
int OpenPlain(const char* path, int flags) {
  int fd;
  do {
    fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

void TakeSlot(HostFile& file, int fd, const struct stat& info, bool writing) {
  file.InUse = true;
  file.Device = info.st_dev;
  file.Inode = info.st_ino;
  posix::Attach(file.File, posix::PlainIo, fd, file.Buffer, writing);
}

bool IsOpenSource(const struct stat& info) {
  for (const HostFile& file : Slots) {
    if (file.InUse && !file.File.writing && file.Device == info.st_dev &&
        file.Inode == info.st_ino) {
      return true;
    }
  }
  return false;
}

}  // namespace

void HostSetArguments(int argc, char** argv) {
  // A closed standard stream would be handed to the next file opened, and
  // the console lines would then be written into the target: hold each one
  // open on /dev/null first; without /dev/null the run ends before any file
  // is touched.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF && open("/dev/null", O_RDWR) != fd) exit(0);
  }
  // A reader that goes away must not end the conversion by a signal: the
  // target is finished and closed whatever becomes of the console.
  signal(SIGPIPE, SIG_IGN);
  // Likewise a file-size limit: the write that passes it must fail with a
  // status the run reports, not end the process with a truncated target.
  signal(SIGXFSZ, SIG_IGN);
  size_t n = 0;
  auto append = [&n](const char* text, size_t length) {
    for (size_t i = 0; i < length && n < TailCapacity; ++i) {
      Tail[1 + n++] = static_cast<uint8_t>(text[i]);
    }
  };
  // With two arguments or more, each is one name, as the shell quoted it,
  // and one that holds a blank fits no DOS name: joined into the tail it
  // would read as two names, and another file than the one meant would be
  // opened, or emptied and written. In its place the tail gets a word that
  // the core refuses as a name, a drive below '@', so that the core prints
  // the message of that name and touches no file. For the second, the tail
  // holds the first up to its first comma, where the core's parse of it
  // stops in any case, and a comma. A single argument is the whole tail, as
  // DOS has it.
  constexpr char Refused[] = "0:";
  const bool badFirst = argc > 2 && strchr(argv[1], ' ') != nullptr;
  const bool badSecond = argc > 2 && !badFirst && strchr(argv[2], ' ') != nullptr;
  if (badFirst) {
    append(" ", 1);
    append(Refused, 2);
  } else if (badSecond) {
    append(" ", 1);
    append(argv[1], strcspn(argv[1], ","));
    append(",", 1);
    append(Refused, 2);
  } else {
    for (int i = 1; i < argc; ++i) {
      append(" ", 1);
      append(argv[i], strlen(argv[i]));
    }
  }
  Tail[0] = static_cast<uint8_t>(n);
}

const uint8_t* DosCommandTail() {
  return Tail;
}

uint8_t DosPrintString(const uint8_t* text) {
  size_t length = 0;
  while (text[length] != '$') ++length;
  posix::WriteAll(posix::PlainIo, STDOUT_FILENO, text, length);
  return 0;
}

void DosExit() {
  exit(0);
}

uint8_t DosSetTransferArea(uint8_t* buffer) {
  TransferArea = buffer;
  return 0;
}

uint8_t DosOpenFile(FileSpec* fcb) {
  const char* directory;
  char name[16];
  char path[PATH_MAX];
  if (!HostName(fcb, &directory, name) || !FindEntry(directory, name, path)) return DosFailure;
  const int fd = OpenPlain(path, O_RDONLY);
  if (fd < 0) return DosFailure;
  struct stat info;
  HostFile* file = FreeSlot(fcb);
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || file == nullptr) {
    close(fd);
    return DosFailure;
  }
  TakeSlot(*file, fd, info, false);
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);  // a hint for read-ahead; may fail
  return 0;
}

uint8_t DosCreateFile(FileSpec* fcb) {
  const char* directory;
  char name[16];
  char path[PATH_MAX];
  if (!HostName(fcb, &directory, name)) return DosFailure;
  if (!FindEntry(directory, name, path) && !JoinPath(directory, name, path)) return DosFailure;
  const int fd = OpenPlain(path, O_WRONLY | O_CREAT);
  if (fd < 0) return DosFailure;
  // Emptying the file only after it is known not to be the source: naming
  // the source as the target, by any name or link, must not destroy it.
  struct stat info;
  HostFile* file = FreeSlot(fcb);
  if (fstat(fd, &info) != 0 || IsOpenSource(info) || file == nullptr ||
      (S_ISREG(info.st_mode) && info.st_size != 0 && ftruncate(fd, 0) != 0)) {
    close(fd);
    return DosFailure;
  }
  TakeSlot(*file, fd, info, true);
  return 0;
}

uint8_t DosCloseFile(FileSpec* fcb) {
  HostFile* file = SlotOf(fcb);
  if (file == nullptr) return DosFailure;
  bool ok = !file->File.writing || posix::Flush(file->File);
  if (close(file->File.fd) != 0) ok = false;
  file->InUse = false;
  fcb->Fields[SlotField] = 0;
  return ok ? 0 : DosFailure;
}

uint8_t DosReadSequential(FileSpec* fcb) {
  HostFile* file = SlotOf(fcb);
  return file == nullptr ? static_cast<uint8_t>(DosFailure)
                         : posix::ReadRecord(file->File, TransferArea);
}

uint8_t DosWriteSequential(FileSpec* fcb) {
  HostFile* file = SlotOf(fcb);
  return file == nullptr ? static_cast<uint8_t>(DosFailure)
                         : posix::WriteRecord(file->File, TransferArea);
}

uint16_t LendRecords(FileSpec* fcb, const uint8_t** records) {
  HostFile* file = SlotOf(fcb);
  return file == nullptr ? 0 : posix::LendRecords(file->File, records);
}

void TakeRecords(FileSpec* fcb, uint16_t count) {
  if (HostFile* file = SlotOf(fcb)) posix::TakeRecords(file->File, count);
}

uint16_t LendRoom(FileSpec* fcb, uint8_t** room) {
  HostFile* file = SlotOf(fcb);
  return file == nullptr ? 0 : posix::LendRoom(file->File, room);
}

void CommitRoom(FileSpec* fcb, uint16_t count) {
  if (HostFile* file = SlotOf(fcb)) posix::CommitRoom(file->File, count);
}

uint8_t KernelAskedFor() {
  return posix::KernelAskedFor();
}
