// The test hooks.
#include "tools/docconv-tree/hooks.h"

#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace tree {
namespace {

bool NoTmpfileSet = false;
std::string PausePhase, PauseRel;

}  // namespace

void SetUpHooks() {
  const char* noTmpfile = getenv("DOCCONV_TREE_TEST_NO_TMPFILE");
  NoTmpfileSet = noTmpfile != nullptr && strcmp(noTmpfile, "1") == 0;
  const char* pause = getenv("DOCCONV_TREE_TEST_PAUSE");
  const char* colon = pause != nullptr ? strchr(pause, ':') : nullptr;
  if (colon != nullptr) {
    PausePhase.assign(pause, colon);
    PauseRel = colon + 1;
  }
}

const std::string& PauseAt() {
  return PauseRel;
}

void TestPause(const char* phase, const std::string& rel) {
  if (!PauseRel.empty() && PauseRel == rel && PausePhase == phase) raise(SIGSTOP);
}

bool NoTmpfile() {
  return NoTmpfileSet;
}

}  // namespace tree
