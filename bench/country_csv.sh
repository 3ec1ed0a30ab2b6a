#!/usr/bin/env bash
# Times quarnel on one country CSV file against cat of the same file.
#
#   bash bench/country_csv.sh [FORMAT] [ROWS]
#
# FORMAT is range (default; ROWS IPv4 rows, default 600000), ip2location or
# geolite2 (the blocks file and its locations file). Times the binary
# BENCH_BINARY, or else builds quarnel in Release mode into build-release/
# unless BENCH_NO_BUILD is set; writes the file with bench/generate.py into a
# scratch directory, and prints hyperfine's table (BENCH_RUNS measured runs
# after BENCH_WARMUP warm-ups), the median of each command and the ratio of
# the medians. BENCH_JSON=PATH keeps hyperfine's JSON there.
# A third command times the floor that the output sets: the bytes of the
# GEOLOC.DAT that quarnel wrote copied to a new file, flushed to the disk
# (dd conv=fsync) and renamed over an old copy of the same size (mv), as each
# run of quarnel replaces its GEOLOC.DAT; the starts of sh, dd and mv and dd's
# read of the cached bytes count in it too.
# The benchmark reports figures; it never fails because a machine is slow.
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
format=${1:-range}
rows=${2:-600000}
runs=${BENCH_RUNS:-10}
warmup=${BENCH_WARMUP:-2}

case $format in
  range) files=(dbip-country-lite.csv) ;;
  ip2location) files=(IP2LOCATION-LITE-DB1.CSV) ;;
  geolite2) files=(GeoLite2-Country-Blocks-IPv4.csv GeoLite2-Country-Locations-en.csv) ;;
  *) echo "country_csv.sh: not a format: $format (range, ip2location or geolite2)" >&2; exit 2 ;;
esac
command -v hyperfine > /dev/null || { echo "country_csv.sh: needs hyperfine (Debian package hyperfine)" >&2; exit 2; }

quarnel=$root/build-release/quarnel
if [ -n "${BENCH_BINARY:-}" ]; then
  quarnel=$(realpath "$BENCH_BINARY")
elif [ -z "${BENCH_NO_BUILD:-}" ]; then
  cmake -S "$root" -B "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DQUARNEL_TESTS=OFF > /dev/null
  cmake --build "$root/build-release" -j"$(nproc)" --target quarnel > /dev/null
fi

scratch=$(mktemp -d /tmp/quarnel-country-csv.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
python3 "$here/generate.py" "--$format" "$rows" --out "$scratch"
cd "$scratch"
"$quarnel" "${files[0]}" | tr -d '\r' | grep -E 'format|Found' || true
cp GEOLOC.DAT written.bin
cp GEOLOC.DAT FLOOR.DAT
hyperfine --warmup "$warmup" --runs "$runs" -N --export-json "$scratch/times.json" \
  --command-name "quarnel ${files[0]}" "$quarnel ${files[0]}" \
  --command-name "cat ${files[*]}" "cat ${files[*]}" \
  --command-name "replace floor (dd conv=fsync, mv)" \
  "sh -c 'dd if=written.bin of=.FLOOR.tmp bs=4M conv=fsync status=none && mv .FLOOR.tmp FLOOR.DAT'"
# The median is the figure to quote on a shared machine.
python3 - "$scratch/times.json" << 'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
for r in results:
    print("%-40s median %.4f s  min %.4f s" % (r["command"], r["median"], r["min"]))
print("%-40s %.1f" % ("quarnel / cat (medians)", results[0]["median"] / results[1]["median"]))
if len(results) > 2:
    print("%-40s %.1f" % ("replace floor / cat (medians)", results[2]["median"] / results[1]["median"]))
    print("%-40s %.2f" % ("quarnel / replace floor (medians)", results[0]["median"] / results[2]["median"]))
PY
if [ -n "${BENCH_JSON:-}" ]; then
  cp "$scratch/times.json" "$BENCH_JSON"
fi
