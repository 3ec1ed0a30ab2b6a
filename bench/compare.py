#!/usr/bin/env python3
"""Compare two quarnel binaries byte for byte over many generated directories.

    python3 bench/compare.py OLD_BINARY NEW_BINARY [COUNT]
                             [--seed N] [--jobs N] [--keep DIR] [--runner CMD]

Makes COUNT directories (default 40), each holding either the benchmark
generator's delegated files at a small scale and seed, or a few small hostile
files (odd labels, equal starts, duplicates, enclosed and overlapping blocks,
blocks at 0.0.0.0 and 255.255.255.255, invalid blocks, CRLF / LF / no final
newline, CR only, a line past 1 MiB, binary data, legacy GeoIP CSV lines,
mixed files, range CSV, IP2Location and GeoLite2 files large enough to be
read in pieces, some with lines that send them to be read line by line),
often with an old GEOLOC.DAT and COUNTRY.LST beside them. Both binaries run on their own copy of each
directory with a set of switch combinations and masks; for every run the
standard output, the standard error, the exit status and every file the
directory holds afterwards (GEOLOC.DAT, COUNTRY.LST and anything else) are
compared byte for byte. Only the elapsed seconds of "Completed in ...
seconds." are masked. Failing runs are compared like successful ones.

Prints "N directories, M runs: all agree" and exits 0, or shows the first
differences and exits 1. The directories depend on COUNT and the seed only.
Arguments go to the binaries as separate words, never through a shell, so a
mask such as delegated-*-latest reaches them as it is written.

--runner puts a command in front of both binaries (for example "wine").
--keep DIR keeps the inputs and both outcomes of every differing run in DIR.
Standard library only.
"""

import argparse
import concurrent.futures
import difflib
import os
import random
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate  # noqa: E402  the benchmark's generator

RUN_TIMEOUT = 120  # seconds per run; a run that takes longer counts as a hang

# Switch sets every directory is run with (default mask).
SWITCH_SETS = [
    [],
    ["/C"],
    ["/D"],
    ["/F"],
    ["/R"],
    ["/X"],
    ["/F", "/R"],
    ["/D", "/F", "/R"],
    ["/C", "/F", "/R", "/D"],
    ["/C", "/D", "/F", "/R", "/X"],
    ["/x", "/c"],
]

ELAPSED = re.compile(rb"Completed in -?[0-9.E+-]+ seconds\.")

# --- hostile inputs ---------------------------------------------------------

TOP = 4294967295
ODD_LABELS = ["us", "Us", "", ",", "U,S", "DE,FR", "PRIVATE", "private", "00", "BROADCAST",
              "broadcast", "RESERVED", "TEST", "LOOPBACK", "LOCAL", "ZZ", "EU", "AP", "A1",
              "X" * 40, "L" * 300, "\x81\x84e", "\xe9t\xe9", "#1", "*", "1", "-", "D E", "\tJP"]
PLAIN_LABELS = ["US", "US", "DE", "DE", "AU", "CN", "JP", "FR", "GB", "BR"]
# Stretches where the blocks crowd together, so that they meet often.
BASES = [0, 16777216, 2147483520, 3232235520, 4294967040]


def dotted(n):
    n &= 0xFFFFFFFF
    return "%d.%d.%d.%d" % (n >> 24, (n >> 16) & 255, (n >> 8) & 255, n & 255)


