#!/usr/bin/env bash
# Benchmark quarnel against reference commands on generated registry data.
#
#   bash bench/run.sh [SCALE...]        (default scales: 0.1 1 4 16)
#
# Builds quarnel in Release mode (or takes BENCH_BINARY), generates (or reuses)
# the input data for each scale, and times on the same files, in a scratch
# directory:
#   quarnel               plain run: reads delegated-*-latest, writes GEOLOC.DAT
#                         (no GEOLOC.DAT before it, no .md5 files)
#   quarnel-nightly       the nightly case: each file's .md5 file beside it and
#                         the GEOLOC.DAT of the previous run already there
#   quarnel-md5           .md5 files beside, but no GEOLOC.DAT before the run
#   openssl-md5           openssl md5 of the largest input file alone: the floor
#                         of a checked run, since one digest cannot be split
#   quarnel-1core         the plain run on one processor (taskset -c BENCH_CORE)
#   quarnel-nightly-1core the nightly case on one processor
#   quarnel-cfr           quarnel /C /F /R
#   cat                   the floor: reading the inputs
#   awk-sort              bench/awk-pipeline.sh, the same job with standard tools
#   awk-iprange           the same IPv4 ranges merged into one set by iprange
# Each command runs BENCH_WARMUP times unmeasured, then BENCH_RUNS times under
# hyperfine (median wall time), then once more under /usr/bin/time for the
# peak resident set size (of the largest process, for a pipeline).
# One markdown table goes to stdout, with the ratios nightly / plain and
# nightly / openssl md5; JSON and logs stay in the results directory.
#
# Environment:
#   BENCH_RUNS=5  BENCH_WARMUP=1        measured and warm-up runs per command
#   BENCH_DATA=bench/data               where generated data is cached
#   BENCH_BINARY=PATH                   time this quarnel binary (no build)
#   BENCH_NO_BUILD=1                    use an existing build-release/quarnel
#   BENCH_ROWS="quarnel cat ..."        measure only these rows (names above)
#   BENCH_CORE=0                        the processor of the one-core rows
#   BENCH_RESULTS=DIR                   results directory (default
#                                       bench/results/DATE-TIME)
#
# The benchmark reports figures; it never fails because a machine is slow.
set -uo pipefail
export LC_ALL=C

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
runs=${BENCH_RUNS:-5}
warmup=${BENCH_WARMUP:-1}
data_root=${BENCH_DATA:-$here/data}
if (($# > 0)); then scales=("$@"); else scales=(0.1 1 4 16); fi

say() { printf '%s\n' "$*" >&2; }

source "$here/scales.sh"
check_scales run.sh "${scales[@]}"

scratch=$(mktemp -d /tmp/quarnel-bench.XXXXXX)
cleanup() { rm -rf "$scratch"; }
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- tools ---------------------------------------------------------------
need=()
command -v hyperfine >/dev/null || need+=(hyperfine)
command -v iprange >/dev/null || need+=(iprange)
[[ -x /usr/bin/time ]] || need+=(time)
command -v openssl >/dev/null || need+=(openssl)
if ((${#need[@]})); then
    if [[ $(id -u) == 0 ]] && command -v apt-get >/dev/null; then
        say "Installing ${need[*]} ..."
        { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"; } \
            >"$scratch/apt.log" 2>&1 || { say "apt-get failed:"; tail -5 "$scratch/apt.log" >&2; }
    else
        say "Missing ${need[*]}; install them (Debian packages) for the full benchmark."
    fi
fi
have_hyperfine=false; command -v hyperfine >/dev/null && have_hyperfine=true
have_iprange=false; command -v iprange >/dev/null && have_iprange=true

results=${BENCH_RESULTS:-$here/results/$(date +%Y%m%d-%H%M%S)}
mkdir -p "$results"
core=${BENCH_CORE:-0}
all_rows="quarnel quarnel-nightly quarnel-md5 openssl-md5 quarnel-1core quarnel-nightly-1core quarnel-cfr cat awk-sort awk-iprange"
rows=" ${BENCH_ROWS:-$all_rows} "
for row in $rows; do
    [[ " $all_rows " == *" $row "* ]] || { say "run.sh: not a row: $row (rows: $all_rows)"; exit 2; }
done
# wanted ROW: whether ROW is to be measured.
wanted() { [[ $rows == *" $1 "* ]]; }

# --- build -----------------------------------------------------------------
quarnel="$root/build-release/quarnel"
if [[ -n ${BENCH_BINARY:-} ]]; then
    quarnel=$(realpath "$BENCH_BINARY")
elif [[ -z ${BENCH_NO_BUILD:-} ]]; then
    if [[ -f $root/CMakeLists.txt ]]; then
        say "Building quarnel (Release) ..."
        if ! { cmake -S "$root" -B "$root/build-release" -DCMAKE_BUILD_TYPE=Release &&
            cmake --build "$root/build-release" -j; } >"$results/build.log" 2>&1; then
            say "Build failed (see $results/build.log); measuring the references only."
            tail -5 "$results/build.log" >&2
        fi
    else
        say "No CMakeLists.txt yet; measuring the references only."
    fi
fi
have_quarnel=false
[[ -x $quarnel ]] && have_quarnel=true

# --- measuring -------------------------------------------------------------
# measure SLUG DIR PREPARE COMMAND: wall times to SLUG.json, peak RSS (KiB)
# to SLUG.rss, in the result directory of the current scale.
measure() {
    local slug=$1 dir=$2 prepare=$3 cmd=$4 out=$scale_results
    say "  $slug"
    if $have_hyperfine; then
        local args=(--warmup "$warmup" --runs "$runs" --export-json "$out/$slug.json"
            --command-name "$slug" --style basic)
        [[ -n $prepare ]] && args+=(--prepare "$prepare")
        if ! (cd "$dir" && hyperfine "${args[@]}" "$cmd") >"$out/$slug.log" 2>&1; then
            tail -3 "$out/$slug.log" >&2
            rm -f "$out/$slug.json"
            echo failed >"$out/$slug.failed"
            return
        fi
    else
        # Without hyperfine: time the runs here, one after the other.
        (cd "$dir" && python3 "$here/report.py" --time "$out/$slug.json" "$warmup" "$runs" \
            "$prepare" "$cmd") >"$out/$slug.log" 2>&1 || { echo failed >"$out/$slug.failed"; return; }
    fi
    [[ -n $prepare ]] && (cd "$dir" && bash -c "$prepare")
    if [[ -x /usr/bin/time ]]; then
        (cd "$dir" && /usr/bin/time -f %M -o "$out/$slug.rss" bash -c "$cmd") >/dev/null 2>&1
    else
        (cd "$dir" && python3 "$here/report.py" --rss "$out/$slug.rss" "$cmd") >/dev/null 2>&1
    fi
}

{
    echo "machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo)," \
        "$(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)"
    echo "runs: $runs measured after $warmup warm-up; $(hyperfine --version 2>/dev/null || echo 'no hyperfine')," \
        "$(awk -W version 2>&1 | head -1), $(sort --version | head -1), $(iprange --version 2>&1 | head -1)"
    echo "$(openssl version 2>/dev/null || echo 'no openssl'); one-core rows on processor $core"
    if $have_quarnel; then echo "quarnel: $quarnel"; else echo "quarnel: not built"; fi
} >"$results/machine.txt"

for scale in "${scales[@]}"; do
    say "Scale $scale"
    data="$data_root/scale-$scale"
    scale_data "$scale" || { say "  generator failed; skipping scale $scale"; continue; }

    work="$scratch/scale-$scale"
    mkdir -p "$work"
    for f in "$data"/delegated-*-latest; do
        ln "$f" "$work/" 2>/dev/null || cp "$f" "$work/"
    done
    scale_results="$results/scale-$scale"
    mkdir -p "$scale_results"
    {
        echo "scale=$scale"
        echo "bytes=$(cat "$work"/delegated-*-latest | wc -c)"
        echo "lines=$(cat "$work"/delegated-*-latest | wc -l)"
        echo "ipv4=$(cat "$work"/delegated-*-latest | awk -F'|' '$3 == "ipv4" && $2 != "*"' | wc -l)"
    } >"$scale_results/meta"

    inputs='delegated-*-latest'
    largest=$(cd "$work" && ls -S delegated-*-latest | head -1)
    echo "largest=$largest $(stat -c %s "$work/$largest")" >>"$scale_results/meta"
    md5s() {
        for f in "$data"/delegated-*-latest.md5; do
            ln "$f" "$work/" 2>/dev/null || cp "$f" "$work/"
        done
    }
    fresh='rm -f GEOLOC.DAT COUNTRY.LST'
    one_core="taskset -c $core"
    if $have_quarnel; then
        if wanted quarnel; then
            measure quarnel "$work" "$fresh" "'$quarnel'"
            if [[ -f $work/GEOLOC.DAT ]]; then
                echo "geoloc_lines=$(grep -c '|' "$work/GEOLOC.DAT")" >>"$scale_results/meta"
            fi
        fi
        # Right after the plain run, so that the two are measured alike.
        # The nightly case: every run finds the table of the run before it.
        md5s
        if wanted quarnel-nightly; then
            (cd "$work" && rm -f COUNTRY.LST && "$quarnel" >/dev/null 2>&1)
            measure quarnel-nightly "$work" '' "'$quarnel'"
        fi
        wanted quarnel-md5 && measure quarnel-md5 "$work" "$fresh" "'$quarnel'"
        rm -f "$work"/*.md5
    fi
    wanted openssl-md5 && measure openssl-md5 "$work" '' "openssl md5 '$largest' > /dev/null"
    if $have_quarnel; then
        wanted quarnel-1core && measure quarnel-1core "$work" "$fresh" "$one_core '$quarnel'"
        if wanted quarnel-nightly-1core; then
            md5s
            (cd "$work" && rm -f COUNTRY.LST && "$quarnel" >/dev/null 2>&1)
            measure quarnel-nightly-1core "$work" '' "$one_core '$quarnel'"
            rm -f "$work"/*.md5
        fi
        wanted quarnel-cfr && measure quarnel-cfr "$work" "$fresh" "'$quarnel' /C /F /R"
        rm -f "$work/GEOLOC.DAT" "$work/COUNTRY.LST"
    fi
    wanted cat && measure cat "$work" '' "cat $inputs > /dev/null"
    if wanted awk-sort; then
        measure awk-sort "$work" '' "bash '$here/awk-pipeline.sh' $inputs > awk-table.txt"
        echo "awk_lines=$(wc -l <"$work/awk-table.txt")" >>"$scale_results/meta"
        rm -f "$work/awk-table.txt"
    fi
    if $have_iprange && wanted awk-iprange; then
        measure awk-iprange "$work" '' "bash '$here/awk-pipeline.sh' --ranges $inputs | iprange > /dev/null"
    fi
    rm -rf "$work"
done

python3 "$here/report.py" --table "$results" "${scales[@]}" | tee "$results/table.md"
say "Results in $results"
