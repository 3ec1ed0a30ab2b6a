#!/usr/bin/env bash
# Compare two quarnel binaries byte for byte over generated directories.
#
#   bash bench/compare.sh OLD_BINARY NEW_BINARY [COUNT] [--seed N] [--jobs N] [--keep DIR] [--runner CMD]
#
# COUNT directories (default 40) of the benchmark generator's files at small
# scales and of small hostile inputs; each is run with both binaries on a copy
# of it, under a set of switch combinations and masks, and the console output
# (stdout and stderr apart), the exit status and every file left in the
# directory are compared byte for byte (only the elapsed seconds are masked).
# Prints "N directories, M runs: all agree" and exits 0, or the first
# differences and exits 1. Deterministic: the same COUNT and seed make the
# same directories. Not a timed test. See bench/compare.py for the details.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if (($# < 2)); then
    echo "usage: bash bench/compare.sh OLD_BINARY NEW_BINARY [COUNT] [--seed N] [--jobs N] [--keep DIR] [--runner CMD]" >&2
    exit 2
fi
exec python3 "$here/compare.py" "$@"
