// The reference model. It reads the source as it would lie on disk: padded
// with zeros to a whole record, the padding being what marks the end of the
// text when the last record is partial.
#include "tests/reference.h"

#include <stddef.h>

namespace {

constexpr size_t Record = 128;

class Model {
 public:
  explicit Model(const Bytes& source) : data_(source) {
    size_t records = (source.size() + Record - 1) / Record;
    data_.resize(records * Record, 0);
    // Only a partial last record makes a zero byte end the text.
    partial_from_ = source.size() % Record == 0 ? data_.size() : source.size() / Record * Record;
  }

  Bytes Run() {
    if (data_.empty()) return out_;
    bool line_start = true;
    while (!stopped_) {
      if (line_start && Current() == '.') {
        DotLine();
      } else {
        Byte(true);
      }
      line_start = new_line_;
      new_line_ = false;
    }
    out_.resize((out_.size() + Record - 1) / Record * Record, 0);
    return out_;
  }

 private:
  uint8_t Current() const { return pos_ < data_.size() ? data_[pos_] : 0; }

  // Moves one byte on; true when there is nothing more to read.
  bool Advance() {
    ++pos_;
    if (pos_ >= data_.size()) stopped_ = true;
    return stopped_;
  }

  void Write(const char* text) {
    for (const char* c = text; *c != 0; ++c) out_.push_back(static_cast<uint8_t>(*c));
  }

  static uint8_t Upper(uint8_t b) {
    return b >= 'a' && b <= 'z' ? static_cast<uint8_t>(b - 32) : b;
  }

  // The replacement of a control code, whether its bit 7 is set or not; -1
  // for a byte that is no such code.
  static int CodeFor(uint8_t b) {
    switch (b < 0x80 ? b : b - 0x80) {
      case 0x02:
        return 0x1D;
      case 0x04:
        return 0x12;
      case 0x0F:
        return 0x00;
      case 0x13:
        return 0x1F;
      case 0x14:
        return 0x18;
      case 0x16:
        return 0x19;
      case 0x1F:
        return 0x2D;
      default:
        return -1;
    }
  }

  // Whether a source byte belongs to a word: printable and no blank once
  // bit 7 is cleared (which the soft carriage return, the soft space and
  // 0x80 keep), or a control code that has a replacement.
  static bool InWord(uint8_t b) {
    const int key = b > 0x80 && b != 0x8D && b != 0xA0 ? b - 0x80 : b;
    return (key > ' ' && key < 0x7F) || CodeFor(b) >= 0;
  }

  void LineEnd(bool hard) {
    if (Advance()) return;
    if ((Current() & 0x7F) != '\n') {
      if (hard) out_.push_back('\r');
      return;
    }
    if (Advance()) return;
    if (hard) out_.push_back(0x14);
    Write("\r\n");
    new_line_ = true;
  }

  // One source byte (or line end); copy false drops the plain text bytes.
  void Byte(bool copy) {
    const uint8_t b = Current();
    if (b == 0x00) {
      if (Advance()) return;
      out_.push_back(0x1A);
      if (pos_ >= partial_from_) stopped_ = true;
    } else if (b == 0x0D || b == 0x8D) {
      LineEnd(b == 0x0D);
    } else if (b == 0xA0) {
      // A run of soft spaces: one blank between two words, else nothing.
      const uint8_t before = pos_ > 0 ? data_[pos_ - 1] : 0;
      do {
        if (Advance()) return;
      } while (Current() == 0xA0);
      if (copy && InWord(before) && InWord(Current())) out_.push_back(' ');
    } else if (b == 0x1E || b == 0x9E) {
      Advance();
    } else if (CodeFor(b) >= 0) {
      const int code = CodeFor(b);
      if (Advance()) return;
      out_.push_back(static_cast<uint8_t>(code));
    } else {
      if (copy) out_.push_back(b & 0x7F);
      Advance();
    }
  }

  void RestOfLine(bool copy) {
    while (!new_line_ && !stopped_) Byte(copy);
  }

  void DotLine() {
    Byte(true);  // the period
    if (stopped_) return;
    const uint8_t second = Upper(Current());
    if (second == 'C') {
      Write(".page");
      RestOfLine(false);
    } else if (second == 'P') {
      if (Advance()) {
        Write(".p");
        return;
      }
      const uint8_t third = Upper(Current());
      if (third == 'A') {
        Write(".page");
        RestOfLine(false);
      } else if (third == 'N') {
        Write(".pgno");
        // The argument starts after the first run of blanks, wherever it is.
        while (Current() != ' ') {
          if (Advance()) return;
        }
        while (Current() == ' ') {
          if (Advance()) return;
        }
        RestOfLine(true);
      } else {
        Write(".p");
        Byte(true);
      }
    } else {
      if (Current() != '.') Write(".");
      Byte(true);
    }
  }

  Bytes data_;
  size_t partial_from_ = 0;
  size_t pos_ = 0;
  bool stopped_ = false;
  bool new_line_ = false;
  Bytes out_;
};

}  // namespace

Bytes ReferenceConvert(const Bytes& source) {
  return Model(source).Run();
}
