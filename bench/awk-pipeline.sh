#!/usr/bin/env bash
# The main job of quarnel done the way an administrator would script it with
# awk and sort, as a yardstick for the benchmark.
#
#   bash bench/awk-pipeline.sh FILE...           > table
#   bash bench/awk-pipeline.sh --ranges FILE...  > ranges
#
# Reads delegated statistics files and prints one line per IPv4 block,
# a.b.c.d|a.b.c.d|CC with CR LF, in address order: the IPv4 records
# (field 3 "ipv4", field 2 not "*") sorted by start, then end, then country;
# on overlaps the first block wins (a block inside the blocks before it is
# dropped, one that reaches past them starts after their end); touching
# blocks of one country are merged.
#
# sort reads a pipe here, as in a script; it then keeps a small buffer and
# spills to temporary files, which keeps its memory low and costs time.
#
# --ranges stops after the conversion and prints the blocks as
# a.b.c.d-a.b.c.d lines, in file order (input for iprange).
set -euo pipefail
export LC_ALL=C

ranges=false
if [[ ${1-} == --ranges ]]; then
    ranges=true
    shift
fi
if (($# == 0)); then
    echo "usage: $0 [--ranges] DELEGATED_FILE..." >&2
    exit 2
fi

# mawk's %d stops at 2^31 - 1, so numbers are printed with %.0f.
if $ranges; then
    exec awk -F'|' '
        function dotted(n) {
            return int(n / 16777216) "." (int(n / 65536) % 256) "." (int(n / 256) % 256) "." (n % 256)
        }
        /^#/ { next }
        $3 == "ipv4" && $2 != "*" {
            split($4, q, ".")
            start = ((q[1] * 256 + q[2]) * 256 + q[3]) * 256 + q[4]
            print $4 "-" dotted(start + $5 - 1)
        }' "$@"
fi

awk -F'|' '
    /^#/ { next }
    $3 == "ipv4" && $2 != "*" {
        split($4, q, ".")
        start = ((q[1] * 256 + q[2]) * 256 + q[3]) * 256 + q[4]
        printf "%.0f|%.0f|%s\n", start, start + $5 - 1, toupper($2)
    }' "$@" |
    sort -t'|' -k1,1n -k2,2n |
    awk -F'|' '
        function dotted(n) {
            return int(n / 16777216) "." (int(n / 65536) % 256) "." (int(n / 256) % 256) "." (n % 256)
        }
        function flush() {
            printf "%s|%s|%s\r\n", dotted(first), dotted(last), cc
        }
        {
            start = $1 + 0
            end = $2 + 0
        }
        NR == 1 {
            first = start; last = end; cc = $3
            next
        }
        end <= last { next }                # inside what came before
        {
            if (start <= last)              # reaches past it: clip
                start = last + 1
            if ($3 == cc && start == last + 1) {
                last = end                  # touching, same country
                next
            }
            flush()
            first = start; last = end; cc = $3
        }
        END { if (NR) flush() }'