class Hostile:
    """Random blocks and lines of every kind the converter meets."""

    def __init__(self, rng):
        self.rng = rng
        self.blocks = []  # (start, end, label) given so far, to build on

    def label(self):
        r = self.rng.random()
        if r < 0.25:
            return self.rng.choice(ODD_LABELS)
        return self.rng.choice(PLAIN_LABELS)

    def block(self):
        rng, blocks = self.rng, self.blocks
        kind = rng.randrange(12)
        if kind < 2 and blocks:  # inside an earlier block
            s, e, _ = rng.choice(blocks)
            start = rng.randint(s, e)
            end = rng.randint(start, e)
        elif kind < 4 and blocks:  # touching or overlapping an earlier block
            s, e, lab = rng.choice(blocks)
            start = min(e + 1 - rng.choice((0, 0, 0, 1, 5)), TOP)
            end = min(start + rng.choice((0, 1, 15, 255, 4095)), TOP)
            if rng.random() < 0.6:
                return self.keep(start, end, lab)
        elif kind == 4 and blocks:  # a copy, or the same start
            s, e, lab = rng.choice(blocks)
            if rng.random() < 0.5:
                return self.keep(s, e, lab)
            start, end = s, min(s + rng.choice((0, 1, 255, 65535)), TOP)
        elif kind == 5:  # both ends of the address space
            start, end = rng.choice([(0, 0), (0, 255), (0, 16777215), (TOP, TOP), (TOP - 255, TOP),
                                     (TOP - rng.randrange(4), TOP), (0, TOP), (2147483648, TOP)])
            if start == TOP and rng.random() < 0.5:
                return self.keep(start, end, rng.choice(["BROADCAST", "broadcast", "US", "00", ""]))
        else:
            start = rng.choice(BASES) + rng.randrange(0, 4096, rng.choice((1, 16, 256)))
            end = start + rng.choice((0, 1, 15, 255, 255, 255, 1023, 4095, 65535)) \
                + (rng.randrange(3) if rng.random() < 0.2 else 0)
            start, end = min(start, TOP), min(end, TOP)
        return self.keep(start, end, self.label())

    def keep(self, start, end, label):
        self.blocks.append((start, end, label))
        return start, end, label

    def registry_line(self):
        rng = self.rng
        start, end, label = self.block()
        count = str(end - start + 1)
        registry = rng.choice(["arin", "ripencc", "apnic", "x"])
        if rng.random() < 0.08:  # invalid or odd counts and addresses
            count = rng.choice(["0", "-1", "4294967297", "1e3", "256.5", "255.5", "&H100", "",
                                "abc", " 256", "9" * 30])
        addr = dotted(start)
        if rng.random() < 0.05:
            addr = rng.choice(["1.2.3", "1.2.3.4.5", "256.0.0.1", " 1. 2.3.4", "1..2.3", "",
                               "4294967295", "1.2.3.4x", "-1.0.0.0", "0.0.0.1e2"])
        kind = rng.choice(["ipv4"] * 8 + ["IPV4", "Ipv4"])
        fields = [registry, label, kind, addr, count, "20140101", rng.choice(["allocated", "assigned"])]
        if rng.random() < 0.3:
            fields.append("opaque-%d" % rng.randrange(1000))
        return "|".join(fields)

    def geoip_line(self):
        rng = self.rng
        start, end, label = self.block()
        first, last = dotted(start), dotted(end)
        if rng.random() < 0.05:
            first, last = last, first  # end below start
        name = rng.choice(["Australia", "Korea, Republic of", "", "Bonaire, Saint Eustatius and Saba"])
        return '"%s","%s","%d","%d","%s","%s"' % (first, last, start, end, label, name)

    def other_line(self):
        rng = self.rng
        return rng.choice([
            "", "#", "# a comment", "2|arin|20141201|12|19700101|20141130|-0500",
            "arin|*|ipv4|*|12|summary", "arin|*|asn|*|3|summary", "arin|US|asn|3356|1|19880101|assigned",
            "arin|US|ipv6|2001:db8::|32|20140101|allocated", "arin||ipv4|1.0.0.0|256|20140101|assigned",
            "arin|*|ipv4|1.0.0.0|256|20140101|assigned", "nonsense line", "a,b,c", "1.0.0.0,1.0.0.255,AU",
            "   ", "\t", '""', "|", "||||", "arin|US|ipv4", "arin|US|ipv4|1.0.0.0",
            "1.0.0.0/24,2077456,2077456,,0,0", "\x00\x00", "\x1a",
        ])

    def file_text(self, lines, ending, registry_only=False):
        rng = self.rng
        out = []
        for _ in range(lines):
            r = rng.random() * (0.55 if registry_only else 1)
            if r < 0.55:
                line = self.registry_line()
            elif r < 0.8:
                line = self.geoip_line()
            else:
                line = self.other_line()
            if rng.random() < 0.03:
                line = " " + line.replace("|", " | ", 1)  # blanks to clean away
            out.append(line)
        if ending == "mixed":
            text = "".join(line + rng.choice(["\r\n", "\n", "\r\n", "\r\r\n"]) for line in out)
        else:
            text = ending.join(out) + ending
        if rng.random() < 0.3 and text:
            text = text.rstrip("\r\n")  # no final line end
        return text.encode("latin-1")


