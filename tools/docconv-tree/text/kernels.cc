// The block kernels of docconv-tree's readable text on a processor with
// none of its own: the portable one only. An architecture's folder may
// hold a file of this name that takes its place in the build
// (x86_64/kernels.cc).
#include "tools/docconv-tree/text/rules.h"

namespace tree {
namespace text {

BlockKernel KernelOf(uint8_t kernel) {
  return kernel == TextPortableBlocks ? PortableBlocks : nullptr;
}

}  // namespace text

bool HasTextKernel(uint8_t kernel) {
  return kernel == TextByBytes || kernel == TextPortableBlocks;
}

}  // namespace tree
