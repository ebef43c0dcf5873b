// Text as it goes into an HTML page that lasts: every page is ASCII (UTF-8
// declared), every character outside ASCII a numeric reference, the
// markup's own characters escaped; names, which are bytes, shown as the
// exports carry them and linked by percent-encoding.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_HTML_ESCAPE_H
#define DOCCONV_TOOLS_DOCCONV_TREE_HTML_ESCAPE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace tree {

// Appends UTF-8 text as HTML character data, or an attribute's value in
// double quotes: '&', '<', '>' and '"' as entities, tab, line feed and the
// printable ASCII as they are, every other character as &#xHEX; but
// control characters (and bytes that are no UTF-8, which the callers never
// give), shown as U+FFFD, which no page may hold.
void AppendHtml(std::string& out, const uint8_t* text, size_t length);
inline void AppendHtml(std::string& out, const std::string& text) {
  AppendHtml(out, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}
std::string Html(const std::string& text);

// A name or path, any bytes, as a page shows it: UTF-8 kept, '%', control
// bytes and bytes that are no UTF-8 written %XX (as the exports carry
// them: percent-decoding it gives the bytes back), then as HTML.
std::string HtmlName(const std::string& bytes);

// A relative path, any bytes, as the href of a link that leads to it from
// the folder it is relative to: every byte but ASCII letters, digits,
// '-', '.', '_', '~' and '/' written %XX, so that a browser gives the file
// system the bytes back (and no ':' in a first segment reads as a scheme).
std::string HrefOf(const std::string& relative);

}  // namespace tree

#endif
