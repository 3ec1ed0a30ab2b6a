#!/usr/bin/env python3
"""Check bench/awk-pipeline.sh, the benchmark's awk + sort yardstick.

A table of small hand-made cases pins down what the pipeline must print;
then, on generated data, its output must equal byte for byte that of a
small model of the same job written here, its --ranges output must hold
one range per IPv4 record, and (when iprange is installed) iprange must
count as many distinct addresses as the model.

    python3 bench/check_awk.py [SCALE...]     (default scales: 0.05 1)
"""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PIPELINE = os.path.join(HERE, "awk-pipeline.sh")
GENERATE = os.path.join(HERE, "generate.py")


def number(dotted):
    a, b, c, d = (int(x) for x in dotted.split("."))
    return (a << 24) | (b << 16) | (c << 8) | d


def dotted(n):
    return "%d.%d.%d.%d" % (n >> 24, (n >> 16) & 255, (n >> 8) & 255, n & 255)


def ipv4_records(paths):
    """(start, end, CC) for every IPv4 record of the files, in file order."""
    out = []
    for p in paths:
        with open(p, encoding="latin-1") as f:
            for line in f:
                if line.startswith("#"):
                    continue
                f_ = line.rstrip("\n").split("|")
                if len(f_) > 4 and f_[2] == "ipv4" and f_[1] != "*":
                    start = number(f_[3])
                    out.append((start, start + int(f_[4]) - 1, f_[1].upper()))
    return out


def model_table(paths):
    """The job, written plainly: sort, first wins, merge touching same country."""
    blocks = []
    for start, end, cc in sorted(ipv4_records(paths)):
        if blocks:
            first, last, prev_cc = blocks[-1]
            if end <= last:
                continue
            start = max(start, last + 1)
            if cc == prev_cc and start == last + 1:
                blocks[-1] = (first, end, cc)
                continue
        blocks.append((start, end, cc))
    return "".join("%s|%s|%s\r\n" % (dotted(s), dotted(e), c) for s, e, c in blocks)


def model_union_size(paths):
    total, last = 0, -1
    for start, end, _cc in sorted(ipv4_records(paths)):
        if end <= last:
            continue
        total += end - max(start, last + 1) + 1
        last = end
    return total


def R(cc, start, count, rir="ripencc", kind="ipv4"):
    return "%s|%s|%s|%s|%d|20140101|allocated" % (rir, cc, kind, start, count)


# (what the case shows, input lines, expected output lines)
CASES = [
    ("one block, header, summary and other types ignored",
     ["2|ripencc|20141201|3|19830705|20141130|+0100",
      "ripencc|*|ipv4|*|1|summary",
      "# a comment with |ipv4| in it",
      R("DE", "2001:db8::", 32, kind="ipv6"), R("DE", "3333", 1, kind="asn"),
      R("DE", "10.0.0.0", 256)],
     ["10.0.0.0|10.0.0.255|DE"]),
    ("extended record with empty country",
     ["arin||ipv4|23.0.0.0|1024||available|", "arin|US|ipv4|3.0.0.0|16777216|19880220|allocated|abc"],
     ["3.0.0.0|3.255.255.255|US", "23.0.0.0|23.0.3.255|"]),
    ("lower-case country upper-cased",
     [R("us", "1.0.0.0", 256)], ["1.0.0.0|1.0.0.255|US"]),
    ("sorted numerically, across files' order",
     [R("NL", "100.0.0.0", 256), R("NL", "9.0.0.0", 256), R("NL", "20.0.0.0", 256)],
     ["9.0.0.0|9.0.0.255|NL", "20.0.0.0|20.0.0.255|NL", "100.0.0.0|100.0.0.255|NL"]),
    ("touching blocks of one country merge, gap or other country does not",
     [R("DE", "1.0.0.0", 256), R("DE", "1.0.1.0", 512), R("DE", "1.0.4.0", 256),
      R("FR", "1.0.5.0", 256)],
     ["1.0.0.0|1.0.2.255|DE", "1.0.4.0|1.0.4.255|DE", "1.0.5.0|1.0.5.255|FR"]),
    ("duplicate dropped",
     [R("DE", "1.0.0.0", 256), R("DE", "1.0.0.0", 256)], ["1.0.0.0|1.0.0.255|DE"]),
    ("same block, two countries: first in byte order wins",
     [R("US", "1.0.0.0", 256), R("DE", "1.0.0.0", 256)], ["1.0.0.0|1.0.0.255|DE"]),
    ("enclosed blocks dropped, partial overlap clipped",
     [R("US", "0.0.0.90", 111), R("DE", "0.0.0.0", 101), R("FR", "0.0.0.20", 11),
      R("FR", "0.0.0.40", 11)],
     ["0.0.0.0|0.0.0.100|DE", "0.0.0.101|0.0.0.200|US"]),
    ("same start: shorter first, longer clipped after it",
     [R("DE", "10.0.0.0", 1024), R("US", "10.0.0.0", 256)],
     ["10.0.0.0|10.0.0.255|US", "10.0.1.0|10.0.3.255|DE"]),
    ("same start: ends compared as numbers, not as text",
     [R("US", "0.0.0.0", 101), R("DE", "0.0.0.0", 100)],
     ["0.0.0.0|0.0.0.99|DE", "0.0.0.100|0.0.0.100|US"]),
    ("clipped block merges with the one before when same country",
     [R("DE", "10.0.0.0", 512), R("DE", "10.0.1.0", 1024)], ["10.0.0.0|10.0.4.255|DE"]),
    ("merge across a dropped enclosed block",
     [R("DE", "10.0.0.0", 256), R("FR", "10.0.0.16", 16), R("DE", "10.0.1.0", 256)],
     ["10.0.0.0|10.0.1.255|DE"]),
    ("numbers past 2^31 and the top of the space",
     [R("US", "128.0.0.0", 1 << 24), R("ZZ", "255.255.255.0", 256)],
     ["128.0.0.0|128.255.255.255|US", "255.255.255.0|255.255.255.255|ZZ"]),
]


