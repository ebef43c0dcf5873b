// docconv-tree's content kinds: a table of small files made here, one or
// more of each kind, the cut at the end of a head, the share of foreign
// bytes that makes a file binary, and every corpus document (a document)
// and its target (converted).
#include "tools/docconv-tree/kinds.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/corpus.h"
#include "tests/reference.h"
#include "tools/docconv-tree/text/readable.h"

namespace {

using tree::ContentKind;

ContentKind KindOfWhole(const std::string& bytes) {
  return tree::KindOf(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), true);
}

std::string Noise(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes;
  for (size_t i = 0; i < size; ++i) bytes += static_cast<char>(random() & 0xFF);
  return bytes;
}

// A head of a program or archive: its signature, then bytes of a document,
// so that only the signature can tell.
std::string Signed(const std::string& signature, size_t at = 0) {
  std::string head(at, 'x');
  head += signature;
  while (head.size() < 40000) head += "Dear member,\x0D\x0A";
  return head;
}

// The first bytes of a DOS program: its header counts 144 bytes in the last
// of 3 pages of 512, a header of 4 paragraphs.
const std::string MzHeader =
    std::string("MZ\x90\x00\x03\x00\x00\x00\x04\x00\x00\x00\xFF\xFF", 14) + std::string(14, '\0');

const std::string Letter =
    "Dear John,\x0D\x0A\x0D\x0AThe club meets on Friday at eight.\x0D\x0A\x0D\x0AYours,\x0D\x0A"
    "Mary\x0D\x0A\x1A";

// Bytes filled out to whole 128-byte records: with zeros, or ending in
// tail (the stale bytes a conversion's last record is filled out with).
std::string Record(const std::string& bytes, const std::string& tail = "") {
  std::string whole = bytes;
  const size_t size = (bytes.size() + tail.size() + 127) / 128 * 128;
  whole.resize(size - tail.size(), '\0');
  return whole + tail;
}

struct KindCase {
  const char* what;
  std::string bytes;
  ContentKind kind;
};

void PrintTo(const KindCase& c, std::ostream* os) {
  *os << c.what;
}

class Kinds : public testing::TestWithParam<KindCase> {};

TEST_P(Kinds, AsTheTableSays) {
  EXPECT_EQ(tree::KindName(KindOfWhole(GetParam().bytes)), tree::KindName(GetParam().kind));
}

INSTANTIATE_TEST_SUITE_P(
    Signatures, Kinds,
    testing::Values(
        KindCase{"ELF",
                 Signed("\x7F"
                        "ELF\x02\x01\x01"),
                 ContentKind::Binary},
        KindCase{"MZ", Signed(MzHeader), ContentKind::Binary},
        KindCase{"PNG", Signed("\x89PNG\x0D\x0A\x1A\x0A"), ContentKind::Binary},
        KindCase{"GIF", Signed("GIF89a"), ContentKind::Binary},
        KindCase{"JPEG", Signed("\xFF\xD8\xFF\xE0"), ContentKind::Binary},
        KindCase{"PDF", Signed("%PDF-1.4\x0A"), ContentKind::Binary},
        KindCase{"ZIP", Signed("PK\x03\x04"), ContentKind::Binary},
        KindCase{"gzip", Signed("\x1F\x8B\x08"), ContentKind::Binary},
        KindCase{"bzip2", Signed("BZh91AY&SY"), ContentKind::Binary},
        KindCase{"xz",
                 Signed(std::string("\xFD"
                                    "7zXZ\x00",
                                    6)),
                 ContentKind::Binary},
        KindCase{"7z", Signed("7z\xBC\xAF\x27\x1C"), ContentKind::Binary},
        KindCase{"RAR", Signed(std::string("Rar!\x1A\x07\x01\x00", 8)), ContentKind::Binary},
        KindCase{"zstd", Signed("\x28\xB5\x2F\xFD"), ContentKind::Binary},
        KindCase{"tar", Signed(std::string("ustar\x00", 6), 257), ContentKind::Binary},
        KindCase{"BMP", Signed(std::string("BM\x36\x10\x0E\x00\x00\x00\x00\x00", 10)),
                 ContentKind::Binary},
        KindCase{"OLE2", Signed("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"), ContentKind::Binary},
        KindCase{"a letter about the MZ-80", Signed("MZ-80 users, "), ContentKind::Document},
        KindCase{"a letter that begins BMW", Signed("BMW club, "), ContentKind::Document},
        KindCase{"a letter that begins PK", Signed("PK Electronics, "), ContentKind::Document},
        KindCase{"a letter on GIF files", Signed("GIF files "), ContentKind::Document},
        KindCase{"a letter that begins %PDF-", Signed("%PDF-files "), ContentKind::Document},
        KindCase{"a letter that begins BZh", Signed("BZh9 "), ContentKind::Document}));

