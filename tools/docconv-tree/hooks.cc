// The test hooks.
#include "tools/docconv-tree/hooks.h"

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "tools/docconv-tree/stop.h"

namespace tree {

Hooks Hooks::FromEnvironment() {
  Hooks hooks;
  const char* noTmpfile = getenv("DOCCONV_TREE_TEST_NO_TMPFILE");
  hooks.noTmpfile = noTmpfile != nullptr && strcmp(noTmpfile, "1") == 0;
  const char* pause = getenv("DOCCONV_TREE_TEST_PAUSE");
  const char* colon = pause != nullptr ? strchr(pause, ':') : nullptr;
  if (colon != nullptr) {
    hooks.pausePhase.assign(pause, colon);
    hooks.pauseRel = colon + 1;
  }
  return hooks;
}

void Hooks::Pause(const char* phase, const std::string& rel) const {
  if (pauseRel.empty() || pauseRel != rel || pausePhase != phase) return;
  raise(SIGSTOP);
  // A stop signal sent while the run was stopped is taken by another thread
  // once it goes on, which may be after this one has gone past the next
  // check of the flag: it is waited for here, so that a test sees the stop
  // take effect where it paused the run.
  sigset_t pending;
  if (sigpending(&pending) != 0) return;
  if (sigismember(&pending, SIGINT) || sigismember(&pending, SIGTERM) ||
      sigismember(&pending, SIGHUP)) {
    for (int waited = 0; waited < 5000 && Interrupted.load() == 0; ++waited) usleep(1000);
  }
}

}  // namespace tree