def top_crowd(rng):
    """Lines with the greatest start shared by several blocks: whether /F
    adds the broadcast block depends on which of them its first ordering
    leaves on top."""
    labels = ["BROADCAST", "US", "00", "broadcast", "DE", "BROADCAST"]
    starts = [TOP, TOP - 255, TOP - 65535, 4278190080]
    top = rng.choice(starts)
    lines = []
    for _ in range(rng.randint(2, 7)):
        start = rng.choice([top, top, top, rng.choice(starts)])
        end = min(start + rng.choice((0, 255, TOP)), TOP)
        lines.append("x|%s|ipv4|%s|%d|20140101|assigned" % (rng.choice(labels), dotted(start), end - start + 1))
    for _ in range(rng.randint(0, 6)):
        start = rng.randrange(0, 1 << 32, 256)
        lines.append("x|%s|ipv4|%s|256|20140101|assigned" % (rng.choice(PLAIN_LABELS), dotted(start)))
    rng.shuffle(lines)
    return ("\r\n".join(lines) + "\r\n").encode("latin-1")


# --- directories ------------------------------------------------------------

# Country CSV files large enough to be read in pieces.
LARGE_CSV = {"range": "dbip-country-lite.csv", "ip2location": "IP2LOCATION-LITE-DB1.CSV",
             "geolite2": "GeoLite2-Country-Blocks-IPv4.csv"}
GEONAME_IDS = {"US": 6252001, "DE": 2921044, "AU": 2077456, "CN": 1814991, "JP": 1861060,
               "FR": 3017382, "GB": 2635167, "BR": 3469034}
# Lines among the rows that the reading in pieces leaves to the reading line
# by line (rows of another format, headers later in the file, a quoted field
# that runs past its line), and lines it skips as that reading does.
ODD_CSV_LINES = {
    "range": ["first,last,country", '1.0.0.0,"1.0.0.255\n",AU', "x|US|ipv4|9.0.0.0|256|1|a",
              '"16777216","16777471","AU","Australia"', "1.0.0.9,1.0.0.0,AU", "1.0.0.0, 1.0.0.255, AU",
              '"1.0.0.0","1.0.0.255","16777216","16777471","AU","Australia"'],
    "ip2location": ['"16777216","16777471","AU","Austr\nalia"', "1.0.0.0,1.0.0.255,AU", '"from","to","cc","name"',
                    '"16777471","16777216","AU","Australia"'],
    "geolite2": ["network,geoname_id,registered_country_geoname_id,represented_country_geoname_id",
                 "1.0.0.1/24,2077456,2077456,,0,0,0", "garbage", "1.0.0.0/33,2077456,,,0,0,0"],
}
SKIPPED_CSV_LINES = ["", "# a comment", "  ", "\t#x"]


def large_csv(rng, directory):
    """A range CSV, IP2Location or GeoLite2 blocks file (with its locations
    file) of about 10000 to 15000 rows: LF or CR LF line ends, now and then a
    byte order mark, no final line end, rows of no country or unknown
    geoname ids, and odd lines."""
    kind = rng.choice(sorted(LARGE_CSV))
    rows, at = [], rng.randrange(1 << 24, 1 << 28)
    for _ in range(rng.randint(10000, 15000)):
        size = 1 << rng.choice([8, 8, 9, 10, 12, 16])
        at = (at + size - 1) // size * size
        first, last, cc = at, at + size - 1, rng.choice(PLAIN_LABELS + ["ZZ", "-", "us"])
        if last > TOP:
            break
        at = last + 1 + rng.choice([0, 0, 0, 256, 4096])
        if kind == "range":
            ends = (dotted(first), dotted(last)) if rng.random() < 0.9 else (first, last)
            rows.append("%s,%s,%s" % (ends + (cc,)))
        elif kind == "ip2location":
            rows.append('"%d","%d","%s","%s"' % (first, last, cc, "-" if cc == "-" else "Name of " + cc))
        else:
            known = GEONAME_IDS.get(cc.upper())
            geo = rng.choice([known, known, known, None, 999, 6255148])
            registered = rng.choice([known, None])
            rows.append("%s/%d,%s,%s,,0,0,0" % (dotted(first), 32 - (size.bit_length() - 1),
                                                "" if geo is None else geo, "" if registered is None else registered))
    for _ in range(rng.randint(0, 5)):
        rows.insert(rng.randrange(1, len(rows)), rng.choice(SKIPPED_CSV_LINES))
    if rng.random() < 0.4:
        for _ in range(rng.randint(1, 3)):
            rows.insert(rng.randrange(1, len(rows)), rng.choice(ODD_CSV_LINES[kind]))
    if kind == "geolite2":
        rows.insert(0, "network,geoname_id,registered_country_geoname_id,represented_country_geoname_id,"
                       "is_anonymous_proxy,is_satellite_provider,is_anycast")
        with open(os.path.join(directory, "GeoLite2-Country-Locations-en.csv"), "wb") as f:
            f.write(b"geoname_id,locale_code,continent_code,continent_name,country_iso_code,country_name,"
                    b"is_in_european_union\n6255148,en,EU,Europe,,,0\n")
            for cc, geo in sorted(GEONAME_IDS.items()):
                f.write(b"%d,en,EU,Europe,%s,Name of %s,0\n" % (geo, cc.encode(), cc.encode()))
    ending = rng.choice(["\n", "\r\n"])
    text = ending.join(rows) + ("" if rng.random() < 0.2 else ending)
    with open(os.path.join(directory, LARGE_CSV[kind]), "wb") as f:
        f.write((b"\xef\xbb\xbf" if rng.random() < 0.2 else b"") + text.encode("latin-1"))


