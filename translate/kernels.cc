// The kernels of a platform with no vector kernels of its own: the portable
// one only. An architecture's folder may hold a file of this name that
// takes its place in the build (translate/x86_64/kernels.cc).
#include "platform/spans.h"
#include "translate/kernel.h"
#include "translate/span.h"

uint8_t ChooseKernel(uint8_t) {
  return ScalarKernel;
}

SpanKernel KernelFor(uint8_t) {
  return ScalarSpanKernel;
}
