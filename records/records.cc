// Record files: opening, record reads and writes, and the close that writes
// the last, partly filled target record.
#include "records/records.h"

#include "platform/platform.h"
#include "run/run.h"

DOCCONV_STATE RecordBuffer InputBuffer;
DOCCONV_STATE RecordBuffer OutputBuffer;
DOCCONV_STATE int16_t InIndex;
DOCCONV_STATE int16_t OutIndex;
DOCCONV_STATE uint16_t DosStatus;
DOCCONV_STATE bool EndOfInput;
DOCCONV_STATE bool IoError;
DOCCONV_STATE bool LastRecordPartial;
DOCCONV_STATE uint8_t PreviousByte;

bool OpenFiles() {
  DosStatus = DosOpenFile(&InputSpec);
  if (DosStatus != 0) return true;  // the target is not touched
  DosStatus = DosCreateFile(&OutputSpec);
  if (DosStatus == 0) return false;
  DosStatus = DosCloseFile(&InputSpec);
  return true;
}

bool RefillInput() {
  DosStatus = DosSetTransferArea(InputBuffer);
  DosStatus = DosReadSequential(&InputSpec);
  InIndex = 0;
  switch (DosStatus) {
    case ReadFullRecord:
      return false;
    case ReadPartialRecord:
      LastRecordPartial = true;
      return false;
    case ReadEndOfFile:
      EndOfInput = true;
      return false;
    default:
      return !EndOfInput;
  }
}

bool FlushOutput() {
  DosStatus = DosSetTransferArea(OutputBuffer);
  DosStatus = DosWriteSequential(&OutputSpec);
  if (DosStatus != 0) return true;
  OutIndex = 0;
  return false;
}

// Whatever fails, the target is still closed with everything it can hold,
// and any failure makes the result true: a target that lacks its last record
// is never reported as complete.
bool CloseFiles() {
  bool failed = false;
  DosStatus = DosCloseFile(&InputSpec);
  if (DosStatus != 0) failed = true;
  if (OutIndex != 0) {
    // The rest of the last record is zero, not a stale copy of the record
    // before it. A pending failed record is retried as it stands.
    for (int16_t i = OutIndex; i < RecordSize; ++i) OutputBuffer[i] = 0;
    if (FlushOutput()) {
      IoError = true;
      failed = true;
    }
  }
  DosStatus = DosCloseFile(&OutputSpec);
  if (DosStatus != 0) failed = true;
  return failed;
}
