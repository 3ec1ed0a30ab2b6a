# Shared by the benchmark scripts (sourced; they set $here, $data_root and
# say()): the scales on the command line, and the generated data of a scale.

# check_scales SCRIPT SCALE...: stops the script when an argument is no scale.
check_scales() {
    local script=$1 s
    shift
    for s in "$@"; do
        if ! [[ $s =~ ^[0-9]+([.][0-9]+)?$ ]] || [[ $s =~ ^0+([.]0*)?$ ]]; then
            say "$script: not a scale: $s (a number above 0, such as 0.1 or 4)"
            exit 2
        fi
    done
}

gen_stamp() { echo "$(sha256sum "$here/generate.py" | cut -d' ' -f1) scale $1 seed 1 md5 both"; }

# scale_data SCALE: makes sure $data_root/scale-SCALE holds bench/generate.py's
# files for the scale (generated once, again when the generator changes);
# fails when the generator does.
scale_data() {
    local scale=$1 data=$data_root/scale-$1
    [[ -f $data/.stamp && $(cat "$data/.stamp") == "$(gen_stamp "$scale")" ]] && return 0
    say "  generating data in $data ..."
    rm -rf "$data" "$data.tmp"
    mkdir -p "$data_root"
    python3 "$here/generate.py" --scale "$scale" --md5 both --out "$data.tmp" --quiet || return 1
    gen_stamp "$scale" >"$data.tmp/.stamp"
    mv "$data.tmp" "$data"
}