def run_pipeline(paths, ranges=False):
    cmd = ["bash", PIPELINE] + (["--ranges"] if ranges else []) + list(paths)
    return subprocess.run(cmd, check=True, capture_output=True).stdout.decode("latin-1")


class Tally:
    def __init__(self):
        self.passed = self.failed = 0

    def check(self, what, ok, detail=""):
        if ok:
            self.passed += 1
            print("ok   " + what)
        else:
            self.failed += 1
            print("FAIL " + what + (": " + detail if detail else ""))


def first_difference(a, b):
    la, lb = a.split("\r\n"), b.split("\r\n")
    for i, (x, y) in enumerate(zip(la, lb)):
        if x != y:
            return "line %d: pipeline %r, model %r" % (i + 1, x, y)
    return "lengths %d and %d lines" % (len(la), len(lb))


def main(args):
    scales = args or ["0.05", "1"]
    tally = Tally()
    tmp = tempfile.mkdtemp(prefix="quarnel-check-awk.")
    try:
        for what, lines, expected in CASES:
            path = os.path.join(tmp, "delegated-case-latest")
            with open(path, "w") as f:
                f.write("\n".join(lines) + "\n")
            want = "".join(e + "\r\n" for e in expected)
            got = run_pipeline([path])
            tally.check("pipeline: " + what, got == want, "got %r" % got)
            tally.check("model:    " + what, model_table([path]) == want)
        have_iprange = shutil.which("iprange") is not None
        for scale in scales:
            out = os.path.join(tmp, "scale-" + scale)
            subprocess.run([sys.executable, GENERATE, "--scale", scale, "--out", out,
                            "--quiet"], check=True)
            paths = sorted(os.path.join(out, x) for x in os.listdir(out)
                           if x.startswith("delegated-"))
            got, want = run_pipeline(paths), model_table(paths)
            tally.check("scale %s: pipeline equals model (%d lines)"
                        % (scale, want.count("\n")), got == want, first_difference(got, want))
            records = len(ipv4_records(paths))
            ranges = run_pipeline(paths, ranges=True)
            tally.check("scale %s: --ranges gives one line per IPv4 record (%d)"
                        % (scale, records), ranges.count("\n") == records)
            if have_iprange:
                counted = subprocess.run(["iprange", "-C"], input=ranges.encode(),
                                         check=True, capture_output=True).stdout.decode()
                unique = int(counted.strip().split(",")[1])
                tally.check("scale %s: iprange counts the model's %d distinct addresses"
                            % (scale, model_union_size(paths)),
                            unique == model_union_size(paths), "iprange: %d" % unique)
            else:
                print("skip iprange not installed")
    finally:
        shutil.rmtree(tmp)
    print("%d passed, %d failed" % (tally.passed, tally.failed))
    return 1 if tally.failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
