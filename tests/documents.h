// Seeded pseudo-random documents in the source convention: text with
// word-end high bits, every control byte, every form of line end, dot lines
// of every kind, and lengths around record multiples, so that runs, line
// ends and dot lines meet record boundaries. The same seed gives the same
// document on every machine.
#ifndef DOCCONV_TESTS_DOCUMENTS_H
#define DOCCONV_TESTS_DOCUMENTS_H

#include <stdint.h>

#include <random>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

class Document {
 public:
  explicit Document(uint32_t seed) : random_(seed) {}

  Bytes Make() {
    Bytes doc;
    const size_t length = Length();
    while (doc.size() < length) Piece(doc);
    doc.resize(length);
    if (Pick(8) == 0 && length >= 4) {
      // End on a period and P at a line start.
      doc[length - 4] = 0x0D;
      doc[length - 3] = 0x0A;
      doc[length - 2] = '.';
      doc[length - 1] = Pick(2) ? 'P' : 'p';
    }
    return doc;
  }

 private:
  // Raw generator output only: the distributions of the library differ from
  // one implementation to the next.
  uint32_t Pick(uint32_t n) { return static_cast<uint32_t>(random_() % n); }

  size_t Length() {
    switch (Pick(4)) {
      case 0:
        return Pick(300);
      case 1:
        return Pick(3000);
      default: {
        const size_t records = 1 + Pick(8);
        return records * 128 + Pick(7) - 3;
      }
    }
  }

  void Word(Bytes& doc) {
    const uint32_t n = 1 + Pick(9);
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t c = static_cast<uint8_t>((Pick(2) ? 'a' : 'A') + Pick(26));
      if (i + 1 == n && Pick(3) != 0) c |= 0x80;
      doc.push_back(c);
    }
  }

  void LineEnd(Bytes& doc) {
    static const std::vector<Bytes> ends = {
        {0x0D, 0x0A}, {0x0D, 0x0A}, {0x8D, 0x0A}, {0x8D, 0x0A}, {0x0D, 0x8A},      {0x8D, 0x8A},
        {0x0D},       {0x8D},       {0x0A},       {0x8A},       {0x0D, 0x0D, 0x0A}};
    const Bytes& end = ends[Pick(static_cast<uint32_t>(ends.size()))];
    doc.insert(doc.end(), end.begin(), end.end());
    if (Pick(3) == 0) DotLine(doc);
  }

  void DotLine(Bytes& doc) {
    static const std::vector<std::string> lines = {
        ".pa",   ".PA",   ".Pa 2",  ".page",    ".cp 4",      ".C",     ".pn 12",
        ".PN",   ".pn",   ".pn ",   ".pnxy",    ".pl 66",     ".P",     ".p",
        "..",    "...",   ".",      ".x y",     ".\xd0\xc1",  ".P\xc1", ".\xae",
        ".\xc3", ".po 8", ".P\x02", ".pn\t7 8", ".pn  \xa0 9"};
    const std::string& line = lines[Pick(static_cast<uint32_t>(lines.size()))];
    doc.insert(doc.end(), line.begin(), line.end());
  }

  void Piece(Bytes& doc) {
    const uint32_t kind = Pick(100);
    if (kind < 45) {
      Word(doc);
    } else if (kind < 60) {
      doc.push_back(Pick(4) ? 0x20 : 0xA0);
    } else if (kind < 75) {
      LineEnd(doc);
    } else if (kind < 85) {
      doc.push_back(static_cast<uint8_t>(Pick(0x20) | (Pick(2) << 7)));  // a control byte
    } else if (kind < 88) {
      doc.push_back(static_cast<uint8_t>(Pick(256)));
    } else if (kind < 89) {
      doc.push_back(0x00);
    } else {
      const uint32_t n = 1 + Pick(200);  // a long run of ordinary bytes
      for (uint32_t i = 0; i < n; ++i) doc.push_back(static_cast<uint8_t>(0x21 + Pick(0x5E)));
    }
  }

  std::mt19937 random_;
};

#endif
