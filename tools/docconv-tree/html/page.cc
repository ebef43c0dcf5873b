// The frame of an access copy (page.h).
#include "tools/docconv-tree/html/page.h"

#include "tools/docconv-tree/exports/carried.h"
#include "tools/docconv-tree/html/escape.h"

namespace tree {

// Monospace for the lines whose blanks carry layout, which line up as
// typed only where every character is as wide; a column of 80 of them fits.
const char PageStyle[] =
    "html { background: #fff; color: #111; }\n"
    "body { max-width: 50em; margin: 2em auto; padding: 0 1em;"
    " font: 1rem/1.45 Georgia, \"DejaVu Serif\", serif; }\n"
    "pre.lines { white-space: pre-wrap; overflow-wrap: anywhere; tab-size: 8;"
    " font: 0.9rem/1.35 \"DejaVu Sans Mono\", monospace; margin: 1em 0; }\n"
    "hr.page { break-before: page; border: 0; border-top: 1px dashed #999; margin: 2em 0; }\n"
    "span.double { font-weight: bold; }\n"
    "p.empty { color: #666; font-style: italic; }\n"
    "footer { margin-top: 3em; padding-top: 0.5em; border-top: 1px solid #ccc;"
    " font-size: 0.85em; color: #444; }\n"
    "footer code { overflow-wrap: anywhere; }\n"
    "@media print { hr.page { border: 0; margin: 0; } }\n";

// The offset in *digestAt counts from the start of the returned string. ConvertToHtml uses it as
// an offset in the file, so the head must be the first thing written there.
std::string PageHead(const PageSource& source, size_t* digestAt) {
  std::string head =
      "<!DOCTYPE html>\n"
      "<html>\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>";
  AppendHtml(head, source.title);
  head += "</title>\n<meta name=\"generator\" content=\"docconv-tree " DOCCONV_VERSION "\">\n";
  head += "<meta name=\"docconv.source\" content=\"" + HtmlName(source.path) + "\">\n";
  head += "<meta name=\"docconv.source-date\" content=\"" + DateTimeOf(source.mtimeNs) + "\">\n";
  *digestAt = std::string::npos;
  if (source.digestInHead) {
    head += "<meta name=\"docconv.source-sha256\" content=\"";
    *digestAt = head.size();
    // ConvertToHtml later overwrites exactly DigestDigits bytes in place, so the zeros must be
    // that many: fewer, and the digest would run over the closing quote.
    head += std::string(DigestDigits, '0');
    head += "\">\n";
  }
  head += "<style>\n";
  // The style goes in unescaped, because browsers do not decode entities inside a style element;
  // it must therefore never contain its own closing tag.
  head += PageStyle;
  head += "</style>\n</head>\n<body>\n<main>\n";
  return head;
}

// Closes the main, body and html elements that PageHead left open, so the two must change
// together.
std::string PageFoot(const PageSource& source, const std::string& sha256) {
  const std::string date = DateTimeOf(source.mtimeNs);
  std::string foot = "</main>\n<footer>\n<p>An access copy of <code>";
  foot += HtmlName(source.path);
  foot += "</code>, dated <time datetime=\"" + date + "\">" + date + "</time>, SHA-256 <code>";
  // Written without escaping, as hexadecimal digits need none. ConvertToHtml calls this only once
  // the digest is finished and not null.
  foot += sha256;
  foot += "</code>, made by docconv-tree " DOCCONV_VERSION ".</p>\n</footer>\n</body>\n</html>\n";
  return foot;
}

}  // namespace tree