std::string Utf8Note() {
  return "Notes\x0A\x0A"
         "Caf\xC3\xA9 at eight, \xE2\x82\xAC"
         "5 each.\x0A";
}

INSTANTIATE_TEST_SUITE_P(
    Others, Kinds,
    testing::Values(KindCase{"a UTF-8 note", Utf8Note(), ContentKind::Text},
                    KindCase{"a UTF-8 note with CR LF", "Caf\xC3\xA9\x0D\x0A", ContentKind::Text},
                    KindCase{"an LF-only ASCII file", "one\x0Atwo\x0A", ContentKind::Text},
                    KindCase{"invalid UTF-8 is no text", "Caf\xC3(\x0D\x0A", ContentKind::Document},
                    KindCase{"an overlong form is no text", "a\xC0\xAF\x0D\x0A",
                             ContentKind::Document},
                    KindCase{"a hard line end marker with a byte of 0x80 or above",
                             Record("Hell\xEF\x14\x0D\x0A"), ContentKind::Document},
                    KindCase{"binary noise", Noise(4096, 7), ContentKind::Binary},
                    KindCase{"a plain ASCII letter with CR LF", Letter, ContentKind::Document},
                    KindCase{"an ASCII file without a line end", "Hello", ContentKind::Document},
                    KindCase{"an empty file", "", ContentKind::Document},
                    KindCase{"only record fill", std::string(128, '\0'), ContentKind::Document}));

// A file in the target convention is told by what a conversion writes; a
// document that holds a print code before a line end is none.
INSTANTIATE_TEST_SUITE_P(
    Converted, Kinds,
    testing::Values(KindCase{"a target made by hand",
                             Record("Hello\x14\x0D\x0AWorld\x14\x0D\x0A\x1A"),
                             ContentKind::Converted},
                    KindCase{"a soft line end is a plain CR LF",
                             Record("Hello\x0D\x0Aworld\x14\x0D\x0A\x1A"), ContentKind::Converted},
                    // The last record filled out with the record before's bytes, whose
                    // 0x14 at its end has its CR LF in the record after.
                    KindCase{"stale fill that ends in 0x14", Record("ab\x14\x0D\x0A\x1A", "\x14"),
                             ContentKind::Converted},
                    KindCase{"stale fill that ends in 0x14 0x0D",
                             Record("ab\x14\x0D\x0A\x1A", "\x14\x0D"), ContentKind::Converted},
                    KindCase{"a print code before a line end (EINSTEIN.DOC)",
                             "Einstein wrote E=mc\x14"
                             "2\x14\x0D\x0A"
                             "and that was the end of it.\x0D\x0A",
                             ContentKind::Document},
                    KindCase{"the same in a whole record",
                             Record("Einstein wrote E=mc\x14"
                                    "2\x14\x0D\x0A"
                                    "and that was the end of it.\x0D\x0A"),
                             ContentKind::Document},
                    KindCase{"a 0x14 before a lone CR",
                             Record("ab\x14\x0D"
                                    "cd\x14\x0D\x0A"),
                             ContentKind::Document},
                    KindCase{"no whole records", "Hello\x14\x0D\x0AWorld\x14\x0D\x0A\x1A\x1A",
                             ContentKind::Document},
                    KindCase{"no 0x14 at all", Record("Hello\x0D\x0A"), ContentKind::Document}));

