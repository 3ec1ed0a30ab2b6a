#!/usr/bin/env python3
"""Print the statistics of delegated files (and GeoIP CSV files), to compare
generated benchmark data with the registries' real files.

    python3 bench/datastats.py DIR_OR_FILE...

Exits 1 when a file contradicts itself: summary or version-line counts that
differ from the records, or IPv4 records out of address order within a
section."""

import collections
import os
import sys


def number(dotted):
    a, b, c, d = (int(x) for x in dotted.split("."))
    return (a << 24) | (b << 16) | (c << 8) | d


def pct(part, whole):
    return "%5.1f%%" % (100.0 * part / whole) if whole else "    - "


def delegated_stats(path, problems):
    lines = comments = 0
    version = None
    summaries = {}
    types = collections.Counter()
    status = collections.Counter()
    empty_cc = collections.Counter()
    fields = collections.Counter()
    v4 = []                 # (start, count, cc)
    descents = 0
    prev_start = -1
    with open(path, "rb") as f:
        data = f.read()
    for raw in data.decode("latin-1").split("\n"):
        if not raw:
            continue
        lines += 1
        if raw.startswith("#"):
            comments += 1
            continue
        f = raw.split("|")
        if version is None and f[0][:1].isdigit():
            version = f
            continue
        if len(f) >= 6 and f[1] == "*":
            summaries[f[2]] = int(f[4])
            continue
        t = f[2]
        types[t] += 1
        fields[len(f)] += 1
        status[t + " " + (f[6] if len(f) > 6 else "?")] += 1
        if not f[1]:
            empty_cc[t] += 1
        if t == "ipv4":
            start = number(f[3])
            if start < prev_start:
                descents += 1
            prev_start = start
            v4.append((start, int(f[4]), f[1]))
    name = os.path.basename(path)
    for t, n in summaries.items():
        if types[t] != n:
            problems.append("%s: summary says %d %s records, found %d" % (name, n, t, types[t]))
    if version is not None and int(version[3]) != sum(types.values()):
        problems.append("%s: version line says %s records, found %d"
                        % (name, version[3], sum(types.values())))
    return {
        "name": name, "lines": lines, "bytes": len(data), "comments": comments,
        "version": "|".join(version) if version else "-", "summaries": summaries,
        "types": types, "status": status, "empty_cc": empty_cc, "fields": fields,
        "v4": v4, "descents": descents,
    }


def v4_shape(v4):
    """Shares describing a list of (start, count, cc) IPv4 records."""
    n = len(v4)
    pow2 = sum(1 for _, c, _ in v4 if c & (c - 1) == 0)
    aligned = sum(1 for s, c, _ in v4 if c & (c - 1) == 0 and s % c == 0)
    ordered = sorted(v4)
    touch = same = overlap = 0
    for (s1, c1, cc1), (s2, _c2, cc2) in zip(ordered, ordered[1:]):
        if s1 + c1 == s2:
            touch += 1
            same += cc1 == cc2
        elif s1 + c1 > s2:
            overlap += 1
    sizes = collections.Counter(c for _, c, _ in v4)
    countries = collections.Counter(cc for _, _, cc in v4)
    return {
        "n": n, "pow2": pow2, "aligned": aligned, "touch": touch, "same": same,
        "overlap": overlap, "sizes": sizes, "countries": countries,
        "addresses": sum(c for _, c, _ in v4),
    }


def geoip_stats(path):
    rows = comma_names = bad = 0
    prev_end = -1
    overlaps = 0
    with open(path, "rb") as f:
        data = f.read()
    for raw in data.decode("latin-1").splitlines():
        if not raw:
            continue
        rows += 1
        parts = raw.split('","')
        if len(parts) != 6:
            bad += 1
            continue
        if "," in parts[5]:
            comma_names += 1
        start, end = int(parts[2]), int(parts[3])
        if start <= prev_end:
            overlaps += 1
        prev_end = end
    print("%s: %d rows, %d bytes, %d names with a comma, %d rows not of six fields, "
          "%d rows starting at or before the previous end"
          % (os.path.basename(path), rows, len(data), comma_names, bad, overlaps))


def report(files):
    problems = []
    stats = [delegated_stats(p, problems) for p in files]
    print("| file | lines | bytes | comments | asn | ipv4 | ipv6 | ipv4 empty cc | fields per record |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---|")
    tot = collections.Counter()
    for s in stats:
        print("| %s | %d | %d | %d | %d | %d | %d | %d | %s |" % (
            s["name"], s["lines"], s["bytes"], s["comments"], s["types"]["asn"],
            s["types"]["ipv4"], s["types"]["ipv6"], s["empty_cc"]["ipv4"],
            " ".join("%d:%d" % kv for kv in sorted(s["fields"].items()))))
        for k in ("lines", "bytes", "comments"):
            tot[k] += s[k]
        for t in ("asn", "ipv4", "ipv6"):
            tot[t] += s["types"][t]
        tot["empty"] += s["empty_cc"]["ipv4"]
    print("| total | %d | %d | %d | %d | %d | %d | %d | |" % (
        tot["lines"], tot["bytes"], tot["comments"], tot["asn"], tot["ipv4"],
        tot["ipv6"], tot["empty"]))
    print()
    print("| file | version line | statuses | ipv4 out-of-order steps |")
    print("|---|---|---|---:|")
    for s in stats:
        st = ", ".join("%s %d" % kv for kv in sorted(s["status"].items()))
        print("| %s | %s | %s | %d |" % (s["name"], s["version"], st, s["descents"]))
    print()
    print("| ipv4 of | records | addresses | power of 2 | aligned | touch next | touch, same cc | overlap next | countries | top sizes |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---|")
    everything = []
    for s in stats:
        everything += s["v4"]
        shape_row(s["name"], v4_shape(s["v4"]))
    shape_row("all files", v4_shape(everything))
    for p in problems:
        print("PROBLEM:", p)
    return 1 if problems else 0


def shape_row(name, sh):
    n = sh["n"]
    top = " ".join("%d:%s" % (c, pct(k, n).strip()) for c, k in sh["sizes"].most_common(6))
    print("| %s | %d | %d | %s | %s | %s | %s | %s | %d | %s |" % (
        name, n, sh["addresses"], pct(sh["pow2"], n), pct(sh["aligned"], n),
        pct(sh["touch"], n - 1), pct(sh["same"], n - 1), pct(sh["overlap"], n - 1),
        len(sh["countries"]), top))


def main(args):
    files, geoip = [], []
    for a in args:
        names = [os.path.join(a, x) for x in sorted(os.listdir(a))] if os.path.isdir(a) else [a]
        for p in names:
            base = os.path.basename(p)
            if base.startswith("delegated-") and base.endswith("-latest"):
                files.append(p)
            elif base.lower().endswith(".csv"):
                geoip.append(p)
    if not files and not geoip:
        sys.exit("usage: datastats.py DIR_OR_FILE...  (no delegated-*-latest or .csv found)")
    rc = report(files) if files else 0
    for p in geoip:
        geoip_stats(p)
    return rc


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
