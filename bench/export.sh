#!/usr/bin/env bash
# Benchmark quarnel-table export against the quarnel run that built the tables.
#
#   bash bench/export.sh [SCALE...]        (default scales: 1 16)
#
# For each scale it generates (or reuses, in the cache bench/run.sh uses) the
# registry files of bench/generate.py, and times with hyperfine (median of
# BENCH_RUNS runs after BENCH_WARMUP warm-ups), side by side in one hyperfine
# call per format, so that both see the same machine:
#   quarnel /6                     the run that builds GEOLOC.DAT and
#                                  GEOLOC6.DAT from them
#   quarnel-table export FORMAT    for mmdb, nft, ipset, cidr and csv, each
#                                  from those two tables
# One markdown table goes to stdout: the blocks of each table, the time of
# each export, its ratio to the quarnel run, and the size of what it wrote.
# Logs stay in bench/results/.
#
# Environment:
#   BENCH_RUNS=5  BENCH_WARMUP=1        measured and warm-up runs per command
#   BENCH_DATA=bench/data               where generated data is cached
#   BENCH_NO_BUILD=1                    use an existing build-release/
#   BENCH_JOBS=4                        parallel jobs of the build
#
# The benchmark reports figures; it never fails because a machine is slow.
set -uo pipefail
export LC_ALL=C

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
runs=${BENCH_RUNS:-5}
warmup=${BENCH_WARMUP:-1}
data_root=${BENCH_DATA:-$here/data}
if (($# > 0)); then scales=("$@"); else scales=(1 16); fi

say() { printf '%s\n' "$*" >&2; }

source "$here/scales.sh"
check_scales export.sh "${scales[@]}"

scratch=$(mktemp -d /tmp/quarnel-export-bench.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM
results="$here/results/export-$(date +%Y%m%d-%H%M%S)"
mkdir -p "$results"

build=$root/build-release
if [[ -z ${BENCH_NO_BUILD:-} ]]; then
    say "Building quarnel and quarnel-table (Release) ..."
    { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release &&
        cmake --build "$build" -j "${BENCH_JOBS:-4}" --target quarnel quarnel-table; } >"$results/build.log" 2>&1 ||
        { say "Build failed (see $results/build.log)"; exit 1; }
fi
quarnel=$build/quarnel
table_tool=$build/quarnel-table

have_hyperfine=false
command -v hyperfine >/dev/null && have_hyperfine=true
$have_hyperfine || say "hyperfine is missing: timing each command $runs times with date instead"

# side_by_side SLUG RUN EXPORT: the median wall times of the commands RUN and
# EXPORT (run in bash), measured in one go so that both see the same machine.
side_by_side() {
    local slug=$1 run=$2 export=$3
    if $have_hyperfine; then
        hyperfine --shell bash --warmup "$warmup" --runs "$runs" --export-json "$results/$slug.json" --style basic \
            --command-name run "$run" --command-name export "$export" >"$results/$slug.log" 2>&1 ||
            { echo "- -"; return; }
        python3 -c 'import json, sys; print(" ".join("%.4f" % r["median"] for r in json.load(open(sys.argv[1]))["results"]))' \
            "$results/$slug.json"
    else
        local k cmd
        for cmd in "$run" "$export"; do
            local times=()
            for ((k = 0; k < warmup; k++)); do bash -c "$cmd"; done
            for ((k = 0; k < runs; k++)); do
                local start end
                start=$(date +%s%N)
                bash -c "$cmd"
                end=$(date +%s%N)
                times+=($(((end - start) / 1000)))
            done
            printf '%s\n' "${times[@]}" | sort -n | awk '{t[NR] = $1} END {printf "%.4f ", t[int((NR + 1) / 2)] / 1e6}'
        done
        echo
    fi
}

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
    mkdir -p "$work"
    for f in "$data"/delegated-*-latest "$data"/delegated-*-latest.md5; do
        [[ -f $f ]] && { ln "$f" "$work/" 2>/dev/null || cp "$f" "$work/"; }
    done
    (cd "$work" && "$quarnel" /6 >/dev/null) || { say "  quarnel /6 failed"; continue; }
    # The measured runs of quarnel write their tables beside the ones the exports read.
    mkdir -p "$work/run"
    for f in "$work"/delegated-*; do ln -s "$f" "$work/run/"; done
    blocks=$(grep -c '|' "$work/GEOLOC.DAT")
    blocks6=$(grep -c '|' "$work/GEOLOC6.DAT")
    for format in mmdb nft ipset cidr csv; do
        say "  quarnel /6 beside export $format"
        read -r run took < <(side_by_side "scale-$scale-$format" "cd '$work/run' && '$quarnel' /6 > /dev/null" \
            "cd '$work' && '$table_tool' export $format --out 'out.$format' > /dev/null")
        size=$(du -sb "$work/out.$format" | cut -f1)
        ratio=$(awk -v a="$took" -v b="$run" 'BEGIN { if (b + 0 > 0 && a != "-") printf "%.2f", a / b; else print "-" }')
        rows+=("| $scale | $(group "$blocks") | $(group "$blocks6") | $format | $run s | $took s | $ratio | $(group "$size") |")
    done
    rm -rf "$work"
done

cat "$results/machine.txt"
echo
echo "| scale | IPv4 blocks | IPv6 blocks | format | quarnel /6 run | export | export / run | bytes written |"
echo "|---:|---:|---:|---|---:|---:|---:|---:|"
printf '%s\n' "${rows[@]}"
