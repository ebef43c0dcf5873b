// Host-only entry points of the POSIX platform.
#ifndef DOCCONV_PLATFORM_HOST_HOST_H
#define DOCCONV_PLATFORM_HOST_HOST_H

// Builds the command tail DOS would hand over for these arguments: a blank,
// then the arguments joined by single blanks. With two or more, one of the
// first two that holds a blank is refused as a name.
void HostSetArguments(int argc, char** argv);

#endif
