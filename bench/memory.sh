#!/usr/bin/env bash
# Prints the memory figures of the reading:
#   1. the address space (VmPeak) of a run on all processors against one on
#      one processor (taskset -c 0), with a .md5 file beside every registry
#      file, /C /F /R, at each scale given (default 1 4 16);
#   2. the peak resident memory of runs over many small registry files
#      (1,000, 10,000 and 50,000 files of three records each), and what each
#      file adds, from 10,000 to 50,000.
#
#   bash bench/memory.sh [SCALE...]
#
# Environment:
#   QUARNEL=path/to/quarnel      the binary (default: build-release/quarnel, built when missing)
#   BENCH_DATA=bench/data        where generated data is cached
#
# The benchmark reports figures; it never fails because a machine is slow.
set -uo pipefail
export LC_ALL=C

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
data_root=${BENCH_DATA:-$here/data}
if (($# > 0)); then scales=("$@"); else scales=(1 4 16); fi

say() { printf '%s\n' "$*" >&2; }

source "$here/scales.sh"
check_scales memory.sh "${scales[@]}"

scratch=$(mktemp -d /tmp/quarnel-memory-bench.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM

quarnel=${QUARNEL:-$root/build-release/quarnel}
if [[ ! -x $quarnel ]]; then
    say "Building quarnel (Release) ..."
    { cmake -S "$root" -B "$root/build-release" -DCMAKE_BUILD_TYPE=Release &&
        cmake --build "$root/build-release" -j --target quarnel; } >"$scratch/build.log" 2>&1 ||
        { say "Build failed (see $scratch/build.log)"; exit 1; }
fi
cc -O2 -o "$scratch/vmpeak" "$here/vmpeak.c" || { say "cannot build bench/vmpeak.c"; exit 1; }

# peak_kib FIELD DIR COMMAND...: the FIELD (VmPeak or VmHWM) of COMMAND run in a
# copy of DIR without its earlier output, in KiB.
peak_kib() {
    local field=$1 dir=$2
    shift 2
    rm -f "$dir/GEOLOC.DAT" "$dir/COUNTRY.LST"
    (cd "$dir" && "$@" 2>&1 >/dev/null) | sed -n "s/^$field:[[:space:]]*\([0-9]*\) kB/\1/p"
}

echo "| scale | all processors, VmPeak | one processor, VmPeak | all ÷ one |"
echo "|---|---|---|---|"
for scale in "${scales[@]}"; do
    scale_data "$scale" || { say "cannot generate scale $scale"; exit 1; }
    dir=$scratch/scale-$scale
    rm -rf "$dir" && cp -r "$data_root/scale-$scale" "$dir"
    all=$(peak_kib VmPeak "$dir" "$scratch/vmpeak" "$quarnel" /C /F /R)
    one=$(peak_kib VmPeak "$dir" taskset -c 0 "$scratch/vmpeak" "$quarnel" /C /F /R)
    awk -v s="$scale" -v a="$all" -v o="$one" \
        'BEGIN { printf "| %s | %.1f MB | %.1f MB | %.2f |\n", s, a / 1024, o / 1024, a / o }'
done

# Registry files of three records each, 22-byte names.
make_files() {
    python3 - "$1" "$2" <<'PY'
import os, sys
n, d = int(sys.argv[1]), sys.argv[2]
os.makedirs(d, exist_ok=True)
codes = ["AU", "CN", "DE", "FR", "US", "JP"]
for i in range(n):
    lines = ["apnic|*|ipv4|*|3|summary\n"]
    for j in range(3):
        a = i * 4 + j
        lines.append("apnic|%s|ipv4|%d.%d.%d.0|256|20110811|assigned\n"
                     % (codes[(i + j) % 6], 1 + a // 65536, (a // 256) % 256, a % 256))
    with open(os.path.join(d, "delegated-ripenc-%05d" % i), "w") as f:
        f.writelines(lines)
PY
}

echo
echo "| files | one processor, max RSS | all processors, max RSS |"
echo "|---|---|---|"
declare -A rss
for n in 1000 10000 50000; do
    dir=$scratch/files-$n
    make_files "$n" "$dir"
    for mode in one all; do
        pre=()
        [[ $mode == one ]] && pre=(taskset -c 0)
        best=
        for _ in 1 2 3; do
            kib=$(peak_kib VmHWM "$dir" "${pre[@]}" "$scratch/vmpeak" "$quarnel" 'delegated-*')
            [[ -z $best || $kib -lt $best ]] && best=$kib
        done
        rss[$n-$mode]=$best
    done
    echo "| $n | ${rss[$n-one]} KiB | ${rss[$n-all]} KiB |"
    rm -rf "$dir"
done
awk -v a="${rss[10000-one]}" -v b="${rss[50000-one]}" -v c="${rss[10000-all]}" -v d="${rss[50000-all]}" \
    'BEGIN { printf "\neach further file: %.2f KiB on one processor, %.2f KiB on all\n", (b - a) / 40000, (d - c) / 40000 }'
