#!/usr/bin/env python3
"""Every relative link of the README and of docs/*.md leads to a file of
the source tree, and every #anchor to a heading of the page it names; with
--installed, the same of every page (*.md) of an installed documentation
folder, where the links must lead to files installed there.

Usage: doc_links.py SOURCE_DIR
       doc_links.py --installed DOC_DIR
"""
import pathlib
import re
import sys

installed = sys.argv[1] == "--installed"
root = pathlib.Path(sys.argv[-1])
if installed:
    pages = sorted(root.rglob("*.md"))
else:
    pages = [root / "README.md", *sorted((root / "docs").glob("*.md"))]
link = re.compile(r"\]\(([^)\s]+)\)")


def anchors(page):
    # Headings as GitHub names them: lower case, punctuation dropped but
    # for hyphens, blanks made hyphens.
    names = set()
    for line in page.read_text().splitlines():
        m = re.match(r"#+\s+(.*)", line)
        if m:
            text = re.sub(r"[^\w\- ]", "", m.group(1).lower())
            names.add(text.replace(" ", "-"))
    return names


failures = 0
for page in pages:
    text = page.read_text()
    # Code blocks and code spans hold no links.
    text = re.sub(r"^    .*$", "", text, flags=re.M)
    text = re.sub(r"`[^`]*`", "", text)
    for target in link.findall(text):
        if re.match(r"[a-z]+:", target):
            continue
        path, _, anchor = target.partition("#")
        dest = (page.parent / path) if path else page
        if not dest.exists():
            print(f"{page.relative_to(root)}: no file {path}")
            failures += 1
        elif anchor and anchor not in anchors(dest):
            print(f"{page.relative_to(root)}: no heading #{anchor} in {dest.relative_to(root)}")
            failures += 1
print(f"{len(pages)} pages, {failures} broken links")
sys.exit(1 if failures else 0)
