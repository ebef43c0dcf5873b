// Run control: the command line, the run sequence and every console message.
// Its routines that return bool return true on failure, as the converter's
// always have.
#ifndef DOCCONV_RUN_RUN_H
#define DOCCONV_RUN_RUN_H

#include <stdint.h>

#include "platform/platform.h"
#include "run/state.h"
#include "run/text.h"

extern DOCCONV_STATE Text80 CommandLine;
extern DOCCONV_STATE FileSpec InputSpec;
extern DOCCONV_STATE FileSpec OutputSpec;
extern DOCCONV_STATE bool AtLineStart;

// The entry: reads the command tail, converts, and ends the process.
void RunConversion();
// Zeroes every module-level variable of the core, as a new process has them.
void ResetState();

uint8_t UpCase(uint8_t byte);
void PrintLine(Text80 text);
void ErrorMessage(Text80 text);
// Reads one file name from line at position InIndex (counting from 1) into
// fcb; true when the name is bad: missing, with a drive byte below '@', or
// longer than eight name or three extension characters.
bool ParseFileSpec(FileSpec& fcb, Text80 line);

#endif
