// A stop by SIGINT, SIGTERM or SIGHUP: the handler only sets a flag, which
// every thread reads; every wait ends, and the run ends by that signal.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_STOP_H
#define DOCCONV_TOOLS_DOCCONV_TREE_STOP_H

#include <atomic>

namespace tree {

// The signal that stopped the run, or 0.
extern std::atomic<int> Interrupted;

// Installs the handlers, without SA_RESTART, so that a stop ends every wait
// (a report's FIFO waiting for its reader, a write to a full pipe), which
// then sees the flag; and ignores SIGPIPE and SIGXFSZ, which a write reports.
void CatchSignals();
// Ends the process as the signal that stopped the run would have ended it,
// so callers see why.
[[noreturn]] void EndBySignal();

}  // namespace tree

#endif
