#!/usr/bin/env bash
# quarnel-fetch against the loopback test server (tests/fetch_server.py),
# serving the five generated registry files with their .md5 files.
#
#   bash bench/fetch.sh [SCALE]          (default scale 1)
#
# Prints, as markdown:
#   - a first fetch into an empty directory and a second one against the
#     unchanged server: requests, bodies and bytes the server sent each time
#     (from its request log), and the wall time;
#   - the first fetch against curl fetching the same ten files from the same
#     server (one curl command for the ten files), median of
#     BENCH_RUNS runs each;
#   - the fault cases: what quarnel-fetch printed and its status for each;
#   - fetches killed with SIGKILL at random moments: each file old or
#     complete and new, and what the next fetch leaves (FETCH_KILL_ROUNDS=20).
#
# Environment: FETCH_BINARY=PATH (default build/quarnel-fetch),
# BENCH_RUNS=5. It reports figures; it never fails because a machine is slow.
set -uo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
scale=${1:-1}
binary=${FETCH_BINARY:-build/quarnel-fetch}
runs=${BENCH_RUNS:-5}
[ -x "$binary" ] || { echo "no $binary: build first (cmake --build build)" >&2; exit 1; }

work=$(mktemp -d)
trap 'kill "$server" 2> /dev/null; rm -rf "$work"' EXIT
python3 bench/generate.py --scale "$scale" --md5 both --quiet --out "$work/root"
files=(delegated-afrinic-latest delegated-apnic-latest delegated-arin-extended-latest delegated-lacnic-latest
  delegated-ripencc-latest)

python3 tests/fetch_server.py --root "$work/root" --port-file "$work/port" --log "$work/log" \
  --rules "$work/rules.json" --lifetime 900 &
server=$!
for _ in $(seq 100); do [ -f "$work/port" ] && break; sleep 0.05; done
base=http://127.0.0.1:$(cat "$work/port")
for name in "${files[@]}"; do echo "$base/$name"; done > "$work/sources.txt"

now() { date +%s.%N; }
# The server's log since the last call: requests, bodies, bytes.
served() {
  awk -v from="${1:-0}" 'NR > from { requests++; if ($4 > 0) bodies++; bytes += $4 }
    END { printf "%d requests, %d bodies, %d bytes", requests, bodies, bytes }' "$work/log"
}
lines() { if [ -f "$work/log" ]; then wc -l < "$work/log"; else echo 0; fi; }

echo "## quarnel-fetch: first and second fetch (scale $scale)"
echo
echo "| fetch | status | server sent | wall time (s) |"
echo "|---|---|---|---|"
mkdir -p "$work/dir"
for run in first second; do
  from=$(lines)
  start=$(now)
  "$binary" --sources "$work/sources.txt" "$work/dir" > "$work/out" 2>&1
  status=$?
  end=$(now)
  printf '| %s | %s | %s | %.3f |\n' "$run" "$status" "$(served "$from")" "$(echo "$end - $start" | bc)"
done
echo
echo '```'
cat "$work/out"
echo '```'
echo

median() { sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }
echo "## A first fetch: quarnel-fetch against curl (median of $runs)"
echo
echo "| command | wall time (s) |"
echo "|---|---|"
for k in $(seq "$runs"); do
  rm -rf "$work/q" && mkdir "$work/q"
  start=$(now)
  "$binary" -q --sources "$work/sources.txt" "$work/q" > /dev/null 2>&1
  end=$(now)
  echo "$end - $start" | bc
done | median | xargs printf '| quarnel-fetch (5 files, 5 .md5, checked) | %.3f |\n'
curl_args=()
for name in "${files[@]}"; do curl_args+=(-O "$base/$name" -O "$base/$name.md5"); done
for k in $(seq "$runs"); do
  rm -rf "$work/c" && mkdir "$work/c"
  start=$(now)
  (cd "$work/c" && curl -fsS "${curl_args[@]}")
  end=$(now)
  echo "$end - $start" | bc
done | median | xargs printf '| curl -fsS -O ... (the same 10 files, unchecked) | %.3f |\n'
echo

