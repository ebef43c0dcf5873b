#!/usr/bin/env python3
"""Throughput benchmark of docconv against the peers a user already has.

Builds a release binary, generates synthetic source documents (bench/gendoc.cc)
in a scratch directory, and measures, with the page cache warm:
  - median wall and CPU time of cat, tr, dd (the plain read and write loop
    that cat's in-kernel copy skips), dos2unix -f -n and docconv on the main
    document, run alternately, and docconv's ratio to each;
  - time per byte of docconv and cat from 1 MiB to 1 GiB;
  - peak resident memory (/usr/bin/time -v) for a 1 MiB and a 1 GiB source;
  - system calls (strace -c -f) of cat and docconv;
  - instructions per source byte (valgrind --tool=callgrind), a figure that
    stays stable on a noisy machine.
Missing peers are installed with apt-get when running as root. Last it
lists the throughput targets, each met or missed with the measured figure.

    bench/bench.py            # the full run (a few minutes, about 3 GiB of disk)
    bench/bench.py --quick    # small sizes, a few seconds: keeps the script working
"""

import argparse
import atexit
import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MIB = 1 << 20
PEERS = {"dos2unix": "dos2unix", "/usr/bin/time": "time", "strace": "strace", "valgrind": "valgrind"}


def log(message):
    print(message, file=sys.stderr, flush=True)


