// The pages of a finding aid (pages.h).
#include "tools/docconv-tree/finding_aid/pages.h"

#include <stdio.h>
#include <time.h>

#include <map>

#include "tools/docconv-tree/console.h"
#include "tools/docconv-tree/exports/carried.h"
#include "tools/docconv-tree/html/escape.h"
#include "tools/docconv-tree/record/rows.h"

namespace tree {
namespace {

// Builds the HTML of a finding aid out of a Listing and hands it over in pieces through a
// callback. PlanPages first assigns each folder to a page; WriteAidPage then renders one page of
// that plan, and needs the same listing and the whole plan, because the index links into the other
// pages. Those links rest on two kinds of anchor, "d" and a folder's index plus one, and "f" and a
// row's id, which the code that writes the targets and the code that writes the links must form
// alike. The helpers return finished HTML, so their results must not be escaped again.
const char AidStyle[] =
    "html { background: #fff; color: #111; }\n"
    "body { margin: 1.5em; font: 0.95rem/1.4 \"DejaVu Sans\", Arial, sans-serif; }\n"
    "h1 { font-size: 1.5em; } h2 { font-size: 1.15em; margin-top: 1.5em; }\n"
    "dl.totals { display: grid; grid-template-columns: max-content auto; gap: 0.2em 1em; }\n"
    "dl.totals dt { font-weight: bold; } dl.totals dd { margin: 0; }\n"
    "table { border-collapse: collapse; width: 100%; }\n"
    "th, td { text-align: left; vertical-align: top; padding: 0.2em 0.5em;"
    " border-bottom: 1px solid #ddd; }\n"
    "thead th { background: #eee; }\n"
    "td.size { text-align: right; white-space: nowrap; }\n"
    "td.date { white-space: nowrap; }\n"
    "td.name, td.path, td.title { overflow-wrap: break-word; }\n"
    "td.links a { margin-right: 0.4em; }\n"
    "tr.failed td.outcome, tr.conflict td.outcome { color: #a00; font-weight: bold; }\n"
    "span.why { display: block; font-size: 0.85em; color: #555; }\n"
    "p.filter input { width: 20em; }\n";

// Hides the rows whose name, title and kind do not hold what is typed, and
// the folders left with none; the page lists every row without it.
const char FilterScript[] =
    "<script>\n"
    "(function () {\n"
    "  var box = document.getElementById(\"filter\");\n"
    "  box.parentNode.hidden = false;\n"
    "  box.addEventListener(\"input\", function () {\n"
    "    var words = box.value.toLowerCase();\n"
    "    document.querySelectorAll(\"section.folder\").forEach(function (folder) {\n"
    "      var shown = 0;\n"
    "      folder.querySelectorAll(\"tbody tr\").forEach(function (row) {\n"
    "        var text = [\"name\", \"title\", \"kind\"].map(function (c) {\n"
    "          return row.querySelector(\"td.\" + c).textContent;\n"
    "        }).join(\" \").toLowerCase();\n"
    "        row.hidden = text.indexOf(words) < 0;\n"
    "        if (!row.hidden) ++shown;\n"
    "      });\n"
    "      folder.hidden = words !== \"\" && shown === 0;\n"
    "    });\n"
    "  });\n"
    "})();\n"
    "</script>\n";

// 1234567 as "1,234,567".
std::string Grouped(int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when a multiple of three digits is left: in 1234567 that is at i
    // = 1 with six left and at i = 4 with three left.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

// A time as a reader reads it, in UTC, minutes enough: 1987-06-01 12:00.
std::string Shown(int64_t ns) {
  int64_t seconds = ns / 1000000000;
  // Division truncates toward zero, so a time before 1970 with a fraction is taken down to the
  // second it falls in: -1 ns gives second -1, shown as 1969-12-31 23:59, not 1970-01-01 00:00.
  if (ns % 1000000000 < 0) --seconds;
  const time_t t = static_cast<time_t>(seconds);
  struct tm utc;
  if (gmtime_r(&t, &utc) == nullptr) return "?";
  char text[64];
  snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1,
           utc.tm_mday, utc.tm_hour, utc.tm_min);
  return text;
}

std::string TimeElement(int64_t ns) {
  return "<time datetime=\"" + DateTimeOf(ns) + "\">" + Shown(ns) + "</time>";
}

// Joins the pairs in the order given, as in "a: 1, b: 2,345".
std::string List(const std::vector<std::pair<std::string, size_t>>& counts) {
  if (counts.empty()) return "none";
  std::string list;
  for (const auto& [what, count] : counts) {
    list += (list.empty() ? "" : ", ") + Html(what) + ": " + Grouped(static_cast<int64_t>(count));
  }
  return list;
}

std::string FolderHeading(const AidFolder& folder) {
  return folder.path.empty() ? "The top folder" : HtmlName(folder.path);
}

// The page each row is on, by its id.
std::map<size_t, std::string> PagesOfRows(const Listing& listing,
                                          const std::vector<AidPage>& pages) {
  std::map<size_t, std::string> pageOf;
  for (const AidPage& page : pages) {
    for (const size_t f : page.folders) {
      for (const AidRow& row : listing.folders[f].rows) pageOf[row.id] = page.name;
    }
  }
  return pageOf;
}

// A row of the table, appended to html.
void AppendRow(std::string& html, const AidRow& row) {
  // This id is what the links in the list of duplicates point to.
  html += "<tr id=\"f";
  html += std::to_string(row.id);
  html += '"';
  // Only these two words ever become a class, so the outcome needs no escaping here; the style
  // sheet colours rows by the same two names.
  if (row.outcome == "failed" || row.outcome == "conflict") {
    html += " class=\"";
    html += row.outcome;
    html += '"';
  }
  html += "><td class=\"name\">";
  html += HtmlName(row.name);
  html += "</td><td class=\"date\">";
  // A row without a date or size still gets its cell, left empty, so that the columns stay in
  // line.
  if (row.mtimeNs) html += TimeElement(*row.mtimeNs);
  html += "</td><td class=\"size\">";
  if (row.size) html += Grouped(*row.size);
  // The filter script finds the name, title and kind cells by their class and reads each without
  // checking that it exists, so these classes must stay on every row.
  html += "</td><td class=\"kind\">";
  AppendHtml(html, row.kind);
  html += "</td><td class=\"outcome\">";
  AppendHtml(html, row.outcome);
  // The message explains an outcome; for a converted or copied file it is left out even when there
  // is one.
  if (!row.message.empty() && row.outcome != "converted" && row.outcome != "copied") {
    html += "<span class=\"why\">";
    AppendHtml(html, row.message);
    html += "</span>";
  }
  html += "</td><td class=\"title\">";
  AppendHtml(html, row.title);
  html += "</td><td class=\"path\">";
  html += HtmlName(row.path);
  html += "</td><td class=\"links\">";
  for (const auto& [label, target] : row.links) {
    html += "<a href=\"";
    html += HrefOf(target);
    html += "\">";
    html += label;
    html += "</a>";
  }
  html += "</td></tr>\n";
}

// The eight headings stand in the order in which AppendRow writes its cells. The table and its
// body are left open here and closed by WriteAidPage after the last row.
const char TableHead[] =
    "<table>\n<thead><tr><th>Name</th><th>Date</th><th>Size</th><th>Kind</th><th>Outcome</th>"
    "<th>Title or first line</th><th>Original</th><th>Made</th></tr></thead>\n<tbody>\n";

// The page argument is the name of the page being written, which decides whether a link to a row
// needs a file name in front.
std::string Totals(const Listing& listing, const std::map<size_t, std::string>& pageOf,
                   const std::string& page) {
  const AidTotals& t = listing.totals;
  std::string html = "<section id=\"totals\">\n<h2>Totals</h2>\n<dl class=\"totals\">\n";
  html += "<dt>Files</dt><dd>" + Grouped(static_cast<int64_t>(t.files)) + "</dd>\n";
  html += "<dt>Bytes</dt><dd>" + Grouped(t.bytes) + " (" + Bytes(static_cast<double>(t.bytes)) +
          ")</dd>\n";
  html += "<dt>Documents</dt><dd>" + Grouped(static_cast<int64_t>(t.documents)) + "</dd>\n";
  html += "<dt>Copies</dt><dd>" + List(t.copies) + "</dd>\n";
  html += "<dt>Outcomes</dt><dd>" + List(t.outcomes) + "</dd>\n";
  html += "<dt>Dates</dt><dd>";
  // Only the earliest date is tested before both are read, so the two must be set together.
  if (t.earliestNs) {
    html += TimeElement(*t.earliestNs) + " to " + TimeElement(*t.latestNs);
  } else {
    html += "none";
  }
  html += "</dd>\n<dt>Duplicates</dt><dd>";
  // Counts every member of every group: groups of two and three files read "5 files in 2 groups".
  size_t files = 0;
  for (const auto& group : t.duplicates) files += group.second.size();
  if (t.duplicates.empty()) {
    html += "none";
  } else {
    html += Grouped(static_cast<int64_t>(files)) + " files in " +
            Grouped(static_cast<int64_t>(t.duplicates.size())) +
            (t.duplicates.size() == 1 ? " group" : " groups") + " of the same SHA-256";
  }
  html += "</dd>\n</dl>\n";
  if (!t.duplicates.empty()) {
    // Each group's files, linked to their rows wherever they are listed.
    std::map<size_t, const AidRow*> rows;
    // The pointers go into the listing itself, which must not change while they are in use.
    for (const AidFolder& folder : listing.folders) {
      for (const AidRow& row : folder.rows) rows[row.id] = &row;
    }
    html += "<ul class=\"duplicates\">\n";
    for (const auto& [sha256, ids] : t.duplicates) {
      html += "<li><code>" + Html(sha256.substr(0, 16)) + "</code>: ";
      for (size_t i = 0; i < ids.size(); ++i) {
        // Both lookups by at() throw for an unknown id, so each id in a group must belong to a row
        // of the listing whose folder the plan has placed.
        const std::string& on = pageOf.at(ids[i]);
        // Row 12 is linked as "#f12" when it is on this page, and as "index-2.html#f12" when it is
        // on that one.
        html += (i > 0 ? ", " : "") + std::string("<a href=\"") + (on == page ? "" : on) + "#f" +
                std::to_string(ids[i]) + "\">" + HtmlName(rows.at(ids[i])->path) + "</a>";
      }
      html += "</li>\n";
    }
    html += "</ul>\n";
  }
  return html + "</section>\n";
}

std::string Made(const Listing& listing) {
  std::string html = "<p>Made from the record of conversions (" + std::string(RecordName) + ") of ";
  const size_t runs = listing.runs.size();
  html += Grouped(static_cast<int64_t>(runs)) + (runs == 1 ? " run" : " runs");
  const RunRow* last = nullptr;
  for (const RunRow& run : listing.runs) {
    // The runs need not be in order of time; of two that started at the same moment, the later in
    // the list is taken.
    if (last == nullptr || run.startedNs >= last->startedNs) last = &run;
  }
  if (last != nullptr) {
    html += ", the last one started " + TimeElement(last->startedNs) + " (docconv-tree " +
            Html(last->start.version) + ", from <code>" + HtmlName(last->start.source) + "</code>)";
  }
  // The version is joined to its neighbours at compile time, so the macro must be a string
  // literal.
  return html + ", by docconv-tree " DOCCONV_VERSION ".</p>\n";
}

}  // namespace

bool IsAidPageName(const std::string& name) {
  if (name == FindingAidName) return true;
  const std::string prefix = "index-", suffix = ".html";
  // The length is tested first, which keeps the subtraction below from wrapping on a short name
  // and asks for at least one character between the two parts: "index-.html" is refused.
  if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  // Any run of digits will do, so "index-007.html" is accepted too, though PlanPages numbers
  // without leading zeros.
  for (size_t i = prefix.size(); i < name.size() - suffix.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

std::vector<AidPage> PlanPages(const Listing& listing, size_t rowsPerPage) {
  std::vector<AidPage> pages{AidPage{FindingAidName, {}}};
  for (size_t f = 0; f < listing.folders.size(); ++f) {
    // A folder of exactly rowsPerPage rows stays on the index. With a limit of 100, folders of 5,
    // 300, 20 and 400 rows put the first and third on index.html, the second on index-1.html and
    // the fourth on index-2.html.
    if (listing.folders[f].rows.size() > rowsPerPage) {
      // The index is already in the list, so its size before the push is the new page's number,
      // and also its position in the plan.
      pages.push_back(AidPage{"index-" + std::to_string(pages.size()) + ".html", {f}});
    } else {
      pages.front().folders.push_back(f);
    }
  }
  return pages;
}

void WriteAidPage(const Listing& listing, const std::vector<AidPage>& pages, size_t which,
                  const std::string& title, const std::function<void(const std::string&)>& write) {
  const AidPage& page = pages[which];
  const bool index = which == 0;
  const std::string heading = "Finding aid: " + Html(title);
  std::string html =
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  html += heading;
  // Every page but the first holds exactly one folder, which is why front() names it.
  if (!index) html += ", " + FolderHeading(listing.folders[page.folders.front()]);
  html += "</title>\n";
  // The mark ends inside the content attribute; the version and the closing quote on the next line
  // complete the tag.
  html += GeneratorMark;
  html += DOCCONV_VERSION "\">\n<style>\n";
  html += AidStyle;
  html += "</style>\n</head>\n<body>\n<header>\n<h1>" + heading + "</h1>\n";
  html += Made(listing);
  if (!index) html += "<p><a href=\"index.html\">Back to the finding aid</a></p>\n";
  html += "</header>\n<main>\n";
  const std::map<size_t, std::string> pageOf = PagesOfRows(listing, pages);
  if (index) {
    html += Totals(listing, pageOf, page.name);
    // The folders, each linked to where its rows are.
    html += "<nav>\n<h2>Folders</h2>\n";
    html += listing.folders.empty() ? "<p>None: the records hold no file yet.</p>\n" : "<ul>\n";
    size_t next = 1;
    for (size_t f = 0; f < listing.folders.size(); ++f) {
      const AidFolder& folder = listing.folders[f];
      std::string href = "#d" + std::to_string(f + 1);
      // Pages of their own come in folder order, so one index moving forward beside the loop
      // matches them up; the other folders are linked within this page.
      if (next < pages.size() && pages[next].folders.front() == f) href = pages[next++].name;
      html += "<li><a href=\"" + href + "\">" + FolderHeading(folder) +
              "</a>: " + Grouped(static_cast<int64_t>(folder.rows.size())) +
              (folder.rows.size() == 1 ? " file" : " files") + "</li>\n";
    }
    if (!listing.folders.empty()) html += "</ul>\n";
    html += "</nav>\n";
  }
  // The box starts hidden and the script reveals its parent element, so a reader without scripts
  // sees no dead control; the input must stay a direct child of this paragraph.
  html +=
      "<p class=\"filter\" hidden><label for=\"filter\">Show the files whose name, title or kind "
      "holds: </label><input type=\"search\" id=\"filter\"></p>\n";
  write(html);
  for (const size_t f : page.folders) {
    const AidFolder& folder = listing.folders[f];
    // The number comes from the folder's place in the listing, not on the page, so that it agrees
    // with the links of the index.
    html = "<section class=\"folder\" id=\"d" + std::to_string(f + 1) + "\">\n<h2>" +
           FolderHeading(folder) + "</h2>\n" + TableHead;
    for (const AidRow& row : folder.rows) {
      AppendRow(html, row);
      // Checked after each whole row, so a piece can pass 64 KiB by part of a row, but a large
      // folder is never held in memory as one string.
      if (html.size() >= 64 * 1024) {
        write(html);
        html.clear();
      }
    }
    html += "</tbody>\n</table>\n</section>\n";
    write(html);
  }
  // The script comes last because it looks up the filter box as soon as it runs, when the box must
  // already have been parsed.
  write(std::string("</main>\n") + FilterScript + "</body>\n</html>\n");
}

}  // namespace tree
