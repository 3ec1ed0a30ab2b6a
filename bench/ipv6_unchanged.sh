#!/usr/bin/env bash
# Shows that the IPv4 files stay as they were: builds quarnel at an older
# commit and at the current one, runs both without /6 over generated worlds,
# and the current one with /6 as well, and prints one markdown table.
#
#   bash bench/ipv6_unchanged.sh [SCALE...]      (default scale: 1)
#
# For each scale, three directories (bench/generate.py, seed 1):
#   registry   the five registries' files with their .md5 files (the default mask)
#   mixed      the same and every country CSV, IPv4 and IPv6 rows
#              ("delegated-*-latest" "*.csv"), GeoLite2 with its Blocks-IPv6 file
#   ip2l-ipv6  IP2Location's IPv6 edition alone ("*.csv")
# and, with BENCH_RIR=DIR, the registry files in DIR, read where they are.
# Each is run under the switches "", "/C /X" and "/F /R", every run writing
# into an empty output directory (-o). Columns:
#   before = after    GEOLOC.DAT, COUNTRY.LST, the exit status, standard
#                     error and the transcript (less "Completed in") of the
#                     older binary against the current one, both without /6.
#                     Not for ip2l-ipv6: the current one reads the IPv4 rows
#                     of that edition (IPv4-mapped numbers), which the older
#                     one dropped, so its GEOLOC.DAT differs on purpose.
#   /6 keeps IPv4     the current binary with /6 against itself without: the
#                     same GEOLOC.DAT, COUNTRY.LST, exit status and standard
#                     error, the transcript one line longer (the IPv6 count)
#   IPv6 blocks       from that line
#   model             GEOLOC6.DAT against tests/ipv6_model.py's table of the
#                     same inputs
#
# Environment:
#   BENCH_OLD=3d4ce6e     the older commit (main before IPv6 tables)
#   BENCH_NEW=HEAD        the current commit, built from its committed files
#   QUARNEL_NEW=PATH      a built binary to take for the current one instead
#   BENCH_RIR=DIR         registry files to run as well (never copied)
#   BENCH_DATA=bench/data where generated data is cached
#   BENCH_BUILDS=build-bench  where the built binaries are kept, by commit
#   BENCH_JOBS=4          build jobs
#
# Prints the table; exits 1 when any comparison differs (the differences are
# kept in the results directory it names), 0 otherwise.
set -uo pipefail
export LC_ALL=C

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
data_root=${BENCH_DATA:-$here/data}
builds=${BENCH_BUILDS:-$root/build-bench}
jobs=${BENCH_JOBS:-4}
say() { printf '%s\n' "$*" >&2; }

