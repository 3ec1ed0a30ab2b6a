#!/usr/bin/env python3
"""Helpers of bench/run.sh.

    report.py --table RESULTS_DIR SCALE...     print the markdown table
    report.py --before-after DIR SCALE...      print bench/before_after.sh's
                                               table of two binaries
    report.py --time JSON WARMUP RUNS PREPARE COMMAND
                                               time COMMAND (when hyperfine is
                                               missing), hyperfine-style JSON
    report.py --rss FILE COMMAND               peak RSS in KiB of COMMAND's
                                               largest process (when
                                               /usr/bin/time is missing)
"""

import json
import os
import statistics
import subprocess
import sys
import time

COMMANDS = [
    ("quarnel", "quarnel"),
    ("quarnel-nightly", "quarnel, nightly case (.md5 files, old GEOLOC.DAT)"),
    ("quarnel-md5", "quarnel, .md5 files beside, no old GEOLOC.DAT"),
    ("openssl-md5", "openssl md5 of the largest file"),
    ("quarnel-1core", "quarnel on one core"),
    ("quarnel-nightly-1core", "quarnel, nightly case, on one core"),
    ("quarnel-cfr", "quarnel /C /F /R"),
    ("cat", "cat (floor)"),
    ("awk-sort", "awk + sort"),
    ("awk-iprange", "awk + iprange"),
]


def read_meta(path):
    meta = {}
    with open(path) as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            meta[key] = value
    return meta


def read_result(base):
    """(median, min, max) seconds and peak RSS KiB of one command, or None."""
    if not os.path.exists(base + ".json"):
        return None
    with open(base + ".json") as f:
        times = json.load(f)["results"][0]["times"]
    rss = None
    try:
        with open(base + ".rss") as f:
            rss = int(f.read().split()[-1])
    except (OSError, ValueError, IndexError):
        pass
    return statistics.median(times), min(times), max(times), rss


def fmt_s(x):
    if x < 0.1:
        return "%.4f" % x
    return "%.3f" % x if x < 10 else "%.2f" % x


def table(results, scales):
    rows = []
    quarnel_rss = []
    notes = []
    for scale in scales:
        d = os.path.join(results, "scale-" + scale)
        if not os.path.exists(os.path.join(d, "meta")):
            continue
        meta = read_meta(os.path.join(d, "meta"))
        size = int(meta["bytes"])
        mb = "%.1f" % (size / 1e6)
        lines = "{:,}".format(int(meta["lines"]))
        base = read_result(os.path.join(d, "quarnel"))
        for slug, label in COMMANDS:
            r = read_result(os.path.join(d, slug))
            if r is None:
                if os.path.exists(os.path.join(d, slug + ".failed")):
                    rows.append((scale, mb, lines, label, "failed", "", "", "", ""))
                continue
            median, lo, hi, rss = r
            rss_mb = "%.1f" % (rss / 1024) if rss else "?"
            rss_ratio = "%.2f" % (rss * 1024 / size) if rss else "?"
            ratio = "%.2f" % (median / base[0]) if base else "n/a"
            rows.append((scale, mb, lines, label, fmt_s(median),
                         "%s–%s" % (fmt_s(lo), fmt_s(hi)), rss_mb, rss_ratio, ratio))
            if slug == "quarnel" and rss:
                quarnel_rss.append("scale %s: %.2f× the input (%.1f MB for %s MB)"
                                   % (scale, rss * 1024 / size, rss * 1024 / 1e6, mb))
        if "geoloc_lines" in meta and "awk_lines" in meta:
            notes.append("scale %s: GEOLOC.DAT has %s block lines, the awk + sort table %s lines"
                         % (scale, "{:,}".format(int(meta["geoloc_lines"])),
                            "{:,}".format(int(meta.get("awk_lines", 0)))))
    print("| scale | input MB | lines | command | median s | min–max s | peak RSS MB | RSS ÷ input | time ÷ quarnel |")
    print("|---:|---:|---:|---|---:|---:|---:|---:|---:|")
    for r in rows:
        print("| " + " | ".join(r) + " |")
    print()
    print("MB = 10^6 bytes. Peak RSS: maximum resident set size of the largest process "
          "(for a pipeline, its largest stage). time ÷ quarnel: median wall time "
          "divided by that of plain quarnel at the same scale.")
    if quarnel_rss:
        print()
        print("quarnel peak RSS ÷ total input size: " + "; ".join(quarnel_rss) + ".")
    elif not any(r[3] == "quarnel" for r in rows):
        print()
        print("quarnel was not measured (not built).")
    for n in notes:
        print(n + ".")
    ratios = []
    for scale in scales:
        d = os.path.join(results, "scale-" + scale)
        med = {slug: r[0] for slug, _ in COMMANDS
               if (r := read_result(os.path.join(d, slug))) is not None}
        parts = []
        for a, b, label in RATIOS:
            if a in med and b in med:
                parts.append("%s %.2f" % (label, med[a] / med[b]))
        if parts:
            ratios.append("scale %s: %s" % (scale, ", ".join(parts)))
    if ratios:
        print()
        print("Ratios of medians: " + "; ".join(ratios) + ".")


