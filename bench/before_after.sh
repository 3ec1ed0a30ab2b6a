#!/usr/bin/env bash
# Times two quarnel binaries back to back on the same generated files and
# prints one markdown table with a column for each.
#
#   bash bench/before_after.sh OLD_BINARY NEW_BINARY [SCALE...]   (default scales: 1 16)
#
# For each scale, bench/run.sh measures the rows the comparison needs (plain
# run; nightly case, with a .md5 file beside every registry file and the
# GEOLOC.DAT of the previous run in place; both on one processor; openssl md5
# of the largest input file), and bench/country_csv.sh a range CSV against
# cat of it. The binaries take turns: BENCH_ROUNDS rounds, each measuring the
# old binary and then the new one, so that a change in the machine's load
# falls on both; the times of all rounds are pooled. The table gives the
# medians, their quartiles, after ÷ before, the ratios nightly ÷ plain,
# nightly ÷ openssl md5 and quarnel ÷ cat, and the targets they aim at.
#
# Environment:
#   BENCH_ROUNDS=3                      rounds of old then new
#   BENCH_RUNS=10  BENCH_WARMUP=2       measured and warm-up runs per command and round
#   BENCH_CSV_ROWS=600000               rows of the range CSV (0: no CSV row)
#   BENCH_DATA, BENCH_CORE              as for bench/run.sh
#   BENCH_OUT=DIR                       keep the results there (default
#                                       bench/results/before-after-DATE-TIME)
#
# The benchmark reports figures; it never fails because a machine is slow.
set -uo pipefail
export LC_ALL=C

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
say() { printf '%s\n' "$*" >&2; }

if (($# < 2)); then
    say "usage: bash bench/before_after.sh OLD_BINARY NEW_BINARY [SCALE...]"
    exit 2
fi
old=$1 new=$2
shift 2
for b in "$old" "$new"; do
    [[ -x $b ]] || { say "before_after.sh: not an executable: $b"; exit 2; }
done
if (($# > 0)); then scales=("$@"); else scales=(1 16); fi
source "$here/scales.sh"
check_scales before_after.sh "${scales[@]}"

rounds=${BENCH_ROUNDS:-3}
csv_rows=${BENCH_CSV_ROWS:-600000}
export BENCH_RUNS=${BENCH_RUNS:-10} BENCH_WARMUP=${BENCH_WARMUP:-2}
export BENCH_ROWS="quarnel quarnel-nightly openssl-md5 quarnel-1core quarnel-nightly-1core"
out=${BENCH_OUT:-$here/results/before-after-$(date +%Y%m%d-%H%M%S)}
mkdir -p "$out"
{
    echo "before: $(realpath "$old") $(sha256sum <"$old" | cut -c1-16)"
    echo "after:  $(realpath "$new") $(sha256sum <"$new" | cut -c1-16)"
    echo "rounds: $rounds; runs: $BENCH_RUNS measured after $BENCH_WARMUP warm-ups per round"
    echo "load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
} >"$out/setup.txt"
cat "$out/setup.txt" >&2
((csv_rows > 0)) && echo "range CSV, $csv_rows IPv4 rows" >"$out/csv.txt"

started=$SECONDS
for ((r = 1; r <= rounds; r++)); do
    for side in before after; do
        if [[ $side == before ]]; then binary=$old; else binary=$new; fi
        dir="$out/$side/round-$r"
        mkdir -p "$dir"
        say "Round $r of $rounds, $side: $binary"
        BENCH_BINARY=$binary BENCH_RESULTS=$dir bash "$here/run.sh" "${scales[@]}" >"$dir/run.md" 2>"$dir/run.log"
        if ((csv_rows > 0)); then
            say "  range CSV"
            BENCH_BINARY=$binary BENCH_JSON=$dir/csv.json BENCH_RUNS=$((BENCH_RUNS * 2)) \
                bash "$here/country_csv.sh" range "$csv_rows" >"$dir/csv.log" 2>&1 ||
                { say "  country_csv.sh failed:"; tail -3 "$dir/csv.log" >&2; }
        fi
    done
done
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg); $((SECONDS - started)) s" >>"$out/setup.txt"

python3 "$here/report.py" --before-after "$out" "${scales[@]}" | tee "$out/table.md"
echo
cat "$out/setup.txt"
say "Results in $out"
