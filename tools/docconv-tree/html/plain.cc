// The plain run of an access copy's body on a processor with no kernel of
// its own: the portable one. An architecture's folder may hold a file of
// this name that takes its place in the build (x86_64/plain.cc).
#include "tools/docconv-tree/html/plain.h"

namespace tree {

size_t PlainRun(const uint8_t* p, const uint8_t* end) {
  return PortablePlainRun(p, end);
}

}  // namespace tree