def ensure_tools(install):
    missing = [pkg for tool, pkg in PEERS.items() if shutil.which(tool) is None]
    if missing and install and os.geteuid() == 0:
        log(f"installing {' '.join(missing)}")
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        subprocess.run(["apt-get", "update", "-qq"], env=env, check=False, stdin=subprocess.DEVNULL)
        subprocess.run(["apt-get", "install", "-y", "-qq", "--no-install-recommends", *missing],
                       env=env, check=False, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    have = {tool: shutil.which(tool) is not None for tool in PEERS}
    for tool, present in have.items():
        if not present:
            log(f"note: {tool} is missing; its figures are left out")
    return have


def build(build_dir):
    log(f"building the release binary in {build_dir}")
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                    "-DBUILD_TESTING=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "--target", "docconv", "docconv-tree", "docconv_gendoc",
                    "-j", str(os.cpu_count() or 2)], check=True, stdout=subprocess.DEVNULL)
    # DOCCONV.COM, where this machine can build it, for its size.
    subprocess.run(["cmake", "--build", build_dir, "--target", "docconv_com"], check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return (os.path.join(build_dir, "docconv"), os.path.join(build_dir, "docconv-tree"),
            os.path.join(build_dir, "bench", "docconv_gendoc"))


class Bench:
    def __init__(self, args, docconv, tree, gendoc, tools):
        self.args = args
        self.docconv = docconv
        self.tree = tree
        self.gendoc = gendoc
        self.tools = tools
        self.dir = args.dir
        self.made = set()

    # -- files -------------------------------------------------------------

    def source(self, size):
        """Generates the document of this size; its 8.3 name in the scratch dir."""
        name = self.name_of(size)
        path = os.path.join(self.dir, name)
        if size not in self.made:
            log(f"generating {size // 1024} KiB document {path}")
            subprocess.run([self.gendoc, str(size), path], check=True)
            self.made.add(size)
        subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)  # warm the cache
        return name

    def clean_outputs(self):
        for name in ("COPY", "OUT", "TARGET.TXT", "TREE.TXT", "TEXT.TXT"):
            try:
                os.unlink(os.path.join(self.dir, name))
            except FileNotFoundError:
                pass

    def drop(self, name):
        """Done with a source: only the outputs go; sources stay for the run."""
        self.clean_outputs()

    def remove_sources(self):
        for size in self.made:
            try:
                os.unlink(os.path.join(self.dir, self.name_of(size)))
            except FileNotFoundError:
                pass

    @staticmethod
    def name_of(size):
        return f"S{size // 1024}.DOC" if size < MIB else f"S{size // MIB}M.DOC"

    # -- commands ----------------------------------------------------------

    def commands(self, name):
        """(label, argv, stdin file, stdout file) for every command compared."""
        cmds = [
            ("cat", ["cat", name], None, "COPY"),
            ("tr", ["tr", "\\200-\\377", "\\000-\\177"], name, "OUT"),
            # The plain read and write loop that cat's in-kernel copy skips.
            ("dd", ["dd", f"if={name}", "of=COPY", "bs=128K", "status=none"], None, None),
        ]
        if self.tools["dos2unix"]:
            cmds.append(("dos2unix", ["dos2unix", "-q", "-f", "-n", name, "OUT"], None, None))
        cmds.append(("docconv", [self.docconv, name, "TARGET.TXT"], None, None))
        return cmds

    def tree_commands(self, name):
        """The same document through docconv-tree, in both formats, with no
        wait for the disk: the conversions and their writes alone."""
        return [
            ("tree", [self.tree, "-q", "--no-sync", name, "TREE.TXT"], None, None),
            ("text", [self.tree, "-q", "--no-sync", "--to", "text", name, "TEXT.TXT"], None, None),
        ]

    def run(self, argv, stdin=None, stdout=None, prefix=()):
        """Runs one command in the scratch dir; (wall seconds, stderr text)."""
        self.clean_outputs()
        fin = open(os.path.join(self.dir, stdin), "rb") if stdin else subprocess.DEVNULL
        fout = open(os.path.join(self.dir, stdout), "wb") if stdout else subprocess.PIPE
        try:
            start = time.perf_counter()
            proc = subprocess.Popen([*prefix, *argv], cwd=self.dir, stdin=fin, stdout=fout,
                                    stderr=subprocess.PIPE)
            out, err = proc.communicate()
            wall = time.perf_counter() - start
        finally:
            if stdin:
                fin.close()
            if stdout:
                fout.close()
        if proc.returncode != 0:
            raise RuntimeError(f"{' '.join(argv)} failed: {err.decode(errors='replace')}")
        if argv[0] == self.docconv and not prefix and out != b"Starting Conversion\r\nConversion Complete\r\n":
            raise RuntimeError(f"docconv said {out!r}")
        return wall, err.decode(errors="replace")

    def timed(self, argv, stdin, stdout):
        # Popen reaps the child itself, so CPU time comes from the children's
        # usage counters before and after.
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        wall, _ = self.run(argv, stdin, stdout)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        return wall, cpu

    # -- measurements ------------------------------------------------------

    def compare(self, size, text=False):
        name = self.source(size)
        cmds = self.commands(name) + (self.tree_commands(name) if text else [])
        walls = {c[0]: [] for c in cmds}
        cpus = {c[0]: [] for c in cmds}
        for c in cmds:  # one warm-up run each
            self.timed(c[1], c[2], c[3])
        for _ in range(self.args.runs):
            for label, argv, fin, fout in cmds:
                wall, cpu = self.timed(argv, fin, fout)
                walls[label].append(wall)
                cpus[label].append(cpu)
        self.drop(name)
        return {label: (statistics.median(walls[label]), statistics.median(cpus[label])) for label in walls}

    def scaling(self, sizes):
        rows = []
        for size in sizes:
            name = self.source(size)
            runs = self.args.runs if size >= 16 * MIB else self.args.runs * 4
            wall = {"cat": [], "docconv": []}
            cmds = [c for c in self.commands(name) if c[0] in wall]
            for c in cmds:
                self.timed(c[1], c[2], c[3])
            for _ in range(runs):
                for label, argv, fin, fout in cmds:
                    wall[label].append(self.timed(argv, fin, fout)[0])
            rows.append((size, statistics.median(wall["cat"]), statistics.median(wall["docconv"])))
            self.drop(name)
        return rows

    def peak_rss(self, size):
        """Median peak RSS in KiB of cat and docconv: single runs vary by the
        loader's and libc's pages."""
        name = self.source(size)
        samples = {"cat": [], "docconv": []}
        for _ in range(self.args.runs):
            for label, argv, fin, fout in self.commands(name):
                if label in samples:
                    _, err = self.run(argv, fin, fout, prefix=("/usr/bin/time", "-v"))
                    found = re.search(r"Maximum resident set size \(kbytes\): (\d+)", err)
                    samples[label].append(int(found.group(1)))
        self.drop(name)
        return {label: int(statistics.median(values)) for label, values in samples.items()}

    def syscalls(self, size):
        name = self.source(size)
        result = {}
        for label, argv, fin, fout in self.commands(name):
            if label not in ("cat", "docconv"):
                continue
            _, err = self.run(argv, fin, fout, prefix=("strace", "-c", "-f"))
            counts = {}
            total = 0
            for line in err.splitlines():
                fields = line.split()
                if len(fields) >= 5 and fields[0][0].isdigit() and fields[-1] != "total":
                    counts[fields[-1]] = int(fields[3])
                elif len(fields) >= 4 and fields[-1] == "total":
                    total = int(fields[3])
            if total == 0:
                raise RuntimeError("no summary from strace")
            result[label] = (total, counts.get("read", 0), counts.get("write", 0),
                             counts.get("copy_file_range", 0))
        self.drop(name)
        return result

    def instructions(self, size):
        name = self.source(size)
        _, err = self.run([self.docconv, name, "TARGET.TXT"], prefix=(
            "valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"))
        self.drop(name)
        return int(re.search(r"Collected : (\d+)", err).group(1)) / size