// UTF-8 is modern text unless it reads as a document: a hard line end, and
// every multi-byte sequence a word end with bit 7 followed by soft spaces
// or a soft carriage return.
INSTANTIATE_TEST_SUITE_P(Utf8OrDocument, Kinds,
                         testing::Values(KindCase{"a document in capitals (CAPS.DOC)",
                                                  "MEETIN\xC7\xA0TONIGH\xD4\x8D\x0A"
                                                  "A\xD4\xA0"
                                                  "EIGH\xD4\xA0\x0D\x0A",
                                                  ContentKind::Document},
                                         KindCase{"small letters and two soft spaces",
                                                  "the en\xE4\xA0\xA0of it\x0D\x0A",
                                                  ContentKind::Document},
                                         KindCase{"the same without a hard line end",
                                                  "MEETIN\xC7\xA0TONIGH\xD4\x8D\x0A"
                                                  "A\xD4\xA0"
                                                  "EIGH\xD4\xA0",
                                                  ContentKind::Text},
                                         KindCase{"a character no document holds",
                                                  "MEETIN\xC7\xA0TONIGH\xD4\x8D\x0A"
                                                  "at 8 \xE2\x82\xAC\x0D\x0A",
                                                  ContentKind::Text}));

// A plain DOS text: letters above 0x7F that no word end of a document
// explains.
INSTANTIATE_TEST_SUITE_P(
    DosText, Kinds,
    testing::Values(
        KindCase{"code page 437, German",
                 "Lieber Herr M\x81ller,\x0D\x0A\x0D\x0Avielen Dank f\x81r den Brief vom 3. "
                 "M\x84rz. Die Gr\x94\xE1"
                 "e der Fl\x84"
                 "che ist sch\x94n.\x0D\x0AIhre Frau Wei\xE1\x0D\x0A",
                 ContentKind::DosText},
        KindCase{"code page 850, French",
                 "Ch\x8Are Madame,\x0D\x0Al'\x82t\x82 dernier nous sommes all\x82s \x85 "
                 "la plage pr\x8As de Gen\x8Ave.\x0D\x0A\xB7 bient\x93t, H\x82l\x8Ane\x0D\x0A",
                 ContentKind::DosText},
        KindCase{"code page 850, Italian: accents end words",
                 "Caro Niccol\x95, la citt\x85 \x8A bellissima e il caff\x8A \x8A ottimo. "
                 "Per\x95 domani partir\x95.\x0D\x0A",
                 ContentKind::DosText},
        KindCase{"LF line ends",
                 "Gr\x81\xE1"
                 "e aus M\x81nchen\x0A",
                 ContentKind::DosText},
        KindCase{"a document's word ends", Letter.substr(0, 12) + "wor\xE4 an\xE4\xA0more\x0D\x0A",
                 ContentKind::Document}));

// The share that makes a file binary: more than one byte in 20 of those no
// document holds, before the end of its text when the head is the file.
TEST(Kinds, MoreThanOneForeignByteInTwentyIsBinary) {
  const std::string text = std::string(98, 'a') + "\x0D\x0A";
  EXPECT_EQ(KindOfWhole(std::string(5, '\x01') + text.substr(5)), ContentKind::Document);
  EXPECT_EQ(KindOfWhole(std::string(6, '\x01') + text.substr(6)), ContentKind::Binary);
  // Bytes that documents hold count for nothing: the codes, with bit 7 too.
  std::string codes;
  for (int c : {0x02, 0x04, 0x0F, 0x13, 0x14, 0x16, 0x1E, 0x1F, 0x09, 0x0A, 0x0C, 0x0D, 0x1A,
                0x82, 0x84, 0x8F, 0x93, 0x94, 0x96, 0x9E, 0x9F, 0x89, 0x8A, 0x8C, 0x8D, 0x9A}) {
    codes += static_cast<char>(c);
  }
  EXPECT_EQ(tree::ForeignBytes(reinterpret_cast<const uint8_t*>(codes.data()), codes.size()), 0u);
  const std::string foreign("\x00\x01\x7F\xFF\x81\x9B\x1B", 7);
  EXPECT_EQ(tree::ForeignBytes(reinterpret_cast<const uint8_t*>(foreign.data()), foreign.size()),
            foreign.size());
  // Counted eight bytes at a time as one at a time: every byte, at every
  // place in a word, among bytes that are never foreign.
  for (int b = 0; b < 256; ++b) {
    const uint8_t alone = static_cast<uint8_t>(b);
    const size_t expected = tree::ForeignBytes(&alone, 1);
    for (size_t at = 0; at < 24; ++at) {
      std::string run(24, 'a');
      run[at] = static_cast<char>(b);
      EXPECT_EQ(tree::ForeignBytes(reinterpret_cast<const uint8_t*>(run.data()), run.size()),
                expected)
          << "byte " << b << " at " << at;
    }
  }
  // Stale record fill after the end marker does not count in a whole file,
  // only in a head that is not all of it.
  const std::string stale = std::string(100, 'a') + "\x1A" + std::string(27, '\x01');
  EXPECT_EQ(KindOfWhole(stale), ContentKind::Document);
  EXPECT_EQ(tree::KindOf(reinterpret_cast<const uint8_t*>(stale.data()), stale.size(), false),
            ContentKind::Binary);
}