# (numerator, denominator, label) of the ratios that the table ends with.
RATIOS = [
    ("quarnel-nightly", "quarnel", "nightly ÷ plain"),
    ("quarnel-nightly", "openssl-md5", "nightly ÷ openssl md5"),
    ("quarnel-nightly-1core", "quarnel-1core", "one core: nightly ÷ plain"),
]


def pooled_times(base, side, rel):
    """All measured times of one command over the rounds of one side."""
    times = []
    for rnd in sorted(os.listdir(os.path.join(base, side))):
        path = os.path.join(base, side, rnd, rel)
        if os.path.exists(path):
            with open(path) as f:
                times += json.load(f)["results"][0]["times"]
    return times


def csv_times(base, side):
    """(quarnel times, cat times) of the range CSV over the rounds of one side."""
    q, c = [], []
    for rnd in sorted(os.listdir(os.path.join(base, side))):
        path = os.path.join(base, side, rnd, "csv.json")
        if os.path.exists(path):
            with open(path) as f:
                results = json.load(f)["results"]
            q += results[0]["times"]
            c += results[1]["times"]
    return q, c


def spread(times):
    """median (first quartile–third quartile)"""
    if len(times) < 4:
        return fmt_s(statistics.median(times))
    q1, _, q3 = statistics.quantiles(times, n=4)
    return "%s (%s–%s)" % (fmt_s(statistics.median(times)), fmt_s(q1), fmt_s(q3))


def no_slower(before, after):
    """The target cell of a row whose new median is to be no slower than the old."""
    if not before or not after:
        return ""
    a = statistics.median(after)
    if a <= statistics.median(before):
        verdict = "yes"
    elif len(before) >= 4 and a <= statistics.quantiles(before, n=4)[2]:
        verdict = "within noise (below the old third quartile)"
    else:
        verdict = "no"
    return "no slower: " + verdict


