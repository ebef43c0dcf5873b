// docconv-tree's content kinds (kinds.h).
//
// A signature must not take a real document for a program, so each is
// made of bytes no text starts with (a control byte, DEL, a byte above
// 0x80 where a letter would be), or is long enough to be no word. The two-
// letter ones are checked further: "MZ" (and "ZM") only with a header
// whose count of bytes in the last page is below 512, which no two text
// bytes give; "BM" only with its four reserved bytes zero.
#include "tools/docconv-tree/kinds.h"

#include <string.h>

#include "tools/docconv-tree/text/readable.h"
#include "translate/table.h"

namespace tree {

namespace {

struct Signature {
  size_t at;
  const char* bytes;
  size_t length;
};

#define SIGNATURE(at, text) \
  { (at), (text), sizeof(text) - 1 }

const Signature Signatures[] = {
    SIGNATURE(0, "\x7F\x45LF"),               // ELF programs and objects
    SIGNATURE(0, "\x89PNG\x0D\x0A\x1A\x0A"),  // PNG
    SIGNATURE(0, "GIF87a"),                   // GIF
    SIGNATURE(0, "GIF89a"),
    SIGNATURE(0, "\xFF\xD8\xFF"),          // JPEG
    SIGNATURE(0, "PK\x03\x04"),            // ZIP, and JAR, ODF, OOXML
    SIGNATURE(0, "PK\x05\x06"),            // an empty ZIP
    SIGNATURE(0, "PK\x07\x08"),            // a spanned ZIP
    SIGNATURE(0, "\x1F\x8B\x08"),          // gzip
    SIGNATURE(0, "\xFD\x37zXZ\x00"),       // xz
    SIGNATURE(0, "7z\xBC\xAF\x27\x1C"),    // 7z
    SIGNATURE(0, "Rar!\x1A\x07\x00"),      // RAR 4
    SIGNATURE(0, "Rar!\x1A\x07\x01\x00"),  // RAR 5
    SIGNATURE(0, "\x28\xB5\x2F\xFD"),      // zstd
    SIGNATURE(0, "LZIP\x01"),              // lzip
    SIGNATURE(0, "\x5D\x00\x00"),          // lzma
    SIGNATURE(0, "!<arch>\x0A"),           // ar: static libraries, .deb
    SIGNATURE(257, "ustar"),               // tar
    SIGNATURE(0, "\xCA\xFE\xBA\xBE"),      // Java class, universal Mach-O
    SIGNATURE(0, "\xFE\xED\xFA\xCE"),      // Mach-O
    SIGNATURE(0, "\xFE\xED\xFA\xCF"),
    SIGNATURE(0, "\xCE\xFA\xED\xFE"),
    SIGNATURE(0, "\xCF\xFA\xED\xFE"),
    SIGNATURE(0, "\x00\x61sm"),                        // WebAssembly
    SIGNATURE(0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"),  // OLE2: old Office files, MSI
    SIGNATURE(0, "SQLite format 3\x00"),               // SQLite
    SIGNATURE(0, "II*\x00"),                           // TIFF
    SIGNATURE(0, "MM\x00*"),
    SIGNATURE(0, "OggS\x00"),  // Ogg
    SIGNATURE(0, "fLaC\x00"),  // FLAC and its first block
    SIGNATURE(0, "fLaC\x80"),
    SIGNATURE(0, "ID3\x02\x00"),  // MP3 with an ID3 tag
    SIGNATURE(0, "ID3\x03\x00"),
    SIGNATURE(0, "ID3\x04\x00"),
    SIGNATURE(32769, "CD001"),  // ISO 9660 images
};

#undef SIGNATURE

bool Holds(const uint8_t* head, size_t length, size_t at, const char* bytes, size_t count) {
  return length >= at + count && memcmp(head + at, bytes, count) == 0;
}

bool HasSignature(const uint8_t* head, size_t length) {
  for (const Signature& s : Signatures) {
    if (Holds(head, length, s.at, s.bytes, s.length)) return true;
  }
  // MS-DOS and Windows programs: bytes 2 and 3 count the bytes of the last
  // 512-byte page, bytes 4 and 5 the pages, of a header of 28 bytes at least.
  if ((Holds(head, length, 0, "MZ", 2) || Holds(head, length, 0, "ZM", 2)) && length >= 28 &&
      head[3] < 2 && (head[4] | head[5]) != 0) {
    return true;
  }
  // BMP: the size of the file, then four reserved bytes that are zero.
  if (Holds(head, length, 0, "BM", 2) && length >= 14 &&
      (head[6] | head[7] | head[8] | head[9]) == 0) {
    return true;
  }
  // bzip2: "BZh", the block size, and the magic number of a first block or
  // of the end of an empty stream.
  if (Holds(head, length, 0, "BZh", 3) && length >= 10 && head[3] >= '1' && head[3] <= '9' &&
      (memcmp(head + 4, "\x31\x41\x59\x26\x53\x59", 6) == 0 ||
       memcmp(head + 4, "\x17\x72\x45\x38\x50\x90", 6) == 0)) {
    return true;
  }
  // compress (.Z): its flags give 9 to 16 bits a code.
  if (Holds(head, length, 0, "\x1F\x9D", 2) && length >= 3 && (head[2] & 0x60) == 0 &&
      (head[2] & 0x1F) >= 9 && (head[2] & 0x1F) <= 16) {
    return true;
  }
  // PDF: "%PDF-" and its version.
  if (Holds(head, length, 0, "%PDF-", 5) && length >= 6 && head[5] >= '0' && head[5] <= '9') {
    return true;
  }
  // RIFF: WAVE, AVI and WebP.
  if (Holds(head, length, 0, "RIFF", 4) &&
      (Holds(head, length, 8, "WAVE", 4) || Holds(head, length, 8, "AVI ", 4) ||
       Holds(head, length, 8, "WEBP", 4))) {
    return true;
  }
  return false;
}

// What a conversion writes: no byte with bit 7, every 0x14 followed by CR LF
// (the mark of a hard line end; the source's own 0x14 is written 0x18), at
// least one of them, and whole 128-byte records where the whole file is
// seen. A conversion's last record is filled out with the bytes of the
// record before at the same places, so a 0x14 copied from that record's
// end may end the file short of its CR LF: the last two bytes need only
// begin one, as the end of a head does.
bool IsConverted(const uint8_t* head, size_t length, bool whole) {
  if (whole && length % RecordSize != 0) return false;
  bool marker = false;
  for (size_t i = 0; i < length; ++i) {
    if (head[i] >= 0x80) return false;
    if (head[i] != HardLineMarker) continue;
    const size_t left = length - i - 1;
    if ((left >= 1 && head[i + 1] != 0x0D) || (left >= 2 && head[i + 2] != 0x0A)) return false;
    marker = marker || left >= 2;
  }
  return marker;
}

// The length of the UTF-8 sequence a byte begins, with the range its second
// byte must lie in (the later ones lie in 0x80..0xBF): no overlong forms, no
// surrogates, nothing above U+10FFFF. 0 for a byte that begins none.
struct Lead {
  uint8_t length, low, high;
};

Lead LeadOf(uint8_t byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};
  if (byte == 0xED) return {3, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// Valid UTF-8 with at least one multi-byte sequence, that does not read as
// a document. A head that is not the whole file may end inside a sequence:
// what it holds of it must be right.
//
// A document in capitals can be valid UTF-8: a word's last letter with bit
// 7 (0xC1..0xDA, or 0xE1.. for a small one) followed by soft spaces (0xA0)
// or a soft line end (0x8D 0x0A) makes a sequence. Of the corpus's 17
// documents none is valid UTF-8, but they hold 497 such sequences, and
// every one of their continuation bytes is 0xA0. So UTF-8 is taken for a
// document, not text, where it has a hard line end (CR LF) and every
// continuation byte is a soft space or a soft carriage return; any other
// (e9 of "Caf\xC3\xA9", 0x82 0xAC of the euro sign) is a character that no
// document holds.
bool IsUtf8Text(const uint8_t* head, size_t length, bool whole) {
  bool multiByte = false;
  bool onlySoft = true;  // every continuation byte 0xA0 or 0x8D
  bool hardLineEnd = false;
  size_t i = 0;
  while (i < length) {
    if (head[i] < 0x80) {
      hardLineEnd = hardLineEnd || (head[i] == 0x0D && i + 1 < length && head[i + 1] == 0x0A);
      ++i;
      continue;
    }
    const Lead lead = LeadOf(head[i]);
    if (lead.length == 0) return false;
    const size_t have = length - i < lead.length ? length - i : lead.length;
    for (size_t k = 1; k < have; ++k) {
      const uint8_t low = k == 1 ? lead.low : 0x80;
      const uint8_t high = k == 1 ? lead.high : 0xBF;
      if (head[i + k] < low || head[i + k] > high) return false;
      onlySoft = onlySoft && (head[i + k] == 0xA0 || head[i + k] == 0x8D);
    }
    if (have < lead.length) {
      if (whole || !multiByte) return false;
      break;
    }
    multiByte = true;
    i += lead.length;
  }
  return multiByte && !(hardLineEnd && onlySoft);
}

// ASCII whose lines end in LF alone.
bool IsLfText(const uint8_t* head, size_t length) {
  bool lineFeed = false;
  for (size_t i = 0; i < length; ++i) {
    if (head[i] >= 0x80 || head[i] == 0x0D) return false;
    if (head[i] == 0x0A) lineFeed = true;
  }
  return lineFeed;
}

struct ForeignTable {
  bool Of[256];
};

constexpr ForeignTable MakeForeign() {
  ForeignTable t{};
  for (int b = 0; b < 256; ++b) {
    const int key = (b > 0x80 && b != 0x8D && b != 0xA0) ? b - 0x80 : b;
    const uint8_t kind = Table.Kind[b];
    const bool kept = key == 0x09 || key == 0x0A || key == 0x0C || key == 0x0D || key == 0x1A;
    const bool code = kind == Mapped || (kind == Dropped && key == 0x1E);
    t.Of[b] = b == 0x00 || key == 0x7F || (key < 0x20 && !kept && !code);
  }
  return t;
}

constexpr ForeignTable Foreign = MakeForeign();

// Sixteen bytes side by side, in vector registers where the processor has
// them; the compiler splits them where it has none.
using Lanes = uint8_t __attribute__((vector_size(16)));

constexpr bool LittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// 0xFF in each lane of 16 bytes that may be foreign: whose low seven bits
// are 0x7F or below 0x20, other than the tab and the line ends.
Lanes MayBeForeign(const uint8_t* bytes) {
  Lanes v;
  memcpy(&v, bytes, sizeof v);
  const Lanes low = v & 0x7F;
  return reinterpret_cast<Lanes>((low < 0x20) & (low != 0x09) & (low != 0x0A) & (low != 0x0D)) |
         reinterpret_cast<Lanes>(low == 0x7F);
}

// Counts of the bytes of a head that tell a plain DOS text from a document.
struct DosCounts {
  size_t high = 0;      // above 0x7F
  size_t other = 0;     // of those, none that a document's bytes explain
  size_t controls = 0;  // control bytes no text holds
};

// 0xFF in each lane of 16 bytes that is an ASCII letter.
Lanes AsciiLetters(const Lanes& v) {
  return reinterpret_cast<Lanes>(static_cast<Lanes>((v | 0x20) - 'a') < 26);
}

// Bytes above 0x7F enough to tell a DOS text from a document.
constexpr size_t EnoughHigh = 1024;

// Counts of the same, a lane each, 255 stretches at most.
struct DosLanes {
  Lanes high{}, other{}, controls{};
};

// Counts one stretch of lanes, each with the byte after it (a true lane is
// 0xFF, so subtracting it counts one).
inline void CountDos(const Lanes& v, const Lanes& next, DosLanes& c) {
  const Lanes high = reinterpret_cast<Lanes>(v >= 0x80);
  const Lanes document =
      reinterpret_cast<Lanes>(v == 0xA0) |
      (reinterpret_cast<Lanes>(v == 0x8D) & reinterpret_cast<Lanes>((next & 0x7F) == 0x0A)) |
      (reinterpret_cast<Lanes>(v >= 0xA1) & ~AsciiLetters(next));
  c.high -= high;
  c.other -= high & ~document;
  c.controls -= reinterpret_cast<Lanes>((v < 0x20) & (v != 0x09) & (v != 0x0A) & (v != 0x0C) &
                                        (v != 0x0D) & (v != 0x1A)) |
                reinterpret_cast<Lanes>(v == 0x7F);
}

void AddDos(const DosLanes& lanes, DosCounts& c) {
  for (int k = 0; k < 16; ++k) {
    c.high += lanes.high[k];
    c.other += lanes.other[k];
    c.controls += lanes.controls[k];
  }
}

// A plain DOS text, in code page 437 or another of the DOS code pages: no
// word ends with bit 7. In a document, a byte above 0x7F is a soft space
// (0xA0), the soft carriage return of a soft line end (0x8D before a line
// feed), or the last letter, digit or sign of a word, with bit 7 (0xA1 and
// above, before a byte that is no ASCII letter). In a DOS text most are
// letters that no such reading explains: 0x80..0x9F (code page 437's and
// 850's u and a with diaeresis, e acute, a and e grave, ...) or a letter
// inside a word (0xA4 n with tilde in "ni\xA4o"). Measured: of the bytes
// above 0x7F in the first 64 KiB of the corpus's documents, at most 1.1%
// are such (38 of 3,322 in doc12.bin); in letters of a few lines in
// German, French, Spanish, Portuguese, Italian and Danish, in code pages
// 437, 850 and 865, 77% to 100%. (That they stand between two ASCII
// letters tells less: 0% in the Italian letter, whose accents end words,
// and 0.26% at most in a document.) More than a quarter makes a DOS text,
// 22 times what any corpus document reaches, if it holds no more than one
// control byte in 20 (as the bytes are, bit 7 kept), which noise does. The
// bytes are counted in stretches of 4,080 up to the first that brings the
// bytes above 0x7F to 1,024 (a document's first 8 KiB or so): there the
// corpus's documents have at most 1.4% (20 of 1,441 in doc12.bin).
bool IsDosText(const uint8_t* head, size_t length) {
  DosCounts c;
  DosLanes lanes;
  size_t i = 0;
  for (int stretches = 0; i + 17 <= length; i += 16) {
    Lanes v, next;
    memcpy(&v, head + i, sizeof v);
    memcpy(&next, head + i + 1, sizeof next);
    CountDos(v, next, lanes);
    if (++stretches == 255) {
      AddDos(lanes, c);
      lanes = DosLanes{};
      stretches = 0;
      // Enough to tell: 4,080 bytes more once 1,024 above 0x7F were seen.
      if (c.high >= EnoughHigh) return c.other * 4 > c.high && c.controls * 20 <= i + 16;
    }
  }
  // The rest, in lanes of their own; the last byte has none after it.
  Lanes v{}, next{};
  memcpy(&v, head + i, length - i);
  if (length - i > 1) memcpy(&next, head + i + 1, length - i - 1);
  for (size_t k = length - i; k < 16; ++k) v[k] = 'a';  // counts for nothing
  CountDos(v, next, lanes);
  AddDos(lanes, c);
  return c.high > 0 && c.other * 4 > c.high && c.controls * 20 <= length;
}

}  // namespace

// A document's head holds few bytes that may be foreign: sixty-four bytes at
// a time are tested for any, and only those found ask the table.
size_t ForeignBytes(const uint8_t* bytes, size_t length) {
  constexpr uint64_t Ones = 0x0101010101010101;
  size_t count = 0;
  size_t i = 0;
  for (; i + 64 <= length; i += 64) {
    const Lanes any = MayBeForeign(bytes + i) | MayBeForeign(bytes + i + 16) |
                      MayBeForeign(bytes + i + 32) | MayBeForeign(bytes + i + 48);
    uint64_t words[2];
    memcpy(words, &any, sizeof words);
    if ((words[0] | words[1]) == 0) continue;
    for (size_t at = i; at < i + 64; at += 16) {
      const Lanes maybe = MayBeForeign(bytes + at);
      memcpy(words, &maybe, sizeof words);
      for (size_t w = 0; w < 2; ++w) {
        // One bit a byte that may be foreign, the lowest for the first byte
        // where the processor is little-endian.
        for (uint64_t m = words[w] & Ones; m != 0; m &= m - 1) {
          const size_t k = static_cast<size_t>(__builtin_ctzll(m)) / 8;
          count += Foreign.Of[bytes[at + 8 * w + (LittleEndian ? k : 7 - k)]] ? 1 : 0;
        }
      }
    }
  }
  for (; i < length; ++i) count += Foreign.Of[bytes[i]] ? 1 : 0;
  return count;
}

ContentKind KindOf(const uint8_t* head, size_t length, bool whole) {
  if (length == 0) return ContentKind::Document;
  if (HasSignature(head, length)) return ContentKind::Binary;
  if (IsConverted(head, length, whole)) return ContentKind::Converted;
  if (IsUtf8Text(head, length, whole) || IsLfText(head, length)) return ContentKind::Text;
  if (IsDosText(head, length)) return ContentKind::DosText;
  const size_t counted = whole ? TextLength(head, length) : length;
  if (ForeignBytes(head, counted) * 20 > counted) return ContentKind::Binary;
  return ContentKind::Document;
}

const char* KindName(ContentKind kind) {
  switch (kind) {
    case ContentKind::Document:
      return "document";
    case ContentKind::Binary:
      return "binary";
    case ContentKind::Text:
      return "text";
    case ContentKind::Converted:
      return "converted";
    case ContentKind::DosText:
      return "dos-text";
  }
  return "document";
}

bool KindNamed(const std::string& name, ContentKind* kind) {
  for (const ContentKind k : {ContentKind::Document, ContentKind::Binary, ContentKind::Text,
                              ContentKind::Converted, ContentKind::DosText}) {
    if (name == KindName(k)) {
      *kind = k;
      return true;
    }
  }
  return false;
}

}  // namespace tree
