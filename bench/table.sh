#!/usr/bin/env bash
# Benchmark quarnel-table on tables that quarnel made from generated data.
#
#   bash bench/table.sh [SCALE...]        (default scales: 1 16)
#
# For each scale it generates (or reuses, in the cache bench/run.sh uses) the
# registry files of bench/generate.py, runs quarnel on them for the table
# OLD.DAT, and again with the country of every 100th IPv4 record changed for
# NEW.DAT, as when a registry moves blocks overnight. Then it times, with
# hyperfine (median of BENCH_RUNS runs after BENCH_WARMUP warm-ups):
#   lookup   cat ADDRESSES | quarnel-table lookup --table OLD.DAT > /dev/null
#            (BENCH_ADDRESSES random addresses through a pipe; the table is
#            loaded once), reported as lookups per second
#   diff     quarnel-table diff OLD.DAT NEW.DAT > /dev/null
#   check    quarnel-table check OLD.DAT > /dev/null
# One markdown table goes to stdout; logs stay in bench/results/.
#
# Environment:
#   BENCH_RUNS=5  BENCH_WARMUP=1        measured and warm-up runs per command
#   BENCH_ADDRESSES=5000000             addresses for the lookup
#   BENCH_DATA=bench/data               where generated data is cached
#   BENCH_NO_BUILD=1                    use an existing build-release/
#
# The benchmark reports figures; it never fails because a machine is slow.
set -uo pipefail
export LC_ALL=C

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
runs=${BENCH_RUNS:-5}
warmup=${BENCH_WARMUP:-1}
count=${BENCH_ADDRESSES:-5000000}
data_root=${BENCH_DATA:-$here/data}
if (($# > 0)); then scales=("$@"); else scales=(1 16); fi

say() { printf '%s\n' "$*" >&2; }

source "$here/scales.sh"
check_scales table.sh "${scales[@]}"

scratch=$(mktemp -d /tmp/quarnel-table-bench.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM
results="$here/results/table-$(date +%Y%m%d-%H%M%S)"
mkdir -p "$results"

build=$root/build-release
if [[ -z ${BENCH_NO_BUILD:-} ]]; then
    say "Building quarnel and quarnel-table (Release) ..."
    { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release &&
        cmake --build "$build" -j --target quarnel quarnel-table; } >"$results/build.log" 2>&1 ||
        { say "Build failed (see $results/build.log)"; exit 1; }
fi
quarnel=$build/quarnel
table_tool=$build/quarnel-table

have_hyperfine=false
command -v hyperfine >/dev/null && have_hyperfine=true
$have_hyperfine || say "hyperfine is missing: timing each command $runs times with date instead"

# median_seconds SLUG COMMAND: the median wall time of COMMAND, run in bash.
median_seconds() {
    local slug=$1 cmd=$2
    if $have_hyperfine; then
        hyperfine --shell bash --warmup "$warmup" --runs "$runs" --export-json "$results/$slug.json" --style basic \
            --command-name "$slug" "$cmd" >"$results/$slug.log" 2>&1 || { echo "-"; return; }
        python3 -c 'import json, sys; print("%.4f" % json.load(open(sys.argv[1]))["results"][0]["median"])' \
            "$results/$slug.json"
    else
        local k times=()
        for ((k = 0; k < warmup; k++)); do bash -c "$cmd"; done
        for ((k = 0; k < runs; k++)); do
            local start end
            start=$(date +%s%N)
            bash -c "$cmd"
            end=$(date +%s%N)
            times+=($(((end - start) / 1000)))
        done
        printf '%s\n' "${times[@]}" | sort -n | awk '{t[NR] = $1} END {printf "%.4f\n", t[int((NR + 1) / 2)] / 1e6}'
    fi
}

addresses=$data_root/addresses-$count
if [[ ! -f $addresses ]]; then
    say "Writing $count random addresses to $addresses ..."
    mkdir -p "$data_root"
    python3 - "$count" >"$addresses.tmp" <<'EOF' && mv "$addresses.tmp" "$addresses"
import random, sys
random.seed(1)
octet = [str(i) for i in range(256)]
out = sys.stdout
for _ in range(int(sys.argv[1])):
    n = random.getrandbits(32)
    out.write(octet[n >> 24] + "." + octet[n >> 16 & 255] + "." + octet[n >> 8 & 255] + "." + octet[n & 255] + "\n")
EOF
fi

# 1234567 -> 1,234,567
group() { sed ':a;s/\B[0-9]\{3\}\>/,&/;ta' <<<"$1"; }

{
    echo "machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo)," \
        "$(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)"
    echo "runs: $runs measured after $warmup warm-up; $(hyperfine --version 2>/dev/null || echo 'no hyperfine')"
} >"$results/machine.txt"

rows=()
for scale in "${scales[@]}"; do
    say "Scale $scale"
    data=$data_root/scale-$scale
    scale_data "$scale" || { say "  generator failed"; continue; }

    work=$scratch/scale-$scale
    mkdir -p "$work/old" "$work/new"
    for f in "$data"/delegated-*-latest; do
        name=$(basename "$f")
        ln "$f" "$work/old/" 2>/dev/null || cp "$f" "$work/old/"
        awk -F'|' -v OFS='|' 'BEGIN { split("DE FR GB US JP CN BR RU IN AU", codes, " ") }
            $3 == "ipv4" && $2 != "*" && ++n % 100 == 0 {
                code = codes[int(n / 100) % 10 + 1]; $2 = ($2 == code ? "NL" : code) }
            { print }' "$f" >"$work/new/$name"
    done
    (cd "$work/old" && "$quarnel" >/dev/null) && (cd "$work/new" && "$quarnel" >/dev/null) ||
        { say "  quarnel failed"; continue; }
    mv "$work/old/GEOLOC.DAT" "$work/OLD.DAT"
    mv "$work/new/GEOLOC.DAT" "$work/NEW.DAT"
    rm -rf "$work/old" "$work/new"
    lines=$(grep -c '|' "$work/OLD.DAT")
    (cd "$work" && "$table_tool" diff OLD.DAT NEW.DAT | tail -1) >"$results/scale-$scale-diff-summary.txt"

    say "  lookup"
    lookup=$(median_seconds "scale-$scale-lookup" \
        "cat '$addresses' | '$table_tool' lookup --table '$work/OLD.DAT' > /dev/null; [ \${PIPESTATUS[1]} -le 1 ]")
    say "  diff"
    diff=$(median_seconds "scale-$scale-diff" "'$table_tool' diff '$work/OLD.DAT' '$work/NEW.DAT' > /dev/null; [ \$? -le 1 ]")
    say "  check"
    check=$(median_seconds "scale-$scale-check" "'$table_tool' check '$work/OLD.DAT' > /dev/null")
    rate=$(awk -v n="$count" -v t="$lookup" 'BEGIN { if (t + 0 > 0) printf "%.0f", n / t; else print "-" }')
    rows+=("| $scale | $(group "$lines") | $(group "$rate") | $lookup s | $diff s | $(cat "$results/scale-$scale-diff-summary.txt") | $check s |")
    rm -rf "$work"
done

{
    echo "| scale | table lines | lookups/s, $(group "$count") piped | lookup run | diff | diff summary | check |"
    echo "|---:|---:|---:|---:|---:|---|---:|"
    printf '%s\n' "${rows[@]}"
} | tee "$results/table.md"
say "Results in $results"
