#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_convert into fuzz/seeds/.

Each seed is one input in the layout fuzz_convert.cc reads: a flags byte,
the faults, the command tail when the flags ask for one, then the source.
"""
import os

SERVICES = ["open", "create", "close", "read", "write", "print", "set-transfer-area"]


KERNELS = ["any", "scalar", "sse4.1", "avx2"]


def seed(source, faults=(), tail=None, existing_target=False, spans=None):
    """spans: (records a span holds at most, 1 to 63 or 1024; kernel name)"""
    flags = (1 if tail is not None else 0) | (2 if existing_target else 0) | (len(faults) << 2)
    flags |= 0x20 if spans is not None else 0
    out = bytearray([flags])
    for service, nth, status, persistent in faults:
        out += bytes([SERVICES.index(service) | (0x80 if persistent else 0), nth - 1, status])
    if spans is not None:
        records, kernel = spans
        out += bytes([(records % 1024) | KERNELS.index(kernel) << 6])
    if tail is not None:
        out += bytes([len(tail)]) + tail
    return bytes(out + source)


# A short document with every kind of dot line and every kind of byte.
DOC = (b".PA\r\n\xc8\xe5\xec\xec\xef\xa0world\x8d\n"
       b".pa rest\r\n.CP 5\r\n.PN 12\r\n.Pn  7\r\n.pn\r\nabc def\r\n.PL 66\r\n.P\r\n..a\r\n.XY\r\n.\r\n"
       b"\x2e\xd0\xc1\r\n\x2e\xae\r\n\xaePA\r\n.PA x\x02y\x1fz\r\n.PN 3\x8d\n"
       b"bold\x02\x82\x04\x84\x0f\x8f\x13\x93\x14\x94\x16\x96\x1f\x9f\x1e\x9e\xa0\x80\x00"
       b"\rlone\x8ds\r\x8a\x8d\x8a\nLF\r\n")
# Soft spaces, alone and in runs, between words (a blank) and beside
# blanks, tabs, line ends, codes and dot lines (nothing), one run long
# enough to cross a record.
SOFT = (b"lo\xe1\xa0Next a\xa0\xa0\xa0b a \xa0\xa0b a\xa0\xa0 b a\xa0\tb\r\n\xa0\xa0b a\xa0\x8d\n"
        b"a\xa0\x02b\x02 \x13\xa0b a\xa0\x1eb \x7f\xa0b a\xa0\xffb a\xa0\x80b.\xa0x\r\n"
        b".PA\xa0x\r\n.P\xa0\xa0y\r\n.PN \xa0z\r\n" + b"w" * 40 + b"\xe4" + b"\xa0" * 150 + b"z\r\n")
EXACT = (DOC * 3)[:254] + b"\x2eP"  # two whole records ending in a period and a P
PARTIAL127 = (DOC * 2)[:255]  # a partial last record of 127 bytes

SEEDS = {
    "plain": seed(DOC),
    "exact": seed(EXACT),
    "partial127": seed(PARTIAL127),
    "empty": seed(b""),
    "every-byte": seed(bytes(range(1, 256)) * 2 + b"\x00"),
    "first-read-fails": seed(DOC, [("read", 1, 2, False)]),
    "read-fails-late": seed(DOC * 3, [("read", 3, 0xFF, True)]),
    "early-end": seed(DOC * 3, [("read", 2, 1, False)]),
    "partial-lie": seed(DOC * 3, [("read", 2, 3, False)]),
    "write-fails": seed(DOC * 3, [("write", 1, 0xFF, False), ("close", 2, 1, False)]),
    "write-fails-always": seed(DOC * 3, [("write", 2, 2, True)]),
    "close-fails": seed(DOC, [("close", 1, 0xFF, False)]),
    "create-fails": seed(DOC, [("create", 1, 0xFF, False)], existing_target=True),
    "print-fails": seed(DOC, [("print", 1, 1, False), ("read", 1, 2, False)]),
    "tail-comma": seed(DOC, tail=b" in.doc,b:out.txt"),
    "tail-same-file": seed(DOC, tail=b" IN.DOC in.doc", existing_target=True),
    "tail-blank": seed(DOC, tail=b"    "),
    "tail-drive": seed(DOC, tail=b" 1:IN.DOC OUT"),
    "tail-long": seed(DOC, tail=b" ABCDEFGHIJ.TXT " + b"x" * 70 + b" OUT.TXT"),
    "spans-any": seed(DOC * 30, spans=(1024, "any")),
    "spans-scalar": seed(DOC * 30, spans=(3, "scalar")),
    "spans-sse41": seed(DOC * 30 + b"end", spans=(1, "sse4.1")),
    "spans-avx2": seed(EXACT * 20, spans=(2, "avx2")),
    "spans-write-fails": seed(DOC * 30, [("write", 9, 0xFF, False)], spans=(4, "avx2")),
    "spans-read-fails": seed(DOC * 30, [("read", 12, 0xFF, True)], spans=(5, "any")),
    "soft-spaces": seed(SOFT * 2 + b"a\xa0"),
    "spans-soft-spaces": seed(SOFT * 12, spans=(3, "any")),
    "spans-soft-spaces-sse41": seed(SOFT[7:] * 12 + b"a\xa0", spans=(8, "sse4.1")),
}

if __name__ == "__main__":
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
