// The run of bytes that an access copy's body writes as they are, found as
// fast as the processor allows: the hottest loop of a page.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_HTML_PLAIN_H
#define DOCCONV_TOOLS_DOCCONV_TREE_HTML_PLAIN_H

#include <stddef.h>
#include <stdint.h>

namespace tree {

// Whether a byte is written as it is: a blank, a tab, or printable ASCII
// but the markup's own '&', '<' and '>'.
struct PlainBytes {
  bool Of[256];
};
constexpr PlainBytes MakePlainBytes() {
  PlainBytes t{};
  for (int b = 0x20; b < 0x7F; ++b) t.Of[b] = b != '&' && b != '<' && b != '>';
  t.Of[static_cast<int>('\t')] = true;
  return t;
}
inline constexpr PlainBytes Plain = MakePlainBytes();

// How many of the bytes from p up to end are plain, from p on. A kernel
// may stop short at a tab, which is plain: the caller takes it alone.
size_t PlainRun(const uint8_t* p, const uint8_t* end);

// Eight bytes at a time, on every processor.
inline size_t PortablePlainRun(const uint8_t* p, const uint8_t* end) {
  constexpr uint64_t Ones = 0x0101010101010101ull, High = Ones * 0x80;
  const auto zeroByte = [](uint64_t x) { return (x - Ones) & ~x & High; };
  const uint8_t* q = p;
  for (; end - q >= 8; q += 8) {
    uint64_t w = 0;
    for (int k = 0; k < 8; ++k) w |= static_cast<uint64_t>(q[k]) << (8 * k);
    // A byte of 0x80 or above, below 0x20, 0x7F, '&', '<' or '>'.
    const uint64_t special = (w & High) | ((w - Ones * 0x20) & ~w & High) |
                             zeroByte(w ^ (Ones * 0x7F)) | zeroByte(w ^ (Ones * '&')) |
                             zeroByte(w ^ (Ones * '<')) | zeroByte(w ^ (Ones * '>'));
    if (special != 0) break;
  }
  while (q < end && Plain.Of[*q]) ++q;
  return static_cast<size_t>(q - p);
}

}  // namespace tree

#endif
