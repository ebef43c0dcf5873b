// docconv-tree's entry: the run is tree::Main (program.cc), which the
// tests call too.
#include "tools/docconv-tree/program.h"

int main(int argc, char** argv) {
  return tree::Main(argc, argv);
}