def old_outputs(rng, directory):
    """An old GEOLOC.DAT and COUNTRY.LST, as a previous run left them, or
    something in their place that cannot be written (a directory), or a
    GEOLOC.DAT that is a link to the table."""
    r = rng.random()
    if r < 0.05:
        os.mkdir(os.path.join(directory, "GEOLOC.DAT"))
    elif r < 0.1:
        with open(os.path.join(directory, "table.txt"), "wb") as f:
            f.write(b"# AU\r\n1.0.0.0|1.0.0.255|AU")
        os.symlink("table.txt", os.path.join(directory, "GEOLOC.DAT"))
    elif r < 0.5:
        with open(os.path.join(directory, "GEOLOC.DAT"), "wb") as f:
            f.write(b"# AU\r\n1.0.0.0|1.0.0.255|AU")
    r = rng.random()
    if r < 0.05:
        os.mkdir(os.path.join(directory, "COUNTRY.LST"))
    elif r < 0.6:
        codes = rng.choice([b"AU", b"AU,CN", b"", b" AU,US ", b"AU,CN,DE,US"])
        with open(os.path.join(directory, "COUNTRY.LST"), "wb") as f:
            f.write(codes + rng.choice([b"\r\n", b"", b"\x1a"]))


def make_generated(rng, directory, index):
    # From 0.05 on the larger files are read in pieces on several threads.
    scale = rng.choice([0.001, 0.002, 0.005, 0.01, 0.02, 0.05])
    seed = 1000 + index
    generate.generate_delegated(directory, scale, seed, lambda s: None)
    if rng.random() < 0.3:
        generate.generate_geoip(directory, rng.choice([50, 300, 2000]), seed, lambda s: None)
    if rng.random() < 0.3:  # a hostile file among the registries' files
        with open(os.path.join(directory, "delegated-zz-latest"), "wb") as f:
            f.write(Hostile(rng).file_text(rng.randint(5, 60), rng.choice(["\r\n", "\n", "mixed"])))
    if rng.random() < 0.3:
        large_csv(rng, directory)
    old_outputs(rng, directory)
    return "generated scale %g seed %d" % (scale, seed)


