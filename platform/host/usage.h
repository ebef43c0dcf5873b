// The host program's own answers to --help, -h and --version.
#ifndef DOCCONV_PLATFORM_HOST_USAGE_H
#define DOCCONV_PLATFORM_HOST_USAGE_H

// When the whole command line is one of the words --help, -h or --version,
// prints the answer to standard output and returns true, with the exit
// status in *status: 0, or 1 when standard output did not take the text.
// Any other command line is left to the converter, word for word.
bool AnswerHostOption(int argc, char** argv, int* status);

#endif
