// A stop by SIGINT, SIGTERM or SIGHUP: the handler only sets a flag, which
// every thread reads, and wakes every thread that may wait on a stream; so
// every wait ends, and the run ends by that signal.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_STOP_H
#define DOCCONV_TOOLS_DOCCONV_TREE_STOP_H

#include <signal.h>

#include <atomic>

namespace tree {

// The signal that stopped the run, or 0.
extern std::atomic<int> Interrupted;

// Installs the handlers, without SA_RESTART, so that a stop ends every wait
// (a stream whose other end stalls, a FIFO waiting for its other end, a
// write to a full pipe), which then sees the flag; and ignores SIGPIPE and
// SIGXFSZ, which a write reports. From a stop on, the calling (main) thread
// and every thread woken at a stop get a wake-up signal every few
// milliseconds, until the process ends: a call that was about to wait when
// the stop came is cut short too. A system call cut short fails with EINTR
// or does part of its work; either means: look at the flag.
void CatchSignals();
// Ends the process as the signal that stopped the run would have ended it,
// so callers see why.
[[noreturn]] void EndBySignal();

// The mask a thread that leaves stops to the main thread starts with:
// every signal blocked but the wake-up. Sets old to the caller's mask.
void BlockAllButWakeUp(sigset_t* old);
// The calling thread is woken at a stop (each worker, and the thread that
// tells the documents done): idempotent; its thread id, or 0 where it was
// already woken, or no room is left.
int WakeAtStop();
// The thread of that id, gone or going, is woken no more.
void StopWaking(int thread);

}  // namespace tree

#endif