def size_text(size):
    return f"{size // MIB} MiB" if size >= MIB else f"{size // 1024} KiB"


def free_bytes(path):
    stat = os.statvfs(path)
    return stat.f_bavail * stat.f_frsize


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true", help="small sizes and 3 runs (seconds)")
    parser.add_argument("--runs", type=int, help="runs per command (default 7, quick 3)")
    parser.add_argument("--dir", default=os.path.join(os.environ.get("TMPDIR", "/tmp"), "docconv-bench"),
                        help="scratch directory for the documents (default $TMPDIR/docconv-bench)")
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build", "bench-release"),
                        help="build directory of the release binary (default build/bench-release)")
    parser.add_argument("--no-install", action="store_true", help="never apt-get missing peers")
    args = parser.parse_args()
    if args.runs is None:
        args.runs = 3 if args.quick else 7

    tools = ensure_tools(not args.no_install)
    docconv, tree, gendoc = build(args.build_dir)
    os.makedirs(args.dir, exist_ok=True)

    if args.quick:
        main_size, scale_sizes, rss_sizes, strace_size, grind_size = 4 * MIB, [MIB, 4 * MIB], [MIB, 4 * MIB], 4 * MIB, MIB
    else:
        main_size, scale_sizes = 256 * MIB, [MIB, 16 * MIB, 256 * MIB, 1024 * MIB]
        rss_sizes, strace_size, grind_size = [MIB, 1024 * MIB], 64 * MIB, 4 * MIB
    # Every source of the run stays until the end, with up to two outputs of
    # the largest at once.
    def needed():
        sizes = set(scale_sizes + rss_sizes + [main_size, strace_size, grind_size])
        return sum(sizes) + 2 * max(sizes)

    room = free_bytes(args.dir) - 256 * MIB
    while needed() > room and max(scale_sizes) > MIB:
        biggest = max(scale_sizes + rss_sizes)
        log(f"note: too little free space in {args.dir} for {size_text(biggest)}; scaling down")
        scale_sizes = [s for s in scale_sizes if s < biggest] or [MIB]
        rss_sizes = [s if s < biggest else biggest // 4 for s in rss_sizes]
        main_size = min(main_size, max(scale_sizes))

    bench = Bench(args, docconv, tree, gendoc, tools)
    atexit.register(bench.remove_sources)
    cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "?")
    out = []
    out.append(f"docconv benchmark, {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, "
               f"{os.cpu_count()} CPUs, {cpu}, load average {os.getloadavg()[0]:.1f}; "
               f"medians of {args.runs} runs, page cache warm")
    out.append("")

    log(f"comparing on {size_text(main_size)}")
    medians = bench.compare(main_size, text=True)
    text_medians = {label: medians.pop(label) for label in ("tree", "text")}
    d_wall, d_cpu = medians["docconv"]
    out.append(f"| command on {size_text(main_size)} | wall s | CPU s | docconv faster by |")
    out.append("|---|---:|---:|---:|")
    shown = {"cat": "cat SOURCE > COPY", "tr": "tr '\\200-\\377' '\\000-\\177' < SOURCE > OUT",
             "dos2unix": "dos2unix -f -n SOURCE OUT",
             "dd": "dd if=SOURCE of=COPY bs=128K", "docconv": "docconv SOURCE TARGET"}
    for label, (wall, cpu_s) in medians.items():
        ratio = "" if label == "docconv" else f"{wall / d_wall:.2f}x"
        out.append(f"| `{shown[label]}` | {wall:.3f} | {cpu_s:.3f} | {ratio} |")
    out.append("")
    out.append(f"| readable text on {size_text(main_size)} | wall s | CPU s | against the target conversion |")
    out.append("|---|---:|---:|---:|")
    tree_wall = text_medians["tree"][0]
    shown_tree = {"tree": "docconv-tree --no-sync SOURCE TARGET",
                  "text": "docconv-tree --no-sync --to text SOURCE TARGET"}
    for label, (wall, cpu_s) in text_medians.items():
        out.append(f"| `{shown_tree[label]}` | {wall:.3f} | {cpu_s:.3f} | {wall / tree_wall:.2f}x |")
    out.append("")

    log("time per byte")
    out.append("| source | cat ns/byte | docconv ns/byte | docconv / cat |")
    out.append("|---:|---:|---:|---:|")
    per_byte_rows = bench.scaling(scale_sizes)
    for size, cat_wall, doc_wall in per_byte_rows:
        out.append(f"| {size_text(size)} | {cat_wall * 1e9 / size:.3f} | {doc_wall * 1e9 / size:.3f} | "
                   f"{doc_wall / cat_wall:.2f} |")
    out.append("")

    rss_rows = []
    if tools["/usr/bin/time"]:
        log("peak memory")
        out.append("| source | cat peak RSS KiB (median) | docconv peak RSS KiB (median) |")
        out.append("|---:|---:|---:|")
        for size in rss_sizes:
            rss = bench.peak_rss(size)
            rss_rows.append(rss)
            out.append(f"| {size_text(size)} | {rss['cat']} | {rss['docconv']} |")
        out.append("")

    calls = None
    if tools["strace"]:
        log("system calls")
        try:
            calls = bench.syscalls(strace_size)
        except RuntimeError as error:
            log(f"note: strace cannot trace here ({error}); system calls left out")
    if calls:
        out.append(f"| system calls on {size_text(strace_size)} | total | read | write | copy_file_range |")
        out.append("|---|---:|---:|---:|---:|")
        for label, (total, reads, writes, copies) in calls.items():
            out.append(f"| {label} | {total} | {reads} | {writes} | {copies} |")
        out.append("")

    per_byte = None
    if tools["valgrind"]:
        log("instruction count")
        try:
            per_byte = bench.instructions(grind_size)
            out.append(f"docconv: {per_byte:.2f} instructions per source byte "
                       f"(callgrind, {size_text(grind_size)})")
        except (RuntimeError, AttributeError) as error:
            log(f"note: valgrind failed ({error}); instruction count left out")
    com = os.path.join(args.build_dir, "DOCCONV.COM")
    com_bytes = os.path.getsize(com) if os.path.exists(com) else None
    if com_bytes is not None:
        out.append(f"DOCCONV.COM: {com_bytes} bytes")

    # The targets, each as met or as the measured figure.
    def verdict(ok):
        return "met" if ok else "missed"

    out.append("")
    out.append("| target | measured | |")
    out.append("|---|---:|---|")
    cat_ratio = d_wall / medians["cat"][0]
    out.append(f"| wall at most 2.0x `cat` | {cat_ratio:.2f}x | {verdict(cat_ratio <= 2.0)} |")
    tr_ratio = medians["tr"][0] / d_wall
    out.append(f"| at least 2.2x faster than `tr` | {tr_ratio:.2f}x | {verdict(tr_ratio >= 2.2)} |")
    if "dos2unix" in medians:
        d2u_ratio = medians["dos2unix"][0] / d_wall
        out.append(f"| at least 10x faster than `dos2unix -f -n` | {d2u_ratio:.2f}x | {verdict(d2u_ratio >= 10)} |")
    if per_byte is not None:
        out.append(f"| at most 3.5 instructions per source byte ({size_text(grind_size)}) "
                   f"| {per_byte:.2f} | {verdict(per_byte <= 3.5)} |")
    if tools["/usr/bin/time"] and len(rss_rows) > 1:
        spread = max(r["docconv"] for r in rss_rows) - min(r["docconv"] for r in rss_rows)
        above = max(r["docconv"] - r["cat"] for r in rss_rows)
        out.append(f"| peak RSS the same (64 KiB) from {size_text(rss_sizes[0])} to {size_text(rss_sizes[-1])} "
                   f"| {spread} KiB apart | {verdict(spread <= 64)} |")
        out.append(f"| peak RSS at most 1 MiB above `cat` | {above} KiB above | {verdict(above <= 1024)} |")
    # Process start-up weighs on the smallest size; flatness is judged from 16 MiB up.
    rates = [doc_wall / size for size, _, doc_wall in per_byte_rows if size >= 16 * MIB] or \
        [doc_wall / size for size, _, doc_wall in per_byte_rows]
    growth = max(rates) / min(rates)
    out.append(f"| time per byte flat (from 16 MiB up) | {growth:.2f}x largest/smallest | {verdict(growth <= 1.15)} |")
    if calls:
        _, reads, writes, _ = calls["docconv"]
        expected = 2 * strace_size / (128 * 1024)
        out.append(f"| system calls by size / 128 KiB host buffer | {reads + writes} read+write for "
                   f"{expected:.0f} buffers | {verdict(reads + writes <= 1.1 * expected + 16)} |")
    if com_bytes is not None:
        out.append(f"| DOCCONV.COM under 10 KB | {com_bytes} bytes | {verdict(com_bytes < 10240)} |")
    text_ratio = text_medians["text"][0] / tree_wall
    out.append(f"| `--to text` at most 1.5x the target conversion | {text_ratio:.2f}x | "
               f"{verdict(text_ratio <= 1.5)} |")
    text_tr = medians["tr"][0] / text_medians["text"][0]
    out.append(f"| `--to text` ahead of `tr` | {text_tr:.2f}x faster | {verdict(text_tr > 1.0)} |")

    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
