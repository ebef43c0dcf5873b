// The plain run of an access copy's body on an x86-64 host: 32 bytes at a
// time with AVX2 where the processor has it and DOCCONV_KERNEL allows it
// (scalar, sse4.1 and none take the portable run, as the readable text's
// kernels do), compiled for AVX2 by a target attribute. Takes the place of
// plain.cc in x86-64 builds.
#include "tools/docconv-tree/html/plain.h"

#include <immintrin.h>

#include "platform/posix/record_file.h"
#include "platform/spans.h"

namespace tree {
namespace {

__attribute__((target("avx2"))) size_t Avx2PlainRun(const uint8_t* p, const uint8_t* end) {
  const uint8_t* q = p;
  const __m256i below = _mm256_set1_epi8(0x20);
  for (; end - q >= 32; q += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    // Signed: below 0x20, or 0x80 and above.
    __m256i special = _mm256_cmpgt_epi8(below, v);
    special = _mm256_or_si256(special, _mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x7F)));
    special = _mm256_or_si256(special, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('&')));
    special = _mm256_or_si256(special, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('<')));
    special = _mm256_or_si256(special, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('>')));
    const uint32_t mask = static_cast<uint32_t>(_mm256_movemask_epi8(special));
    if (mask != 0) return static_cast<size_t>(q - p) + static_cast<size_t>(__builtin_ctz(mask));
  }
  return static_cast<size_t>(q - p) + PortablePlainRun(q, end);
}

bool UseAvx2() {
  const uint8_t setting = posix::KernelSetting();
  if (setting == posix::NoSpans || setting == ScalarKernel || setting == Sse41Kernel) return false;
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}

}  // namespace

size_t PlainRun(const uint8_t* p, const uint8_t* end) {
  static const bool avx2 = UseAvx2();
  return avx2 ? Avx2PlainRun(p, end) : PortablePlainRun(p, end);
}

}  // namespace tree
