// The whole run of docconv-tree, from the command line to the exit status.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_PROGRAM_H
#define DOCCONV_TOOLS_DOCCONV_TREE_PROGRAM_H

namespace tree {

int Main(int argc, char** argv);

}  // namespace tree

#endif