source "$here/scales.sh"
if (($# > 0)); then scales=("$@"); else scales=(1); fi
check_scales ipv6_unchanged.sh "${scales[@]}"

results=$(mktemp -d /tmp/quarnel-ipv6-unchanged.XXXXXX)
trap 'exit 130' INT TERM

# build COMMIT: the path of quarnel built from COMMIT's files (kept in $builds).
build() {
    local commit
    commit=$(git -C "$root" rev-parse --verify "$1^{commit}") || return 1
    local binary=$builds/quarnel-${commit:0:12}
    if [[ ! -x $binary ]]; then
        local src=$builds/src-${commit:0:12}
        say "Building quarnel at ${commit:0:12} ..."
        rm -rf "$src" && mkdir -p "$src"
        git -C "$root" archive "$commit" | tar -x -C "$src" || return 1
        { cmake -S "$src" -B "$src/build" -DCMAKE_BUILD_TYPE=Release &&
            cmake --build "$src/build" -j"$jobs" --target quarnel; } >"$src/build.log" 2>&1 ||
            { say "Build failed (see $src/build.log)"; return 1; }
        cp "$src/build/quarnel" "$binary" && rm -rf "$src"
    fi
    echo "$binary"
}

old=$(build "${BENCH_OLD:-3d4ce6e}") || exit 1
if [[ -n ${QUARNEL_NEW:-} ]]; then new=$QUARNEL_NEW; else new=$(build "${BENCH_NEW:-HEAD}") || exit 1; fi
say "before: $old"
say "after:  $new"

# run NAME DIR BINARY ARGS...: runs BINARY in DIR writing into an empty
# $results/out, and keeps what it wrote and printed in $results/NAME.
run() {
    local name=$1 dir=$2 binary=$3
    shift 3
    local out=$results/out keep=$results/$name
    rm -rf "$out" "$keep" && mkdir -p "$out" "$keep"
    (cd "$dir" && "$binary" -o "$out" "$@" >"$keep/stdout" 2>"$keep/stderr" </dev/null)
    echo $? >"$keep/status"
    sed -i 's/^Completed in [^ ]* seconds\./Completed in * seconds./' "$keep/stdout"
    mv "$out"/* "$keep/" 2>/dev/null
    return 0
}

# same A B FILE...: whether the runs A and B left the same FILEs.
same() {
    local a=$results/$1 b=$results/$2 f
    shift 2
    for f in "$@"; do
        [[ -e $a/$f || -e $b/$f ]] || continue
        cmp -s "$a/$f" "$b/$f" || { say "  differ: $a/$f $b/$f"; return 1; }
    done
}

# gains_line PLAIN SIX: whether SIX's transcript is PLAIN's with one line
# added right after the IPv4 total, and the count in it.
gains_line() {
    python3 - "$results/$1/stdout" "$results/$2/stdout" <<'EOF'
import sys
plain = open(sys.argv[1], "rb").read().split(b"\r\n")
six = open(sys.argv[2], "rb").read().split(b"\r\n")
at = [k for k, line in enumerate(plain) if line.startswith(b" * Found a total of ")]
ok = bool(at) and len(six) == len(plain) + 1 and six[:at[-1] + 1] == plain[:at[-1] + 1] and \
    six[at[-1] + 2:] == plain[at[-1] + 1:] and six[at[-1] + 1].startswith(b" * Found a total of ") and \
    b" unique IPv6 address block" in six[at[-1] + 1]
print(six[at[-1] + 1].split()[5].decode() if ok else "-")
sys.exit(0 if ok else 1)
EOF
}

worlds=()
for scale in "${scales[@]}"; do
    scale_data "$scale" || { say "cannot generate scale $scale"; exit 1; }
    base=$data_root/ipv6-scale-$scale
    rows=$(awk -v s="$scale" 'BEGIN { printf "%d", 50000 * s }')
    rows6=$(awk -v s="$scale" 'BEGIN { printf "%d", 10000 * s }')
    stamp="$(sha256sum "$here/generate.py" | cut -d' ' -f1) $rows $rows6"
    if [[ ! -f $base/.stamp || $(cat "$base/.stamp") != "$stamp" ]]; then
        say "  generating the country CSVs in $base ..."
        rm -rf "$base" && mkdir -p "$base/mixed" "$base/ip2l-ipv6"
        cp "$data_root/scale-$scale"/delegated-* "$base/mixed/"
        python3 "$here/generate.py" --geoip "$rows" --range "$rows" --range-ipv6 "$rows6" --ip2location "$rows" \
            --geolite2 "$rows" --geolite2-ipv6 "$rows6" --quiet --out "$base/mixed" &&
            python3 "$here/generate.py" --ip2location-ipv6 "$rows" --quiet --out "$base/ip2l-ipv6" ||
            { say "cannot generate the country CSVs"; exit 1; }
        echo "$stamp" >"$base/.stamp"
    fi
    worlds+=("scale $scale registry|$data_root/scale-$scale|both"
        "scale $scale mixed|$base/mixed|both|delegated-*-latest *.csv"
        "scale $scale ip2l-ipv6|$base/ip2l-ipv6|new|*.csv")
done
if [[ -n ${BENCH_RIR:-} ]]; then
    rir=$(cd "$BENCH_RIR" && pwd) || exit 1
    worlds+=("$(basename "$rir")|$rir|both")
fi

failed=0
echo "| inputs | switches | before = after | /6 keeps IPv4 | IPv6 blocks | model |"
echo "|---|---|---|---|---|---|"
for world in "${worlds[@]}"; do
    IFS='|' read -r label dir sides masks_text <<<"$world"
    read -r -a masks <<<"${masks_text:-}"
    for switches in "" "/C /X" "/F /R"; do
        read -r -a sw <<<"$switches"
        key=$(echo "$label $switches" | tr -c 'A-Za-z0-9\n' '-')
        say "$label, switches \"$switches\""
        before=n/a
        if [[ $sides == both ]]; then
            run "$key-old" "$dir" "$old" "${masks[@]}" "${sw[@]}"
            run "$key-new" "$dir" "$new" "${masks[@]}" "${sw[@]}"
            if same "$key-old" "$key-new" GEOLOC.DAT COUNTRY.LST status stdout stderr; then
                before=identical
            else
                before=DIFFERENT failed=1
            fi
        else
            run "$key-new" "$dir" "$new" "${masks[@]}" "${sw[@]}"
        fi
        run "$key-six" "$dir" "$new" "${masks[@]}" "${sw[@]}" /6
        keeps=identical
        same "$key-new" "$key-six" GEOLOC.DAT COUNTRY.LST status stderr || keeps=DIFFERENT
        [[ -e $results/$key-six/GEOLOC6.DAT ]] || { keeps=DIFFERENT; say "  no GEOLOC6.DAT"; }
        blocks=$(gains_line "$key-new" "$key-six") || keeps=DIFFERENT
        [[ $keeps == identical ]] || failed=1
        if [[ -z $switches ]]; then
            model_masks=()
            for m in "${masks[@]:-delegated-*-latest}"; do model_masks+=(--mask "$m"); done
            modelled=$results/$key-model-full.dat
            python3 "$root/tests/ipv6_model.py" model "$dir" "${model_masks[@]}" >"$modelled" 2>/dev/null
        fi
        # The model's table without its comment line, for /X.
        if [[ $switches == *X* ]]; then
            tail -c +$(($(head -n 1 "$modelled" | wc -c) + 1)) "$modelled" >"$results/$key-model.dat"
        else
            cp "$modelled" "$results/$key-model.dat"
        fi
        if cmp -s "$results/$key-model.dat" "$results/$key-six/GEOLOC6.DAT"; then
            model=agrees
        else
            model=DISAGREES failed=1
        fi
        echo "| $label | ${switches:-none} | $before | $keeps | $blocks | $model |"
    done
done
if ((failed)); then
    say "Differences found; the runs are in $results"
    exit 1
fi
rm -rf "$results"
