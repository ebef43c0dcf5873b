#!/usr/bin/env python3
"""Every example of the pages is run by a test, or says why not.

In the README and docs/*.md, every indented code block, and every table
with a column headed "example", follows a marker line (blank lines
between): '<!-- tests/SCRIPT: NAME -->', naming the test script that runs
it as written, or '<!-- not run: REASON -->'. In the manual pages, every
.EX or .nf block follows '.\\" tests/SCRIPT: NAME' or '.\\" not run: REASON'
on the line before. SCRIPT must be a file of tests/ that names NAME, and
no page may hold a marker twice. (The DOS pages, DOCCONV.TXT and README.TXT,
are read by DOS users as they are and hold no markers: tests/pages_test.sh
runs every DOCCONV command line of theirs.)

Usage: page_examples.py SOURCE_DIR
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
problems = []
seen = {}
markdown_marker = re.compile(r"\s*<!-- (?:tests/(\S+): (.+?)|not run: .+) -->$")
manual_marker = re.compile(r'\.\\" (?:tests/(\S+): (.+)|not run: .+)$')


def claim(page, number, match):
    script, name = match.group(1), match.group(2)
    where = f"{page}:{number}"
    if script is None:
        return
    if (page, script, name) in seen:
        problems.append(f"{where}: the marker of line {seen[page, script, name]} again")
        return
    seen[page, script, name] = number
    path = root / "tests" / script
    if not path.is_file():
        problems.append(f"{where}: no test script tests/{script}")
    elif name not in path.read_text():
        problems.append(f"{where}: tests/{script} never names '{name}'")


def markdown(page):
    rel = page.relative_to(root)
    previous = ""  # the last line that is not blank
    blank_before = in_block = False
    for number, line in enumerate(page.read_text().splitlines(), 1):
        if not line.strip():
            blank_before = True
            continue
        indented = re.match(r" {4,}\S", line)
        starts = indented and blank_before and not in_block
        in_block = bool(indented) and (in_block or starts)
        table = (line.startswith("|") and not previous.startswith("|")
                 and re.search(r"\|\s*example\s*\|", line))
        if starts or table:
            match = markdown_marker.match(previous)
            if match:
                claim(rel, number, match)
            else:
                problems.append(f"{rel}:{number}: an example without a marker before it")
        previous = line
        blank_before = False


def manual(page):
    lines = page.read_text().splitlines()
    rel = page.relative_to(root)
    for number, line in enumerate(lines, 1):
        if line in (".EX", ".nf"):
            match = manual_marker.match(lines[number - 2]) if number > 1 else None
            if match:
                claim(rel, number, match)
            else:
                problems.append(f"{rel}:{number}: an example without a marker before it")


for page in [root / "README.md", *sorted((root / "docs").glob("*.md"))]:
    markdown(page)
for page in [*sorted(root.glob("docs/*.[1-9]")), *sorted(root.glob("tools/*.[1-9]"))]:
    manual(page)
for problem in problems:
    print(problem)
print(f"{len(seen)} examples run by tests, {len(problems)} problems")
print("Mark each example: '<!-- tests/SCRIPT: NAME -->' (or '.\\\" tests/SCRIPT: NAME' in a"
      " manual page) before it, with NAME run by tests/SCRIPT, or '<!-- not run: REASON -->'."
      if problems else "")
sys.exit(1 if problems else 0)
