#!/usr/bin/env bash
# Benchmark quarnel-table on tables that quarnel made from generated data.
#
#   bash bench/table.sh [SCALE...]        (default scales: 1 16)
#
# For each scale it generates (or reuses, in the cache bench/run.sh uses) the
# registry files of bench/generate.py, runs quarnel /6 on them for the tables
# OLD.DAT and OLD6.DAT, and again with the country of every 100th IPv4 record
# and of every 100th IPv6 record changed for NEW.DAT and NEW6.DAT, as when a
# registry moves blocks overnight. Then it times, with hyperfine (median of
# BENCH_RUNS runs after BENCH_WARMUP warm-ups), for each family:
#   lookup   cat ADDRESSES | quarnel-table lookup --table OLD.DAT > /dev/null
#            (BENCH_ADDRESSES addresses through a pipe; the table is loaded
#            once), reported as lookups per second. The IPv4 addresses are
#            random; of the IPv6 addresses (written canonically) 7 in 8 lie
#            in a random block of OLD6.DAT and 1 in 8 anywhere.
#   diff     quarnel-table diff OLD.DAT NEW.DAT > /dev/null
#   check    quarnel-table check OLD.DAT > /dev/null
# Two markdown tables, IPv4 and IPv6, go to stdout; logs stay in
# bench/results/.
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

# write_addresses6 TABLE COUNT: COUNT IPv6 addresses in canonical text, 7 in 8
# of them in a random block of TABLE, the others anywhere.
write_addresses6() {
    python3 - "$1" "$2" <<'EOF'
import random, sys
random.seed(1)

def number(text):
    head, gap, tail = text.partition("::")
    high = [int(g, 16) for g in head.split(":")] if head else []
    low = [int(g, 16) for g in tail.split(":")] if gap and tail else []
    value = 0
    for g in high + [0] * (8 - len(high) - len(low)) + low:
        value = value << 16 | g
    return value

def text(value):
    groups = [value >> (112 - 16 * k) & 0xFFFF for k in range(8)]
    start, length, k = -1, 1, 0
    while k < 8:
        end = k
        while end < 8 and groups[end] == 0:
            end += 1
        if end - k > length:
            start, length = k, end - k
        k = max(end, k + 1)
    if start < 0:
        return ":".join("%x" % g for g in groups)
    return (":".join("%x" % g for g in groups[:start]) + "::" +
            ":".join("%x" % g for g in groups[start + length:]))

blocks = []
with open(sys.argv[1]) as table:
    for line in table:
        if not line.startswith("#"):
            first, last, _ = line.split("|")
            blocks.append((number(first), number(last)))
out = sys.stdout
for _ in range(int(sys.argv[2])):
    if random.random() < 0.125:
        value = random.getrandbits(128)
    else:
        first, last = blocks[random.randrange(len(blocks))]
        value = first + random.getrandbits(128) % (last - first + 1)
    out.write(text(value) + "\n")
EOF
}

# 1234567 -> 1,234,567
group() { sed ':a;s/\B[0-9]\{3\}\>/,&/;ta' <<<"$1"; }

{
    echo "machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo)," \
        "$(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)"
    echo "runs: $runs measured after $warmup warm-up; $(hyperfine --version 2>/dev/null || echo 'no hyperfine')"
} >"$results/machine.txt"

rows=()
rows6=()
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
            ($3 == "ipv4" || $3 == "ipv6") && $2 != "*" && ++n[$3] % 100 == 0 {
                code = codes[int(n[$3] / 100) % 10 + 1]; $2 = ($2 == code ? "NL" : code) }
            { print }' "$f" >"$work/new/$name"
    done
    (cd "$work/old" && "$quarnel" /6 >/dev/null) && (cd "$work/new" && "$quarnel" /6 >/dev/null) ||
        { say "  quarnel /6 failed"; continue; }
    mv "$work/old/GEOLOC.DAT" "$work/OLD.DAT"
    mv "$work/new/GEOLOC.DAT" "$work/NEW.DAT"
    mv "$work/old/GEOLOC6.DAT" "$work/OLD6.DAT"
    mv "$work/new/GEOLOC6.DAT" "$work/NEW6.DAT"
    rm -rf "$work/old" "$work/new"
    addresses6=$data/addresses6-$count
    if [[ ! -f $addresses6 ]]; then
        say "  writing $count IPv6 addresses to $addresses6 ..."
        write_addresses6 "$work/OLD6.DAT" "$count" >"$addresses6.tmp" && mv "$addresses6.tmp" "$addresses6" ||
            { say "  writing the IPv6 addresses failed"; continue; }
    fi

    for family in 4 6; do
        if ((family == 4)); then
            old=$work/OLD.DAT new=$work/NEW.DAT asked=$addresses slug=scale-$scale
        else
            old=$work/OLD6.DAT new=$work/NEW6.DAT asked=$addresses6 slug=scale-$scale-ipv6
        fi
        lines=$(grep -c '|' "$old")
        "$table_tool" diff "$old" "$new" | tail -1 >"$results/$slug-diff-summary.txt"
        say "  IPv$family lookup"
        lookup=$(median_seconds "$slug-lookup" \
            "cat '$asked' | '$table_tool' lookup --table '$work/OLD.DAT' --table6 '$work/OLD6.DAT' > /dev/null; [ \${PIPESTATUS[1]} -le 1 ]")
        say "  IPv$family diff"
        diff=$(median_seconds "$slug-diff" "'$table_tool' diff '$old' '$new' > /dev/null; [ \$? -le 1 ]")
        say "  IPv$family check"
        check=$(median_seconds "$slug-check" "'$table_tool' check '$old' > /dev/null")
        rate=$(awk -v n="$count" -v t="$lookup" 'BEGIN { if (t + 0 > 0) printf "%.0f", n / t; else print "-" }')
        row="| $scale | $(group "$lines") | $(group "$rate") | $lookup s | $diff s | $(cat "$results/$slug-diff-summary.txt") | $check s |"
        if ((family == 4)); then rows+=("$row"); else rows6+=("$row"); fi
    done
    rm -rf "$work"
done

{
    for family in 4 6; do
        ((family == 6)) && echo
        echo "IPv$family"
        echo
        echo "| scale | table lines | lookups/s, $(group "$count") piped | lookup run | diff | diff summary | check |"
        echo "|---:|---:|---:|---:|---:|---|---:|"
        if ((family == 4)); then printf '%s\n' "${rows[@]}"; else printf '%s\n' "${rows6[@]}"; fi
    done
} | tee "$results/table.md"
say "Results in $results"
