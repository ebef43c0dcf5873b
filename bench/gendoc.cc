// Writes a synthetic document in the source convention for the benchmark:
// justified prose whose word ends carry bit 7, soft spaces padding the
// lines, about 70% soft and 30% hard line ends, a few percent dot lines and
// occasional control codes. The same size and seed give the same bytes.
//
//   docconv_gendoc SIZE_IN_BYTES OUTPUT [SEED]
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace {

// splitmix64: small, fast and the same on every machine.
struct Random {
  // The one thing that changes between draws: Next adds an odd constant and mixes a copy, so the
  // state passes through all 2^64 values before repeating and a seed of 0 works like another.
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 .. n-1
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>((Next() >> 32) % n); }
  // Uses up one draw whatever the answer; 30 means 3%.
  bool Chance(uint32_t perMille) { return Below(1000) < perMille; }
};

const char* const Words[] = {
    "the",      "of",         "and",       "to",        "a",        "in",        "is",
    "it",       "you",        "that",      "for",       "on",       "are",       "with",
    "as",       "be",         "this",      "have",      "from",     "or",        "by",
    "not",      "but",        "can",       "disk",      "file",     "drive",     "program",
    "system",   "command",    "memory",    "printer",   "screen",   "record",    "sector",
    "track",    "directory",  "editor",    "text",      "line",     "page",      "number",
    "user",     "group",      "library",   "volume",    "issue",    "version",   "board",
    "computer", "software",   "hardware",  "manual",    "chapter",  "section",   "example",
    "entered",  "written",    "printed",   "converted", "selected", "following", "before",
    "after",    "which",      "when",      "will",      "must",     "should",    "would",
    "could",    "each",       "every",     "other",     "first",    "last",      "next",
    "new",      "old",        "small",     "large",     "simple",   "useful",    "standard",
    "special",  "normal",     "control",   "character", "format",   "margin",    "header",
    "footer",   "column",     "paragraph", "document",  "letter",   "keyboard",  "cursor",
    "function", "routine",    "assembler", "compiler",  "basic",    "pascal",    "meeting",
    "member",   "newsletter", "article",   "editorial", "reader",   "account",   "ledger",
    "invoice",  "payment",    "customer",  "report",    "total",    "balance",   "amount",
    "date",
};
constexpr uint32_t WordCount = sizeof Words / sizeof Words[0];

const char* const DotLines[] = {
    ".pa",
    ".PA",
    ".cp 5",
    ".cp3",
    ".po 8",
    ".pn 12",
    ".PN 1",
    ".he Chapter heading",
    ".fo Page #",
    ".op",
    "..comment for the editor",
    ".pl 66",
    ".mt 3",
    ".uj on",
    ".pa draft",
};
constexpr uint32_t DotLineCount = sizeof DotLines / sizeof DotLines[0];

// Mapped, dropped and plain control codes as word processors left them.
const uint8_t Controls[] = {0x02, 0x13, 0x1F, 0x1E, 0x04, 0x14, 0x16, 0x0F, 0x01, 0x1A};
constexpr uint32_t ControlCount = sizeof Controls / sizeof Controls[0];

constexpr size_t LineWidth = 64;

// Every choice comes from one generator, so the order of the draws is part of the output: adding,
// dropping or moving one changes the bytes that follow for a given seed.
class Writer {
 public:
  explicit Writer(uint64_t seed) : random_{seed} {}

