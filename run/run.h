// Run control: the command line, the run sequence and every console message.
#ifndef DOCCONV_RUN_RUN_H
#define DOCCONV_RUN_RUN_H

#include <stdint.h>

#include "platform/platform.h"
#include "run/text.h"

extern Text80 CommandLine;
extern FileSpec InputSpec;
extern FileSpec OutputSpec;
extern bool AtLineStart;

// The entry: reads the command tail, converts, and ends the process.
void RunConversion();

uint8_t UpCase(uint8_t byte);
void PrintLine(Text80 text);
void ErrorMessage(Text80 text);
// Reads one file name from line at position InIndex (counting from 1) into
// fcb; true when the name is bad: missing, with a drive byte below '@', or
// longer than eight name or three extension characters.
bool ParseFileSpec(FileSpec& fcb, Text80 line);

#endif
