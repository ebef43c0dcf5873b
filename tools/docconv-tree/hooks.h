// The test hooks of a run, read from the environment once, when the run
// begins:
// DOCCONV_TREE_TEST_PAUSE=PHASE:REL stops the process (SIGSTOP) when the
// walk reaches REL (walk), before the document REL is opened (open), once
// its first bytes are read and the rest is not (read), once its
// temporary holds a name just before it gets its own (name), or once it
// has its own and the record does not know it yet (named);
// DOCCONV_TREE_TEST_NO_TMPFILE=1 makes every temporary a named one.
// Its functions that return bool answer a question: true where it is so.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_HOOKS_H
#define DOCCONV_TOOLS_DOCCONV_TREE_HOOKS_H

#include <string>

namespace tree {

struct Hooks {
  static Hooks FromEnvironment();
  // True when a pause is asked for at all, so that callers need not make a
  // path for nothing.
  bool Pausing() const { return !pauseRel.empty(); }
  void Pause(const char* phase, const std::string& rel) const;

  bool noTmpfile = false;
  std::string pausePhase, pauseRel;
};

}  // namespace tree

#endif
