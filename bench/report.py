#!/usr/bin/env python3
"""Helpers of bench/run.sh.

    report.py --table RESULTS_DIR SCALE...     print the markdown table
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
    ("quarnel-md5", "quarnel, .md5 files beside"),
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
        if "geoloc_lines" in meta:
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