def before_after(base, scales):
    rows = []
    counts = {"registry": set(), "csv": set()}

    def time_row(scale, label, before, after, target="", kind="registry"):
        if not before and not after:
            return
        counts[kind].update({len(before), len(after)})
        b = spread(before) if before else "–"
        a = spread(after) if after else "–"
        ratio = ("%.2f" % (statistics.median(after) / statistics.median(before))
                 if before and after else "")
        rows.append((scale, label, b, a, ratio, target))

    def ratio_row(scale, label, before, after, limit):
        def cell(pair):
            num, den = pair
            return "%.2f" % (statistics.median(num) / statistics.median(den)) if num and den else "–"
        b, a = cell(before), cell(after)
        target = ""
        if limit is not None:
            target = "≤ %g" % limit
            if a != "–":
                target += ": " + ("yes" if float(a) <= limit else "no")
        rows.append((scale, label, b, a, "", target))

    for scale in scales:
        t = {}
        for side in ("before", "after"):
            for slug, _ in COMMANDS:
                t[side, slug] = pooled_times(base, side, os.path.join("scale-" + scale, slug + ".json"))
        if not any(t.values()):
            continue
        largest = ""
        for side in ("before", "after"):
            for rnd in sorted(os.listdir(os.path.join(base, side))):
                meta = os.path.join(base, side, rnd, "scale-" + scale, "meta")
                if os.path.exists(meta) and "largest" in read_meta(meta):
                    name, size = read_meta(meta)["largest"].split()
                    largest = " (%s, %.1f MB)" % (name, int(size) / 1e6)
        tb = lambda slug: t["before", slug]
        ta = lambda slug: t["after", slug]
        time_row(scale, "plain run", tb("quarnel"), ta("quarnel"))
        time_row(scale, "nightly case", tb("quarnel-nightly"), ta("quarnel-nightly"))
        time_row(scale, "openssl md5 of the largest file" + largest, tb("openssl-md5"), ta("openssl-md5"))
        for slug, label in (("quarnel-1core", "one core, plain run"),
                            ("quarnel-nightly-1core", "one core, nightly case")):
            before, after = tb(slug), ta(slug)
            time_row(scale, label, before, after, no_slower(before, after))
        ratio_row(scale, "nightly ÷ plain", (tb("quarnel-nightly"), tb("quarnel")),
                  (ta("quarnel-nightly"), ta("quarnel")), 1.25)
        ratio_row(scale, "nightly ÷ openssl md5", (tb("quarnel-nightly"), tb("openssl-md5")),
                  (ta("quarnel-nightly"), ta("openssl-md5")), 1.15 if float(scale) >= 16 else None)
        ratio_row(scale, "one core: nightly ÷ plain", (tb("quarnel-nightly-1core"), tb("quarnel-1core")),
                  (ta("quarnel-nightly-1core"), ta("quarnel-1core")), None)
    (qb, cb), (qa, ca) = csv_times(base, "before"), csv_times(base, "after")
    if qb or qa:
        label = "range CSV"
        try:
            with open(os.path.join(base, "csv.txt")) as f:
                label = f.read().strip()
        except OSError:
            pass
        time_row("", "quarnel, " + label, qb, qa, kind="csv")
        time_row("", "cat of it", cb, ca, kind="csv")
        ratio_row("", "range CSV: quarnel ÷ cat", (qb, cb), (qa, ca), 8)
    print("| scale | measured | before | after | after ÷ before | target |")
    print("|---:|---|---:|---:|---:|---|")
    for r in rows:
        print("| " + " | ".join(r) + " |")
    print()
    runs = "/".join(str(c) for c in sorted(counts["registry"])) + " runs of each command and binary"
    if counts["csv"]:
        runs += ", %s of the range CSV's" % "/".join(str(c) for c in sorted(counts["csv"]))
    print("Seconds of wall time: the median of all measured runs, the quartiles in "
          "brackets (%s, before and after measured "
          "in alternating rounds on the same files). The ratios are of medians of "
          "one binary. Nightly case: a .md5 file beside every registry file and the "
          "GEOLOC.DAT of the previous run in place; plain run: neither." % runs)


def run_shell(cmd):
    pid = subprocess.Popen(["bash", "-c", cmd], stdout=subprocess.DEVNULL).pid
    _, status, usage = os.wait4(pid, 0)
    return os.waitstatus_to_exitcode(status), usage


def time_command(out, warmup, runs, prepare, cmd):
    times = []
    for i in range(warmup + runs):
        if prepare:
            subprocess.run(["bash", "-c", prepare], check=True)
        t0 = time.perf_counter()
        code, _ = run_shell(cmd)
        elapsed = time.perf_counter() - t0
        if code != 0:
            sys.exit("command failed with status %d: %s" % (code, cmd))
        if i >= warmup:
            times.append(elapsed)
    with open(out, "w") as f:
        json.dump({"results": [{"command": cmd, "times": times,
                                "median": statistics.median(times)}]}, f)


def main(argv):
    if argv[:1] == ["--table"] and len(argv) >= 2:
        table(argv[1], argv[2:])
    elif argv[:1] == ["--before-after"] and len(argv) >= 2:
        before_after(argv[1], argv[2:])
    elif argv[:1] == ["--time"] and len(argv) == 6:
        time_command(argv[1], int(argv[2]), int(argv[3]), argv[4], argv[5])
    elif argv[:1] == ["--rss"] and len(argv) == 3:
        _, usage = run_shell(argv[2])
        with open(argv[1], "w") as f:
            f.write("%d\n" % usage.ru_maxrss)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
