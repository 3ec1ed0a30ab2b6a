#!/usr/bin/env bash
# Builds the fuzz targets with clang under AddressSanitizer and UBSan and runs
# each for a short fixed time on a scratch copy of its seed corpus (the seeds
# are replayed first, so a regression input in fuzz/corpus fails at once).
# Exits non-zero on any crash, sanitizer report or broken property.
# Usage: bash .ci/fuzz.sh [ignored]   (FUZZ_SECONDS overrides the time per target)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-20}
build=build-fuzz
targets=(number_reader line_reader converter_line file_pieces whole_run)

# A fuzzer with both sanitizers must link: that needs clang and its runtime libraries.
can_link_fuzzer() {
  command -v clang++ > /dev/null || return 1
  local probe
  probe=$(mktemp -d)
  echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' > "$probe/probe.cpp"
  clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" > /dev/null 2>&1
  local linked=$?
  rm -rf "$probe"
  return $linked
}
if ! can_link_fuzzer; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  command -v clang++ > /dev/null || apt-get install -y -q clang
  major=$(clang++ --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n1)
  apt-get install -y -q "libclang-rt-${major}-dev"
  can_link_fuzzer || { echo "clang cannot link a fuzzer with ASan and UBSan" >&2; exit 1; }
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -DQUARNEL_FUZZ=ON -DQUARNEL_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target quarnel_fuzz_targets -j"$(nproc)"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
failed=()
for target in "${targets[@]}"; do
  echo "== fuzz_$target for ${seconds}s"
  cp -r "fuzz/corpus/$target" "$scratch/$target"
  log="$artifacts/$target.log"
  if "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=60 -print_final_stats=1 \
      -artifact_prefix="$artifacts/$target-" "$scratch/$target" > "$log" 2>&1; then
    grep -E '^stat::(number_of_executed_units|new_units_added)' "$log" || true
  else
    failed+=("$target")
    tail -n 40 "$log"
    echo "fuzz_$target failed: log and reproducer in $artifacts/"
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets failed: ${failed[*]}"
  exit 1
fi
echo "fuzz targets: no crash"
