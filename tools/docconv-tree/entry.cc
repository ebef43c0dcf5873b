// docconv-tree's entry: the run is tree::Main (main.cc), which the tests
// call too.
#include "tools/docconv-tree/main.h"

int main(int argc, char** argv) {
  return tree::Main(argc, argv);
}
