// Record files: the source and the target as sequences of 128-byte records.
// Reading and writing a byte are inline index bumps; only a record boundary
// calls out to the platform.
// Its routines that return bool return true on failure (or, NextChar, when the
// caller must stop), as the converter's always have.
#ifndef DOCCONV_RECORDS_RECORDS_H
#define DOCCONV_RECORDS_RECORDS_H

#include <stdint.h>

#include "records/format.h"
#include "run/state.h"

typedef uint8_t RecordBuffer[RecordSize];

extern DOCCONV_STATE RecordBuffer InputBuffer;
extern DOCCONV_STATE RecordBuffer OutputBuffer;
extern DOCCONV_STATE int16_t InIndex;
extern DOCCONV_STATE int16_t OutIndex;
extern DOCCONV_STATE uint16_t DosStatus;
extern DOCCONV_STATE bool EndOfInput;
extern DOCCONV_STATE bool IoError;
extern DOCCONV_STATE bool LastRecordPartial;
// The source byte the cursor moved past last, 0 before the first: what
// stands before a soft space.
extern DOCCONV_STATE uint8_t PreviousByte;

bool OpenFiles();
bool CloseFiles();
bool RefillInput();
bool FlushOutput();

// Steps to the next source byte; true when the caller must stop consuming.
inline bool NextChar() {
  PreviousByte = InputBuffer[InIndex];
  if (++InIndex > RecordSize - 1 && RefillInput()) IoError = true;
  return IoError || EndOfInput;
}

// Commits the byte just stored at OutputBuffer[OutIndex]. Once a record
// write has failed OutIndex rests at RecordSize, so every later call retries
// the write and the index cannot run away.
inline void PutChar() {
  if (OutIndex < RecordSize) ++OutIndex;
  if (OutIndex > RecordSize - 1 && FlushOutput()) IoError = true;
}

// Emitting: store at OutIndex, then PutChar. While a failed record is pending
// the byte is dropped, never stored past the buffer.
inline void EmitByte(uint8_t byte) {
  if (OutIndex < RecordSize) OutputBuffer[OutIndex] = byte;
  PutChar();
}

#endif
