#!/usr/bin/env python3
"""The finding aid and an access copy as a reader sees them: in headless
Chromium, driven through the DevTools protocol over a pipe.

A tree of the corpus documents, the example archive, names with '<', '&',
'"' and bytes that are not UTF-8, a modern text, a DOS text and a program
is converted in all three formats into one target folder, its record
written (by the runs, or by record_tree where they write none), and its
finding aid made with docconv-tree --index. Then, from the DOM that the
browser built: the finding aid has a row for every file, every link of it
leads to a file, the odd names are shown escaped and their links open;
the installation workbook's underlined and bold headings are underlined
and bold, its page breaks break pages when printed; neither page holds a
script error, a console message or a resource from anywhere; both pass
tidy. A screenshot of each is left in OUT_DIR for a person to look at.

Usage: browser_test.py DOCCONV_TREE RECORD_TREE CORPUS_DIR SOURCE_DIR OUT_DIR
Exit 77 is a skip, saying why (no browser, no corpus); in CI, which
installs chromium and tidy, a missing one fails.
"""

import base64
import hashlib
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse

TREE, RECORD_TREE, CORPUS, SOURCE, OUT = sys.argv[1:6]
FAILURES = []


def fail(what):
    FAILURES.append(what)
    print("FAIL: " + what, file=sys.stderr)


def check(what, expected, actual):
    if expected != actual:
        fail(f"{what}: expected [{expected!r}], got [{actual!r}]")


def skip(why):
    if os.environ.get("CI"):
        print(f"FAIL: {why}, but CI must run this test (.ci/packages)", file=sys.stderr)
        sys.exit(1)
    print("SKIPPED: " + why)
    sys.exit(77)


def chromium():
    """The browser: DOCCONV_CHROMIUM, else chromium or Debian's headless
    shell on the PATH."""
    wanted = os.environ.get("DOCCONV_CHROMIUM")
    if wanted:
        return wanted if shutil.which(wanted) else None
    for name in ("chromium", "chromium-headless-shell", "chromium-browser"):
        if shutil.which(name):
            return shutil.which(name)
    return None


class Browser:
    """Headless Chromium of a profile of its own, spoken to through the
    DevTools protocol on descriptors 3 and 4 (--remote-debugging-pipe):
    JSON messages ended by NUL."""

    def __init__(self, program, profile):
        to_browser, from_browser = os.pipe(), os.pipe()
        args = [program, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--user-data-dir=" + profile, "--remote-debugging-pipe",
                "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")

        def descriptors():
            # dup first: a descriptor already 3 or 4 keeps its close-on-exec.
            reading, writing = os.dup(to_browser[0]), os.dup(from_browser[1])
            os.dup2(reading, 3)
            os.dup2(writing, 4)

        self.log = open(os.path.join(os.path.dirname(profile), "chromium.log"), "wb")
        self.process = subprocess.Popen(args, preexec_fn=descriptors, close_fds=False,
                                        stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=self.log, start_new_session=True)
        os.close(to_browser[0])
        os.close(from_browser[1])
        self.out = to_browser[1]
        self.inp = from_browser[0]
        self.buffer = b""
        self.next_id = 0
        self.events = []

    def send(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.out, json.dumps(message).encode() + b"\0")
        return self.next_id

    def receive(self, timeout):
        end = time.monotonic() + timeout
        while b"\0" not in self.buffer:
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.inp], [], [], left)[0]:
                raise TimeoutError("the browser said nothing for %d s" % timeout)
            data = os.read(self.inp, 1 << 16)
            if not data:
                raise EOFError("the browser ended")
            self.buffer += data
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=None, timeout=30):
        wanted = self.send(method, params, session)
        while True:
            message = self.receive(timeout)
            if message.get("id") == wanted:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message.get("result", {})
            self.events.append(message)

    def wait_for(self, method, timeout=30):
        for i, event in enumerate(self.events):
            if event.get("method") == method:
                return self.events.pop(i)
        while True:
            message = self.receive(timeout)
            if message.get("method") == method:
                return message
            self.events.append(message)

    def close(self):
        """Ends the browser it started, by its own process group's id."""
        try:
            self.call("Browser.close", timeout=10)
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        os.close(self.out)
        os.close(self.inp)
        self.log.close()


