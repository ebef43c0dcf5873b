// Dates: each target keeps its document's access and modification times,
// as `rsync -t` and `dos2unix -k` keep them, and each target folder its
// source folder's; times are compared at the precision a file system
// keeps, and a target with its document's time is up to date.
// Its functions that return bool answer a question: true where it is so.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_DATES_H
#define DOCCONV_TOOLS_DOCCONV_TREE_DATES_H

#include <stdint.h>
#include <time.h>

#include "tools/docconv-tree/types.h"

namespace tree {

// The unit of the times a file system keeps, in nanoseconds, learnt by
// setting the times of a file of it open as fd (which it changes); 0 when
// unknown.
int64_t ProbeTimeUnit(int fd);
// The same, learnt without leaving a trace (from an unnamed file in the
// folder, where the file system makes them); 0 when unknown.
int64_t ProbeTimeUnitQuietly(int folderFd);
// True when t is s as kept at that unit; with unit 0, as kept at any unit
// some file system keeps (from 1 ns to FAT's 2 s).
bool SameTime(const struct timespec& s, const struct timespec& t, int64_t unit);
// What becomes of the target of document e in the target folder open as
// folderFd, its times compared as kept at unit: it is up to date when it
// is a regular file that could be a conversion (of whole records, where
// records says the conversion writes them), of the document's modification
// time; it is newer, changed since its conversion and so left
// alone, when it is a regular file of a later time; otherwise it is
// converted over.
enum class Standing { Convert, UpToDate, Newer };
// What a target must be, besides its time, to be up to date, by what is
// made of its document: a conversion of whole records, a text or a page,
// or a copy of its document's size.
Standing TargetStanding(int folderFd, const Entry& e, int64_t unit, Making making);
// Gives e the outcome of a target up to date or newer; leaves it pending
// for one to convert.
void Settle(Entry& e, Standing standing);
// Gives an open file or folder the access and modification times: 0, or
// an errno.
int KeepTimes(int fd, const struct timespec& atime, const struct timespec& mtime);
// The modification time alone, the access time left as it is: 0, or an
// errno.
int KeepModificationTime(int fd, const struct timespec& mtime);
// True when the folder open as fd is the root of a file system (its parent
// open as parentFd, or -1 to look through ".."): such a folder belongs to
// its file system and keeps its own times.
bool IsFileSystemRoot(int fd, int parentFd);

}  // namespace tree

#endif