  // Appends one line, its line end included, to out.
  void Line(std::vector<uint8_t>& out) {
    // 3% of lines are dot lines, copied without bit 7 on their word ends.
    if (random_.Chance(30)) {
      const char* dot = DotLines[random_.Below(DotLineCount)];
      for (const char* c = dot; *c != 0; ++c) out.push_back(static_cast<uint8_t>(*c));
      HardEnd(out);
      return;
    }
    if (random_.Chance(40)) {  // an empty line between paragraphs
      HardEnd(out);
      return;
    }
    std::vector<uint8_t> line;
    // The second draw happens only when the first succeeds. It may give 0, so about one line in
    // eight is really indented.
    const size_t indent = random_.Chance(150) ? random_.Below(6) : 0;
    for (size_t i = 0; i < indent; ++i) line.push_back(0xA0);
    size_t words = 0;
    size_t gaps = 0;
    // Stops at 52 bytes or more, control codes counted. A line of 51 can still gain a blank and a
    // 14-byte word (ten letters, two marks, a control code, a comma) and reach 66, past LineWidth.
    while (line.size() < LineWidth - 12) {
      if (words > 0) {
        line.push_back(' ');
        ++gaps;
      }
      Word(line);
      ++words;
    }
    // Of all lines, 0.97 * 0.96 * 0.75 gives the roughly 70% that end softly.
    const bool soft = !random_.Chance(250);
    if (soft) {
      // Justified: soft spaces pad the gaps up to the margin.
      size_t missing = LineWidth > line.size() ? LineWidth - line.size() : 0;
      // One pass, at most one soft space per gap, so a line may stay short of the margin.
      for (size_t i = 0; i < line.size() && missing > 0 && gaps > 0; ++i) {
        if (line[i] == ' ' && random_.Chance(500)) {
          line.insert(line.begin() + static_cast<long>(i), 0xA0);
          // The insertion moved the blank one place on; stepping onto it keeps the loop from
          // padding the same gap again. With the blank at 3, 0xA0 lands at 3, the blank at 4, and
          // the loop resumes at 5.
          ++i;
          --missing;
        }
      }
    }
    out.insert(out.end(), line.begin(), line.end());
    if (soft) {
      // A carriage return with bit 7 set marks the soft end; 2% of the line feeds carry the bit
      // too.
      out.push_back(0x8D);
      out.push_back(random_.Chance(20) ? 0x8A : 0x0A);
    } else {
      HardEnd(out);
    }
  }

 private:
  void HardEnd(std::vector<uint8_t>& out) {
    out.push_back(0x0D);
    out.push_back(random_.Chance(20) ? 0x8A : 0x0A);
  }

  void Word(std::vector<uint8_t>& line) {
    const bool marked = random_.Chance(8);  // a bold or underlined word
    // Drawn even for an unmarked word, and kept so that the same code opens and closes a marked
    // one.
    const uint8_t mark = random_.Chance(500) ? 0x02 : 0x13;
    if (marked) line.push_back(mark);
    if (random_.Chance(3)) line.push_back(Controls[random_.Below(ControlCount)]);
    const std::string word = Words[random_.Below(WordCount)];
    const bool capital = random_.Chance(80);
    for (size_t i = 0; i < word.size(); ++i) {
      uint8_t c = static_cast<uint8_t>(word[i]);
      // Relies on the words in the table starting with a lowercase ASCII letter.
      if (i == 0 && capital) c = static_cast<uint8_t>(c - 0x20);
      // Comes after the capital, so a one-letter "a" can become 0x41 and then 0xC1. Punctuation
      // follows the marked letter and stays plain.
      if (i + 1 == word.size()) c |= 0x80;  // the word end
      line.push_back(c);
    }
    if (random_.Chance(100)) line.push_back(random_.Chance(700) ? ',' : '.');
    if (marked) line.push_back(mark);
  }

  Random random_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    fprintf(stderr, "usage: %s SIZE_IN_BYTES OUTPUT [SEED]\n", argv[0]);
    return 2;
  }
  // Text that is not a number reads as 0, which leaves an empty file.
  const unsigned long long size = strtoull(argv[1], nullptr, 10);
  const uint64_t seed = argc == 4 ? strtoull(argv[3], nullptr, 10) : 1;
  FILE* file = fopen(argv[2], "wb");
  if (file == nullptr) {
    perror(argv[2]);
    return 1;
  }
  Writer writer(seed);
  std::vector<uint8_t> chunk;
  unsigned long long written = 0;
  while (written < size) {
    chunk.clear();
    while (chunk.size() < 65536) writer.Line(chunk);
    size_t n = chunk.size();
    // The last chunk is cut to the exact size, possibly inside a line. With the same seed, a
    // shorter document is therefore a prefix of a longer one.
    if (n > size - written) n = static_cast<size_t>(size - written);
    if (fwrite(chunk.data(), 1, n, file) != n) {
      perror(argv[2]);
      return 1;
    }
    written += n;
  }
  // Buffered bytes may reach the disk only here, so a late write error shows up in this result.
  if (fclose(file) != 0) {
    perror(argv[2]);
    return 1;
  }
  return 0;
}
