// The test hooks, read from the environment once:
// DOCCONV_TREE_TEST_PAUSE=PHASE:REL stops the process (SIGSTOP) when the
// walk reaches REL (walk), before the document REL is opened (open), once
// its first bytes are read and the rest is not (read), or once its
// temporary holds a name just before it gets its own (name);
// DOCCONV_TREE_TEST_NO_TMPFILE=1 makes every temporary a named one.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_HOOKS_H
#define DOCCONV_TOOLS_DOCCONV_TREE_HOOKS_H

#include <string>

namespace tree {

void SetUpHooks();
// The REL of the pause hook, empty when there is none, so that callers
// need not make a path for nothing.
const std::string& PauseAt();
void TestPause(const char* phase, const std::string& rel);
bool NoTmpfile();

}  // namespace tree

#endif