// A head of 64 KiB may end inside a UTF-8 sequence: that is no invalid one.
TEST(Kinds, AHeadCutInsideAUtf8SequenceIsText) {
  std::string note = Utf8Note();
  while (note.size() < tree::KindHeadBytes - 1) note += 'x';
  note += "\xE2\x82\xAC and more\x0A";
  const uint8_t* head = reinterpret_cast<const uint8_t*>(note.data());
  EXPECT_EQ(tree::KindOf(head, tree::KindHeadBytes, false), ContentKind::Text);
  // As a whole file cut there, the sequence is broken.
  EXPECT_EQ(tree::KindOf(head, tree::KindHeadBytes, true), ContentKind::Document);
}

ContentKind KindOfFile(const std::string& bytes) {
  const size_t length = std::min(bytes.size(), tree::KindHeadBytes);
  return tree::KindOf(reinterpret_cast<const uint8_t*>(bytes.data()), length,
                      length == bytes.size());
}

// A DOS text is told by its first 1,024 bytes above 0x7F or so; what comes
// after them counts for nothing.
TEST(Kinds, ADosTextIsToldByItsFirstLettersAboveAscii) {
  std::string text;
  while (text.size() < tree::KindHeadBytes) {
    text +=
        "Gr\x81\xE1"
        "e aus M\x81nchen\r\n";
  }
  EXPECT_EQ(tree::KindName(KindOfFile(text)), std::string("dos-text"));
  std::string turned = text.substr(0, 16 * 1024);
  while (turned.size() < tree::KindHeadBytes) turned += "wor\xE4 an\xE4\xA0more\r\n";
  EXPECT_EQ(tree::KindName(KindOfFile(turned)), std::string("dos-text"));
}

TEST(Kinds, AProgramOfThisSystemIsBinary) {
  const std::string ls = ReadFile("/bin/ls");
  if (ls.empty()) GTEST_SKIP() << "no /bin/ls to read";
  EXPECT_EQ(KindOfFile(ls), ContentKind::Binary);
  // Without its signature too, by its share of foreign bytes.
  EXPECT_EQ(KindOfFile("Not" + ls.substr(3)), ContentKind::Binary);
}

TEST(Kinds, EveryCorpusDocumentIsADocumentAndItsTargetConverted) {
  const std::vector<std::string> names = CorpusDocuments();
  if (names.empty()) GTEST_SKIP() << NoCorpus();
  for (const std::string& name : names) {
    const std::string doc = ReadFile(CorpusPath(name));
    EXPECT_EQ(tree::KindName(KindOfFile(doc)), std::string("document")) << name;
    // Far from the share that makes a file binary: under 0.1% (doc16, with
    // a record of disk residue, holds the most).
    const size_t head = std::min(doc.size(), tree::KindHeadBytes);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(doc.data());
    const size_t counted = head == doc.size() ? tree::TextLength(bytes, head) : head;
    EXPECT_LT(tree::ForeignBytes(bytes, counted) * 1000, counted) << name;
    const Bytes target = ReferenceConvert(Bytes(doc.begin(), doc.end()));
    EXPECT_EQ(tree::KindName(KindOfFile(std::string(target.begin(), target.end()))),
              std::string("converted"))
        << name;
  }
}

}  // namespace
