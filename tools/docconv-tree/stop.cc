// The stop: the signal handlers and the flag they set.
#include "tools/docconv-tree/stop.h"

#include <signal.h>
#include <stdlib.h>

#include <initializer_list>

namespace tree {

std::atomic<int> Interrupted{0};

namespace {

void OnSignal(int signal) {
  Interrupted = signal;
}

}  // namespace

void CatchSignals() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // A file-size limit makes a write fail, which is told, rather than end
  // the run midway.
  signal(SIGXFSZ, SIG_IGN);
}

void EndBySignal() {
  signal(Interrupted, SIG_DFL);
  raise(Interrupted);
  abort();
}

}  // namespace tree