echo "## Fault cases (one file of five due for a new copy)"
echo
echo "| fault | status | the file's line |"
echo "|---|---|---|"
arin=/delegated-arin-extended-latest
header=$(head -1 "$work/root$arin")
html='<html><body>Try later</body></html>'
md5_of() { printf '%s\n' "$1" | md5sum | cut -c1-32; }
cases=(
  "404|{\"$arin\": {\"status\": 404}}|"
  "500 each time|{\"$arin\": {\"fail\": 9, \"status\": 500}}|"
  "500 twice, then 200|{\"$arin\": {\"fail\": 2, \"status\": 500}}|"
  "body cut after 1000 bytes|{\"$arin\": {\"cut\": 1000}}|"
  "stall (--timeout 2)|{\"$arin\": {\"stall\": 10}}|--timeout 2"
  "redirect|{\"$arin\": {\"redirect\": \"/moved$arin\"}}|"
  "wrong .md5|{\"$arin.md5\": {\"body\": \"MD5 (x) = 0123456789abcdef0123456789abcdef\\\\n\"}}|"
  "HTML page with status 200|{\"$arin\": {\"body\": \"$html\\\\n\"}, \"$arin.md5\": {\"body\": \"$(md5_of "$html")\\\\n\"}}|"
  "header line alone|{\"$arin\": {\"body\": \"$header\\\\n\"}, \"$arin.md5\": {\"body\": \"$(md5_of "$header")\\\\n\"}}|"
)
mkdir -p "$work/root/moved"
cp "$work/root$arin" "$work/root/moved$arin"
for entry in "${cases[@]}"; do
  IFS='|' read -r what rules options <<< "$entry"
  rm -rf "$work/f" && mkdir "$work/f"
  echo '{}' > "$work/rules.json"
  "$binary" -q --sources "$work/sources.txt" "$work/f" > /dev/null 2>&1
  rm "$work/f/quarnel-fetch.state" "$work/f/${arin#/}"  # a new copy is due
  printf '%b' "$rules" > "$work/rules.json"
  # shellcheck disable=SC2086
  "$binary" --retries 2 $options --sources "$work/sources.txt" "$work/f" > "$work/out" 2> /dev/null
  status=$?
  line=$(grep -F " + ${arin#/} " "$work/out" | sed "s|$base|http://127.0.0.1:PORT|")
  printf '| %s | %s | `%s` |\n' "$what" "$status" "$line"
done
echo '{}' > "$work/rules.json"
echo

rounds=${FETCH_KILL_ROUNDS:-20}
echo "## kill -9 at random moments ($rounds rounds, each file due for a new copy)"
echo
rm -rf "$work/k" && mkdir "$work/k"
"$binary" -q --sources "$work/sources.txt" "$work/k" > /dev/null 2>&1
old=0 new=0 neither=0
for round in $(seq "$rounds"); do
  declare -A before=()
  for name in "${files[@]}"; do before[$name]=$(md5sum < "$work/k/$name" | cut -c1-32); done
  # Each file's last record gets another date: a new copy with the same counts.
  python3 - "$work/root" "$round" "${files[@]}" << 'PY'
import sys
root, round_number, names = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
for name in names:
    path = f"{root}/{name}"
    lines = open(path, encoding="ascii").read().split("\n")
    fields = lines[-2].split("|")
    fields[5] = str(1900 + round_number % 100) + fields[5][4:]
    lines[-2] = "|".join(fields)
    open(path, "w", encoding="ascii").write("\n".join(lines))
PY
  for name in "${files[@]}"; do md5sum "$work/root/$name" | sed "s|  .*|  $name|" > "$work/root/$name.md5"; done
  "$binary" -q --sources "$work/sources.txt" "$work/k" > /dev/null 2>&1 &
  fetch=$!
  sleep "0.$(printf '%03d' $((RANDOM % 400)))"
  kill -9 "$fetch" 2> /dev/null
  wait "$fetch" 2> /dev/null
  for name in "${files[@]}"; do
    now=$(md5sum < "$work/k/$name" | cut -c1-32)
    if [ "$now" = "${before[$name]}" ]; then
      old=$((old + 1))
    elif [ "$now" = "$(cut -c1-32 "$work/root/$name.md5")" ]; then
      new=$((new + 1))
    else
      neither=$((neither + 1))
    fi
  done
done
hidden=$(find "$work/k" -name '.*' -type f | wc -l)
"$binary" -q --sources "$work/sources.txt" "$work/k" > /dev/null 2>&1
status=$?
left=$(find "$work/k" -name '.*' -type f | wc -l)
echo "| files old | files complete new | files neither | hidden files left by the kills | next fetch's status | hidden files after it |"
echo "|---|---|---|---|---|---|"
echo "| $old | $new | $neither | $hidden | $status | $left |"
