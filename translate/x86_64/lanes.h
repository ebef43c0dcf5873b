// What the x86-64 kernels share that packs a vector's kept lanes: the span
// path's (translate/x86_64/kernels.cc) and docconv-tree's readable text's
// (tools/docconv-tree/text/x86_64/kernels.cc). Each routine is compiled for
// the instruction set it needs by a target attribute, and inlines into a
// kernel compiled for that set or a wider one.
#ifndef DOCCONV_TRANSLATE_X86_64_LANES_H
#define DOCCONV_TRANSLATE_X86_64_LANES_H

#include <immintrin.h>
#include <stdint.h>

namespace lanes {

struct PackTables {
  // By the mask of the lanes kept out of a group of eight: their positions
  // in order as shuffle indices, for the first group of 16 lanes (0-7) and
  // for the second (8-15); and how many they are.
  uint64_t FirstGroup[256];
  uint64_t SecondGroup[256];
  uint8_t Kept[256];
};

constexpr PackTables MakePackTables() {
  PackTables t{};
  for (int mask = 0; mask < 256; ++mask) {
    int kept = 0;
    for (int lane = 0; lane < 8; ++lane) {
      if ((mask >> lane & 1) != 0) {
        t.FirstGroup[mask] |= static_cast<uint64_t>(lane) << (8 * kept);
        t.SecondGroup[mask] |= static_cast<uint64_t>(lane + 8) << (8 * kept);
        ++kept;
      }
    }
    t.Kept[mask] = static_cast<uint8_t>(kept);
  }
  return t;
}

inline constexpr PackTables Packs = MakePackTables();

// The shuffle that moves the lanes kept (bits of keep) of 16 to its front,
// eight at a time: the lanes of the first eight, then those of the second.
__attribute__((always_inline)) inline __m128i PackOrder(uint32_t keep) {
  return _mm_set_epi64x(static_cast<long long>(Packs.SecondGroup[keep >> 8 & 0xFF]),
                        static_cast<long long>(Packs.FirstGroup[keep & 0xFF]));
}

// Stores the kept lanes of a 16-lane shuffle by PackOrder at out, each
// group of eight in one 8-byte store (so up to 8 bytes past the last lane
// kept are overwritten); returns the end of those kept.
__attribute__((always_inline)) inline uint8_t* StorePacked(__m128i packed, uint32_t keep,
                                                           uint8_t* out) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
  out += Packs.Kept[keep & 0xFF];
  _mm_storeh_pi(reinterpret_cast<__m64*>(out), _mm_castsi128_ps(packed));
  return out + Packs.Kept[keep >> 8 & 0xFF];
}

// The lanes of 16 whose bits are set in keep, packed at out in order.
__attribute__((target("sse4.1"))) inline uint8_t* Pack16(__m128i lanes, uint32_t keep,
                                                         uint8_t* out) {
  return StorePacked(_mm_shuffle_epi8(lanes, PackOrder(keep)), keep, out);
}

// The lanes of 32 whose bits are set in keep, packed at out in order.
__attribute__((target("avx2"))) inline uint8_t* Pack32(__m256i lanes, uint32_t keep, uint8_t* out) {
  const __m256i order = _mm256_set_m128i(PackOrder(keep >> 16), PackOrder(keep));
  const __m256i packed = _mm256_shuffle_epi8(lanes, order);
  out = StorePacked(_mm256_castsi256_si128(packed), keep, out);
  return StorePacked(_mm256_extracti128_si256(packed, 1), keep >> 16, out);
}

}  // namespace lanes

#endif
