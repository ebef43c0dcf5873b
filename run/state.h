// Storage of the core's module-level state. Left empty, every variable lives
// once in the process, as docconv and DOCCONV.COM need: one conversion, one
// thread. A program that converts on several threads at once builds the core
// with DOCCONV_STATE defined as thread_local, so each thread has a state of
// its own, and calls ResetState before each conversion.
#ifndef DOCCONV_RUN_STATE_H
#define DOCCONV_RUN_STATE_H

#ifndef DOCCONV_STATE
#define DOCCONV_STATE
#endif

#endif