def make_hostile(rng, directory, index):
    hostile = Hostile(rng)
    names = ["delegated-arin-latest", "delegated-ripencc-latest", "delegated-test-latest",
             "GeoIPCountryWhois.csv", "Mixed.CSV", "DELEGATED-UPPER-LATEST"]
    chosen = rng.sample(names, rng.randint(1, 4))
    for name in chosen:
        ending = rng.choice(["\r\n", "\n", "mixed", "mixed", "\r"])
        with open(os.path.join(directory, name), "wb") as f:
            f.write(hostile.file_text(rng.randint(0, 40), ending))
    if rng.random() < 0.3:
        with open(os.path.join(directory, "delegated-top-latest"), "wb") as f:
            f.write(top_crowd(rng))
    if rng.random() < 0.1:
        with open(os.path.join(directory, "delegated-empty-latest"), "wb"):
            pass
    if rng.random() < 0.1:
        os.mkdir(os.path.join(directory, "delegated-dir-latest"))
    if rng.random() < 0.1:
        os.symlink("missing-target", os.path.join(directory, "delegated-dangling-latest"))
    if rng.random() < 0.07:  # a line longer than the reader's 1 MiB, records around it
        with open(os.path.join(directory, "delegated-long-latest"), "wb") as f:
            f.write(hostile.file_text(3, "\n") + b"\n" + b"x|US|ipv4|9.0.0.0|256|1|a" * 45000
                    + b"\n" + hostile.file_text(3, "\r\n"))
    if rng.random() < 0.15:  # large enough to be read in pieces, odd lines all through it
        with open(os.path.join(directory, "delegated-large-latest"), "wb") as f:
            f.write(hostile.file_text(rng.randint(6000, 10000), rng.choice(["\r\n", "\n", "mixed"]),
                                      registry_only=rng.random() < 0.7))
    if rng.random() < 0.07:  # binary data with a few records in it
        with open(os.path.join(directory, "delegated-binary-latest"), "wb") as f:
            f.write(bytes(rng.randrange(256) for _ in range(rng.randint(1, 20000)))
                    + b"\nx|AU|ipv4|1.0.0.0|256|1|a\n"
                    + bytes(rng.randrange(256) for _ in range(rng.randint(1, 3000))))
    if rng.random() < 0.3:
        large_csv(rng, directory)
    if rng.random() < 0.2:  # inputs in a directory below, named by the mask
        os.mkdir(os.path.join(directory, "inputs"))
        with open(os.path.join(directory, "inputs", "arin-latest"), "wb") as f:
            f.write(hostile.file_text(rng.randint(1, 30), "\n"))
    old_outputs(rng, directory)
    return "hostile: " + ", ".join(sorted(os.listdir(directory)))


def run_plan(rng, kind, directory):
    """The argument lists for one directory."""
    runs = [list(s) for s in SWITCH_SETS]
    for name in sorted(set(LARGE_CSV.values()) & set(os.listdir(directory))):
        runs += [[name], [name, "/C", "/F", "/R"], ["/D", name], ["*.csv", "/F"]]
    masks = ["delegated-*-latest", "*", "*.csv", "DELEGATED-*", "GEOLOC.DAT", "geoloc.*",
             "no-such-file", "delegated-arin-latest", "./delegated-*", "*-latest",
             "inputs/*-latest"]
    if kind == "generated":
        masks = ["delegated-*-latest", "*", "GeoIPCountryWhois.csv", "delegated-apnic-latest"]
    for mask in rng.sample(masks, 3):
        switches = rng.choice(SWITCH_SETS)
        runs.append(switches + [mask] if rng.random() < 0.5 else [mask] + switches)
    return runs


# --- running ----------------------------------------------------------------

def snapshot(directory, prefix=""):
    """Every entry below the directory: name -> bytes, or a note for links
    and directories."""
    out = {}
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        if os.path.islink(path):
            out[prefix + name] = b"<link to " + os.readlink(path).encode() + b">"
        elif os.path.isdir(path):
            out[prefix + name] = b"<directory>"
            out.update(snapshot(path, prefix + name + "/"))
        else:
            with open(path, "rb") as f:
                out[prefix + name] = f.read()
    return out


def run_one(runner, binary, source, work, arguments):
    shutil.copytree(source, work, symlinks=True)
    try:
        p = subprocess.run(runner + [binary] + arguments, cwd=work, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=RUN_TIMEOUT)
        status, stdout, stderr = p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired as e:
        status, stdout, stderr = "timeout", e.stdout or b"", e.stderr or b""
    return {
        "exit status": str(status).encode(),
        "stdout": ELAPSED.sub(b"Completed in * seconds.", stdout),
        "stderr": ELAPSED.sub(b"Completed in * seconds.", stderr),
        "files": snapshot(work),
    }


def differences(a, b):
    found = []
    for key in ("exit status", "stdout", "stderr"):
        if a[key] != b[key]:
            found.append((key, a[key], b[key]))
    for name in sorted(set(a["files"]) | set(b["files"])):
        x, y = a["files"].get(name), b["files"].get(name)
        if x != y:
            found.append(("file " + name, x if x is not None else b"<absent>",
                          y if y is not None else b"<absent>"))
    return found


