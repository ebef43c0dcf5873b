// docconv-tree's entry: the whole run is tree::Main (tool.cc).
#include "tools/docconv-tree/tree.h"

int main(int argc, char** argv) {
  return tree::Main(argc, argv);
}
