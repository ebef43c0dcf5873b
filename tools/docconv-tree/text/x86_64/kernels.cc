// The block kernels of docconv-tree's readable text on an x86-64 host: an
// AVX2 kernel (two 32-byte halves a block) beside the portable one, used
// when the processor has it. Compiled for AVX2 by a target attribute, so
// the rest of the tool needs none; it packs the lanes it keeps as the span
// path's kernels do (translate/x86_64/lanes.h). Takes the place of
// kernels.cc in x86-64 builds.
#include <immintrin.h>

#include "tools/docconv-tree/text/blocks.h"
#include "tools/docconv-tree/text/rules.h"
#include "translate/x86_64/lanes.h"

namespace tree {
namespace text {

namespace {

#define AVX2 __attribute__((target("avx2")))

AVX2 inline uint64_t Mask64(__m256i first, __m256i second) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(first)) |
         static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(second))) << 32;
}

struct Avx2Half {
  __m256i lanes, high, letters, spaces, returns, lineFeeds, hyphens, periods, fills;
};

AVX2 inline Avx2Half Classify(const uint8_t* at) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i low = _mm256_and_si256(v, _mm256_set1_epi8(0x7F));
  Avx2Half h;
  h.high = v;
  // Letters: 0x21 <= low < 0x7F, as signed bytes (low is at most 0x7F).
  h.letters = _mm256_andnot_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(0x21), low),
                                  _mm256_cmpgt_epi8(_mm256_set1_epi8(0x7F), low));
  h.spaces = _mm256_cmpeq_epi8(low, _mm256_set1_epi8(0x20));
  h.returns = _mm256_cmpeq_epi8(low, _mm256_set1_epi8(0x0D));
  h.lineFeeds = _mm256_cmpeq_epi8(low, _mm256_set1_epi8(0x0A));
  h.hyphens = _mm256_cmpeq_epi8(low, _mm256_set1_epi8(0x2D));
  h.periods = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x2E));
  h.fills = _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_setzero_si256()),
                            _mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x1A)));
  // A taken soft carriage return writes a blank, a carriage return LF.
  const __m256i returnLane = _mm256_blendv_epi8(_mm256_set1_epi8(0x0A), _mm256_set1_epi8(0x20), v);
  h.lanes = _mm256_blendv_epi8(low, returnLane, h.returns);
  return h;
}

AVX2 const uint8_t* Avx2Blocks(TextState& s, const uint8_t* p, const uint8_t* end, uint8_t*& o,
                               const uint8_t*& byBytes) {
  uint8_t* out = o;  // in a local: stores through it could change o
  bool took = false;
  BlockLines lines = LinesOf(s, p);
  byBytes = end;
  while (end - p >= BlockBytes) {
    const Avx2Half a = Classify(p);
    const Avx2Half b = Classify(p + 32);
    BlockMasks m;
    m.high = Mask64(a.high, b.high);
    m.letters = Mask64(a.letters, b.letters);
    m.spaces = Mask64(a.spaces, b.spaces);
    m.returns = Mask64(a.returns, b.returns);
    m.lineFeeds = Mask64(a.lineFeeds, b.lineFeeds);
    m.hyphens = Mask64(a.hyphens, b.hyphens);
    m.periods = Mask64(a.periods, b.periods);
    m.fills = Mask64(a.fills, b.fills);
    lines.at = OffsetOf(s, p);
    BlockView view;
    SeeBlock(m, lines, p, end, view);
    uint64_t keep = 0;
    int resume = 0;
    const int taken = TakeBlock(m, lines, view, keep, resume);
    if (taken == 0) {
      byBytes = p + resume;
      break;
    }
    if (!took) WriteHeld(s, out);
    took = true;
    const uint64_t all = ~static_cast<uint64_t>(0) >> (BlockBytes - taken);
    if (keep == all) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), a.lanes);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), b.lanes);
      out += taken;
    } else {
      out = lanes::Pack32(a.lanes, static_cast<uint32_t>(keep), out);
      out = lanes::Pack32(b.lanes, static_cast<uint32_t>(keep >> 32), out);
    }
    const uint8_t* block = p;
    p += taken;
    AfterBlock(lines, view.parts, taken - 1, p[-1]);
    if (resume >= 0) {
      byBytes = block + resume;
      break;
    }
    // A period that begins a line is the rules'.
    if ((p[-1] & 0x7F) == Lf && lines.dots && p < end && *p == '.') {
      byBytes = p;
      break;
    }
  }
  if (took) TookBlock(s, lines, p[-1]);
  o = out;
  return p;
}

}  // namespace

BlockKernel KernelOf(uint8_t kernel) {
  switch (kernel) {
    case TextPortableBlocks:
      return PortableBlocks;
    case TextAvx2Blocks:
      return Avx2Blocks;
  }
  return nullptr;
}

}  // namespace text

bool HasTextKernel(uint8_t kernel) {
  switch (kernel) {
    case TextByBytes:
    case TextPortableBlocks:
      return true;
    case TextAvx2Blocks: {
      static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
      }();
      return avx2;
    }
  }
  return false;
}

}  // namespace tree