def show(what, old, new, limit=12):
    old_lines = old.decode("latin-1").splitlines(keepends=True)
    new_lines = new.decode("latin-1").splitlines(keepends=True)
    diff = list(difflib.unified_diff(old_lines, new_lines, "old", "new", n=1))
    print("  %s differs (old %d bytes, new %d bytes):" % (what, len(old), len(new)))
    for line in diff[:limit]:
        print("    " + repr(line)[1:-1] if line.strip() else "    " + repr(line))
    if len(diff) > limit:
        print("    ... %d more diff lines" % (len(diff) - limit))


def compare_directory(job):
    index, source, plan, scratch, binaries, runner = job
    outcome = []
    for r, arguments in enumerate(plan):
        results = []
        for side, binary in zip(("old", "new"), binaries):
            work = os.path.join(scratch, "%d-%d-%s" % (index, r, side))
            results.append(run_one(runner, binary, source, work, arguments))
        diff = differences(*results)
        for side in ("old", "new"):
            work = os.path.join(scratch, "%d-%d-%s" % (index, r, side))
            if diff:
                os.rename(work, os.path.join(scratch, "differs", "%d-%d-%s" % (index, r, side)))
            else:
                shutil.rmtree(work)
        outcome.append((arguments, diff))
    return index, outcome


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("count", nargs="?", type=int, default=40)
    ap.add_argument("--seed", type=int, default=1, help="seed of the directories (default 1)")
    ap.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1))
    ap.add_argument("--keep", help="keep the differing runs' directories here")
    ap.add_argument("--runner", default="", help="command put in front of both binaries")
    ap.add_argument("--shown", type=int, default=3, help="differing runs shown in full (default 3)")
    args = ap.parse_args(argv)
    binaries = [os.path.abspath(args.old), os.path.abspath(args.new)]
    for b in binaries:
        if not os.access(b, os.X_OK):
            ap.error("not an executable binary: " + b)
    if args.count < 1:
        ap.error("COUNT must be at least 1")
    runner = shlex.split(args.runner)

    scratch = tempfile.mkdtemp(prefix="quarnel-compare-")
    try:
        os.mkdir(os.path.join(scratch, "differs"))
        jobs, described = [], {}
        for index in range(args.count):
            rng = random.Random(args.seed * 1000003 + index)
            source = os.path.join(scratch, "source-%d" % index)
            os.mkdir(source)
            kind = "generated" if index % 3 == 0 else "hostile"
            maker = make_generated if kind == "generated" else make_hostile
            described[index] = maker(rng, source, index)
            jobs.append((index, source, run_plan(rng, kind, source), scratch, binaries, runner))

        with concurrent.futures.ThreadPoolExecutor(max(1, args.jobs)) as pool:
            outcomes = dict(pool.map(compare_directory, jobs))

        runs = sum(len(o) for o in outcomes.values())
        differing = [(i, r, arguments, diff) for i in sorted(outcomes)
                     for r, (arguments, diff) in enumerate(outcomes[i]) if diff]
        if not differing:
            print("%d directories, %d runs: all agree" % (args.count, runs))
            return 0
        print("%d directories, %d runs: %d runs differ" % (args.count, runs, len(differing)))
        for i, r, arguments, diff in differing[:args.shown]:
            print()
            print("directory %d (%s), run %d: quarnel %s" % (i, described[i], r,
                                                            " ".join(shlex.quote(a) for a in arguments)))
            for what, old, new in diff:
                show(what, old, new)
        if len(differing) > args.shown:
            print()
            print("also differ:")
            for i, r, arguments, diff in differing[args.shown:args.shown + 20]:
                print("  directory %d run %d: quarnel %s (%s)" % (
                    i, r, " ".join(shlex.quote(a) for a in arguments), ", ".join(d[0] for d in diff)))
        if args.keep:
            os.makedirs(args.keep, exist_ok=True)
            for i, r, _, _ in differing:
                for side in ("old", "new"):
                    name = "%d-%d-%s" % (i, r, side)
                    shutil.copytree(os.path.join(scratch, "differs", name),
                                    os.path.join(args.keep, name), symlinks=True)
                src = os.path.join(args.keep, "%d-source" % i)
                if not os.path.exists(src):
                    shutil.copytree(os.path.join(scratch, "source-%d" % i), src, symlinks=True)
            print()
            print("kept in " + args.keep + " (N-R-old, N-R-new after the run, N-source before it)")
        return 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
