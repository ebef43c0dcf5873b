// The frame of an access copy: an HTML5 page that opens from file:// anywhere,
// for ever: UTF-8 (and ASCII), no script, no remote resource, its style
// inline; its head telling the title and where the copy came from, its
// foot the same for a reader.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_HTML_PAGE_H
#define DOCCONV_TOOLS_DOCCONV_TREE_HTML_PAGE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace tree {

// What a page says of its source.
struct PageSource {
  std::string title;  // UTF-8; the page's <title>
  std::string path;   // the source's path below SOURCE_DIR, any bytes
  int64_t mtimeNs = 0;
  // The head holds a placeholder for the source's SHA-256, to be written
  // over once the whole source is read (a page of a temporary); a page
  // written to a stream has its SHA-256 in its foot alone.
  bool digestInHead = true;
};

// The hexadecimal digits of a SHA-256.
inline constexpr size_t DigestDigits = 64;

// The page up to its body's first byte. Where the head holds the digest's
// placeholder, *digestAt is where its DigestDigits bytes begin; else npos.
std::string PageHead(const PageSource& source, size_t* digestAt);
// The page from its body's end: the foot, with the source's SHA-256.
std::string PageFoot(const PageSource& source, const std::string& sha256);
// What a page whose document shows nothing (an empty one) says instead.
inline constexpr char EmptyBody[] = "<p class=\"empty\">The document holds no text.</p>\n";

// The page's style: for the screen, and pages broken as the source's were
// when printed.
extern const char PageStyle[];

}  // namespace tree

#endif