class Tab:
    """One page of the browser, with what it said while it loaded."""

    def __init__(self, browser):
        self.browser = browser
        target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = browser.call("Target.attachToTarget",
                                    {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Page", "Runtime", "Log"):
            self.call(domain + ".enable")
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": 1200, "height": 1500, "deviceScaleFactor": 1, "mobile": False})

    def call(self, method, params=None):
        return self.browser.call(method, params, self.session)

    def open(self, url):
        """Opens url: the error the navigation met, or None."""
        self.browser.events.clear()
        result = self.call("Page.navigate", {"url": url})
        if result.get("errorText"):
            return result["errorText"]
        self.browser.wait_for("Page.loadEventFired")
        time.sleep(0.2)  # what a page's script says at its load is in by then
        return None

    def said(self):
        """Every console message, script error and log entry of an error
        or a warning since the page was opened."""
        said = []
        for event in self.browser.events:
            method, params = event.get("method"), event.get("params", {})
            if method == "Runtime.consoleAPICalled":
                said.append("console." + params.get("type", "") + ": " +
                            " ".join(str(a.get("value", a.get("description", "")))
                                     for a in params.get("args", [])))
            elif method == "Runtime.exceptionThrown":
                said.append("exception: " + json.dumps(params.get("exceptionDetails", {})))
            elif method == "Log.entryAdded" and params["entry"]["level"] in ("error", "warning"):
                said.append("log: " + params["entry"].get("text", ""))
        return said

    def value(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def screenshot(self, path):
        shot = self.call("Page.captureScreenshot", {"format": "png"})
        with open(path, "wb") as f:
            f.write(base64.b64decode(shot["data"]))


def run(*args):
    done = subprocess.run(args, capture_output=True)
    return done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode(
        errors="replace")


def carried(name):
    """A name as the pages show it: UTF-8 kept, '%', controls and bytes
    that are no UTF-8 as %XX (the exports' carried text)."""
    out, i = "", 0
    while i < len(name):
        for n in (4, 3, 2, 1):
            piece = name[i:i + n]
            try:
                text = piece.decode("utf-8")
            except UnicodeDecodeError:
                continue
            if len(text) == 1 and (n > 1 or (0x20 <= piece[0] < 0x7F and piece != b"%")):
                out += text
                i += n
                break
        else:
            out += "%%%02X" % name[i]
            i += 1
    return out


def make_tree(source):
    os.makedirs(os.path.join(source, b"corpus"))
    for name in sorted(os.listdir(CORPUS)):
        if name.endswith(".bin"):
            shutil.copy(os.fsencode(os.path.join(CORPUS, name)),
                        os.path.join(source, b"corpus", os.fsencode(name)))
    shutil.copytree(os.fsencode(os.path.join(SOURCE, "examples", "archive")),
                    os.path.join(source, b"archive"))
    sample = os.fsencode(os.path.join(SOURCE, "examples", "SAMPLE.DOC"))
    os.makedirs(os.path.join(source, b"odd"))
    for name in (b'An <Ode> & "Odds" \xe9t\xe9.doc', "Brief an Müller.doc".encode()):
        shutil.copy(sample, os.path.join(source, b"odd", name))
    with open(os.path.join(source, b"NOTES.txt"), "wb") as f:
        f.write(b"The letters of 1987 are in Club letters/1987.\n")
    with open(os.path.join(source, b"BRIEF.TXT"), "wb") as f:
        f.write(b"Lieber Herr M\x81ller,\r\nIhre Frau Wei\xe1\r\n")
    with open(os.path.join(source, b"TOOL.EXE"), "wb") as f:
        f.write(b"MZ\x90\x00\x03" + b"\x01" * 300)
    files = []
    for folder, _, names in os.walk(source):
        files += [os.path.relpath(os.path.join(folder, n), source) for n in names]
    return sorted(files)


def main():
    program = chromium()
    if program is None:
        skip("no Chromium here (Debian package chromium; or set DOCCONV_CHROMIUM)")
    if not os.path.exists(os.path.join(CORPUS, "doc14.bin")):
        skip(f"no corpus at {CORPUS} (its installation workbook, doc14.bin, is the page read)")
    if shutil.which("tidy") is None:
        skip("tidy is missing (Debian package tidy)")
    os.makedirs(OUT, exist_ok=True)
    work = tempfile.mkdtemp(prefix="browser_test.")
    try:
        source, target = os.path.join(work, "src").encode(), os.path.join(work, "out").encode()
        files = make_tree(source)
        for options in ([], ["--to", "text"], ["--to", "html"]):
            status, _, err = run(TREE, "-q", *options, source, target)
            check(f"docconv-tree {' '.join(options)}: status", 0, status)
        if not os.path.exists(os.path.join(target, b"docconv-record.sqlite")):
            status, _, err = run(RECORD_TREE, source, target)
            check("record_tree: status " + err, 0, status)
        status, out, err = run(TREE, "--index", target)
        check("--index: status " + err, 0, status)
        index = os.path.join(target, b"index.html")
        workbook = os.path.join(target, b"corpus", b"doc14.bin.html")
        for page in (index, workbook):
            status, _, said = run("tidy", "-e", "-q", page)
            check(f"tidy {os.path.basename(page)}", "", said)

        browser = Browser(program, os.path.join(work, "profile"))
        try:
            tab = Tab(browser)
            check_index(tab, index, target, files)
            check_workbook(tab, workbook, source)
        finally:
            browser.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if FAILURES:
        print(f"browser: {len(FAILURES)} failures", file=sys.stderr)
        return 1
    print(f"browser: passed; the screenshots are in {OUT}")
    return 0


def url_of(path):
    return "file://" + urllib.parse.quote(path)


def check_index(tab, index, target, files):
    error = tab.open(url_of(index))
    check("the finding aid opens", None, error)
    tab.screenshot(os.path.join(OUT, "index.png"))
    rows = tab.value("""Array.from(document.querySelectorAll('tbody tr')).map(row => ({
        name: row.querySelector('td.name').textContent,
        path: row.querySelector('td.path').textContent,
        kind: row.querySelector('td.kind').textContent,
        links: Array.from(row.querySelectorAll('td.links a')).map(a => [a.textContent, a.href])}))""")
    check("a row for every file", sorted(carried(f) for f in files), sorted(r["path"] for r in rows))
    for row in rows:
        labels = [label for label, _ in row["links"]]
        expected = {"document": ["HTML", "target", "text"], "dos-text": ["HTML", "copy", "text"]}
        check(f"{row['path']}: its links", expected.get(row["kind"], ["copy"]), sorted(labels))
        for label, href in row["links"]:
            # The browser's own reading of the link, back to the bytes of a path.
            path = urllib.parse.unquote_to_bytes(urllib.parse.urlparse(href).path)
            if not os.path.isfile(path):
                fail(f"{row['path']}: its {label} link {href} leads to no file")
    odd = [r for r in rows if r["path"].startswith("odd/An")]
    check("the odd name shown escaped", ['An <Ode> & "Odds" %E9t%E9.doc'], [r["name"] for r in odd])
    check("what the finding aid said", [], tab.said())
    check("no resource from anywhere", 0,
          tab.value("performance.getEntriesByType('resource').length"))
    # The filter, where script runs: only the rows that hold what is typed.
    check("the filter box is shown", False, tab.value("document.querySelector('p.filter').hidden"))
    shown = tab.value("""(() => { const box = document.getElementById('filter');
        box.value = 'installation workbook'; box.dispatchEvent(new Event('input'));
        return Array.from(document.querySelectorAll('tbody tr')).filter(r => !r.hidden)
          .map(r => r.querySelector('td.path').textContent); })()""")
    check("the filter", ["corpus/doc14.bin"], shown)
    # The odd name's page opens from its link, as the browser resolves it.
    pages = [href for r in odd for label, href in r["links"] if label == "HTML"]
    if len(pages) == 1:
        check("the odd name's page opens", None, tab.open(pages[0]))
        check("the odd name's page", "CLUB NEWSLETTER", tab.value("document.title"))
    else:
        fail(f"the odd name's page: {pages}")


def check_workbook(tab, page, source):
    error = tab.open(url_of(page))
    check("the workbook opens", None, error)
    tab.screenshot(os.path.join(OUT, "doc14.bin.png"))
    check("its title", "The ZCPR3 INSTALLATION WORKBOOK", tab.value("document.title"))
    with open(os.path.join(source, b"corpus", b"doc14.bin"), "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    check("its SHA-256", digest, tab.value(
        "document.querySelector('meta[name=\"docconv.source-sha256\"]').content"))
    # What a reader sees: the style the browser computed for each word.
    looks = tab.value("""(() => {
        const look = el => { const s = getComputedStyle(el);
          return [el.textContent, s.textDecorationLine, Number(s.fontWeight) >= 700]; };
        return Array.from(document.querySelectorAll('u, b')).map(look); })()""")
    for word in ("Objective", "Required_Files", "References", "Instructions"):
        if not any(text == word and "underline" in line for text, line, _ in looks):
            fail(f"'{word}' is not underlined")
    for words in ("About this Workbook", "Overview of ZCPR3 Installation",
                  "The ZCPR3 INSTALLATION WORKBOOK"):
        if not any(text == words and bold for text, _, bold in looks):
            fail(f"'{words}' is not bold")
    breaks = tab.value("""Array.from(document.querySelectorAll('hr.page'))
        .map(hr => getComputedStyle(hr).breakBefore)""")
    check("its 18 page breaks, each breaking the page", ["page"] * 18, breaks)
    # Printed, the pages break there: as many pages as the breaks make, at least.
    pdf = base64.b64decode(tab.call("Page.printToPDF")["data"])
    pages = sum(pdf.count(b"/Type /Page" + end) for end in (b"\n", b"\r", b" ", b"/", b">"))
    if pages and pages < 19:
        fail(f"printed, it has {pages} pages for its 18 page breaks")
    check("no script", 0, tab.value("document.scripts.length"))
    check("no resource from anywhere", 0,
          tab.value("performance.getEntriesByType('resource').length"))
    check("what the workbook said", [], tab.said())


if __name__ == "__main__":
    sys.exit(main())
