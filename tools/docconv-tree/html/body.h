// The body of an access copy: the marked form of a readable text (or a
// plain DOS text's UTF-8) made into HTML as it streams, in constant memory.
//
// Each line of the text is a paragraph, as in the text. A joined paragraph
// (marked so where its first line ended soft) is a <p>, its first line's
// indent a text-indent. The lines of paragraphs of one line follow one
// another as the author typed them: those whose blanks carry layout (an
// indent, a tab, two blanks running: columns) in a <pre class="lines">,
// which keeps them (white-space: pre-wrap), and the lines after them in
// it; the others in a <p class="lines">, a <br> between two. An empty line
// ends either. A form feed (a page command's, or typed) is a page break,
// <hr class="page">.
//
// The print codes are toggled as the editor toggles them (0x02 bold <b>,
// 0x04 double strike <span class="double">, shown bold, 0x13 underline
// <u>, 0x14 superscript <sup>, 0x16 subscript <sub>), nested as HTML needs
// (one turned off inside another closes and opens again what it holds),
// each opened at the next byte that is no blank, and all closed at the end
// of the paragraph, as the editor's are.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_HTML_BODY_H
#define DOCCONV_TOOLS_DOCCONV_TREE_HTML_BODY_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace tree {

class HtmlBody {
 public:
  // What it takes: the marked form of a readable text (ASCII, its bytes of
  // 0x80 and above marks), or UTF-8 text (a DOS text's).
  enum class Input { Marked, Utf8 };
  explicit HtmlBody(Input input) : input_(input) {}

  // Appends the HTML of the next bytes to out.
  void Take(const uint8_t* bytes, size_t length, std::string& out);
  // The end of the text: closes what is open.
  void End(std::string& out);
  // Nothing was written: the text held nothing to show.
  bool empty() const { return empty_; }

  // How much of a line's HTML waits, at most, to be told whether it is a
  // joined paragraph: past it, it is a paragraph of one line.
  static constexpr size_t HeldBytes = 4096;

 private:
  enum class Block { Closed, Pre, Lines, Para };
  enum class Line { Undecided, Joined, Layout, Plain };

  void Byte(uint8_t b, std::string& out);
  void Tell(int b, std::string& out);
  void Decide(Line kind, std::string& out);
  void CloseBlock(std::string& out);
  void EndLine(std::string& out);
  void PageBreak(std::string& out);
  void Toggle(int mark, std::string& out);
  void Open(std::string& out);
  void CloseInline(std::string& out, bool reopen);
  void Visible(uint8_t b, std::string& out);
  void Utf8Byte(uint8_t b, std::string& out);

  Input input_;
  Block block_ = Block::Closed;
  Line line_ = Line::Undecided;
  bool empty_ = true;
  // A line's HTML, made as it comes while it is not told what it is; what
  // goes before it (its block's tags) is written once it is.
  std::string held_;
  // The print codes on, and the elements open (innermost last), and those
  // on that open at the next byte that is no blank.
  uint8_t on_ = 0;
  int stack_[5] = {};
  int depth_ = 0;
  int pending_[5] = {};
  int pendings_ = 0;
  // A UTF-8 sequence cut by the end of what was taken.
  uint8_t sequence_[4] = {};
  size_t sequenceHeld_ = 0, sequenceNeeded_ = 0;
};

}  // namespace tree

#endif
