#!/usr/bin/env bash
# The Windows side and the packages. Cross-builds quarnel.exe,
# quarnel-table.exe and the unit tests with mingw-w64 into build-windows/,
# runs the unit tests under Wine, runs the end-to-end suite (the native test
# binary, given as $1) against the two programs, then builds the .zip and the
# .deb and runs each from where it was unpacked.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
e2e=$(realpath "${1:?usage: .ci/windows.sh PATH/TO/quarnel_e2e_tests}")
build=$root/build-windows
jobs=$(nproc)

source scripts/packages.sh
# The cross compiler, Wine, the Debian package tools and man (to check the
# manual page); the headers-only libraries the tool builds with.
need_packages g++-mingw-w64-x86-64 wine64 wine dpkg-dev man-db nlohmann-json3-dev libz-mingw-w64-dev

# A prefix of our own, made once; quiet; no offer to install browser or
# .NET parts. One server for all the runs, stopped however this script ends.
export WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$build"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== preparing the Wine prefix"
  wineboot --init
  wineserver --wait
fi
wineserver --persistent || true  # one may be running for this prefix already
trap 'wineserver --kill || true' EXIT
# Wine's own background processes start with the first program and inherit
# its output; started now, they hold no test's pipe open to the end.
wineboot < /dev/null > /dev/null 2>&1

echo "== cross-build for Windows"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j"$jobs"

echo "== unit tests under Wine"
# A test program that Wine fails to start now and then (seen once in many runs:
# it ends at once with no output) is given up to two more tries.
ctest --test-dir "$build" --output-on-failure -j"$jobs" --repeat until-pass:3

echo "== end-to-end suite against quarnel.exe and quarnel-table.exe under Wine"
run_e2e() {
  QUARNEL_E2E_RUNNER=wine QUARNEL_E2E_BINARY="$build/quarnel.exe" QUARNEL_E2E_WINDOWS=1 \
    QUARNEL_E2E_TABLE_BINARY="$build/quarnel-table.exe" QUARNEL_E2E_FETCH_BINARY="$build/quarnel-fetch.exe" \
    QUARNEL_E2E_HOLDER="$build/tests/quarnel_hold_file.exe" "$e2e" "$@"
}
# As with the unit tests, a run that Wine fails to start (no output, status 1)
# is tried again: the tests that failed get one more try each, on their own.
if ! run_e2e 2>&1 | tee "$build/e2e.log"; then
  failed=$(sed -n 's/^\[  FAILED  \] \([A-Za-z0-9_/]*\.[^ ,]*\).*/\1/p' "$build/e2e.log" | sort -u | paste -sd: -)
  [ -n "$failed" ] || exit 1
  echo "== the end-to-end tests that failed, once more: $failed"
  run_e2e --gtest_filter="$failed"
fi

scratch=$(mktemp -d)
trap 'wineserver --kill || true; rm -rf "$scratch"' EXIT

# Runs an installed quarnel on one registry file in a fresh directory and
# checks the two files it writes, then the installed quarnel-table on them.
# Arguments: a name, the runner (or "") and the directory of the programs.
try_installed() {
  local name=$1 runner=$2 programs=$3 exe=""
  [ -n "$runner" ] && exe=.exe
  local dir=$scratch/run-$name
  mkdir -p "$dir"
  printf '2|apnic|20141201|2|19830613|20141130|+1000\napnic|AU|ipv4|1.0.0.0|256|20110811|assigned\napnic|CN|ipv4|1.0.1.0|256|20110414|allocated\n' \
    > "$dir/delegated-apnic-latest"
  (cd "$dir" && $runner "$programs/quarnel$exe" /C)
  [ "$(cat "$dir/GEOLOC.DAT")" = $'# AU,CN\r\n1.0.0.0|1.0.0.255|AU\r\n1.0.1.0|1.0.1.255|CN' ]
  [ "$(cat "$dir/COUNTRY.LST")" = $'AU,CN\r' ]
  echo "$name: GEOLOC.DAT and COUNTRY.LST as expected"
  [ "$(cd "$dir" && $runner "$programs/quarnel-table$exe" check)" = "GEOLOC.DAT: sound, 2 blocks" ]
  [ "$(cd "$dir" && echo 1.0.1.9 | $runner "$programs/quarnel-table$exe" lookup)" = "1.0.1.9 CN 1.0.1.0-1.0.1.255" ]
  echo "$name: quarnel-table check and lookup as expected"
}

# The version each build wrote for its programs, manual pages and packages.
built_version() {
  sed -n 's/^set(QUARNEL_VERSION "\(.*\)")$/\1/p' "$1/generated/version.cmake"
}

echo "== Windows package"
version=$(built_version "$build")
echo "version $version"
# Each program prints it, and its version resource, which the file's
# properties show, carries it too.
for program in quarnel quarnel-table quarnel-fetch; do
  [ -f "$build/$program.exe" ] || continue
  [ "$(wine "$build/$program.exe" --version)" = "$program $version" ]
  [ "$(strings -e l "$build/$program.exe" | grep -cFx -e "$version" -e "$program.exe")" = 3 ]
done
cmake --install "$build" --prefix "$scratch/install-windows"
[ -f "$scratch/install-windows/quarnel.exe" ] && [ -f "$scratch/install-windows/quarnel-table.exe" ] &&
  [ -f "$scratch/install-windows/quarnel-fetch.exe" ] &&
  [ -f "$scratch/install-windows/README.md" ] && cmp "$scratch/install-windows/LICENSE" LICENSE
(cd "$build" && cpack)
zip=$build/packages/quarnel-$version-win64.zip
[ -f "$zip" ] || { echo "no $zip:" "$build"/packages/*; exit 1; }
mkdir "$scratch/zip" && (cd "$scratch/zip" && cmake -E tar xf "$zip")
[ "$(cd "$scratch/zip" && find . -type f | sort | tr '\n' ' ')" = "./LICENSE ./README.md ./quarnel-fetch.exe ./quarnel-table.exe ./quarnel.exe " ]
try_installed zip wine "$scratch/zip"

echo "== Linux package"
package=$root/build-package
cmake -S . -B "$package" -DCMAKE_BUILD_TYPE=Release -DQUARNEL_TESTS=OFF
cmake --build "$package" -j"$jobs"
# The same sources, the same version as the Windows build's.
[ "$(built_version "$package")" = "$version" ]
cmake --install "$package" --prefix "$scratch/install-linux"
for program in quarnel quarnel-table quarnel-fetch; do
  [ -x "$scratch/install-linux/bin/$program" ] && [ -f "$scratch/install-linux/share/man/man1/$program.1.gz" ]
done
(cd "$package" && cpack)
deb=$package/packages/quarnel_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "no $deb:" "$package"/packages/*; exit 1; }
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"
[ "$(dpkg-deb --field "$deb" Version)" = "$version" ]
dpkg -x "$deb" "$scratch/deb"
# Every program in the package, and its manual page, carries the build's version.
for program in $(ls "$scratch/deb/usr/bin"); do
  [ "$("$scratch/deb/usr/bin/$program" --version)" = "$program $version" ]
  built=$(date -u -r "$package/man/$program.1.gz" +%Y-%m-%d)
  heading=$(zcat "$scratch/deb/usr/share/man/man1/$program.1.gz" | sed -n 1p)
  [ "$heading" = ".TH ${program^^} 1 \"$built\" \"Quarnel $version\" \"User Commands\"" ]
done
# The licence as the package's copyright file, the programs without symbols,
# the manual pages formatting without a warning.
cmp "$scratch/deb/usr/share/doc/quarnel/copyright" LICENSE
for program in quarnel quarnel-table quarnel-fetch; do
  [ -z "$(readelf --section-headers "$scratch/deb/usr/bin/$program" | grep -F .symtab)" ]
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$scratch/deb/usr/share/man/man1/$program.1.gz" 2>&1 > /dev/null)
  [ -z "$warnings" ] || { echo "$program.1: $warnings"; exit 1; }
done
# quarnel-fetch is linked with the system's libcurl, and the package says so.
dpkg-deb --field "$deb" Depends | grep -q 'libcurl4' || { echo "the package does not depend on libcurl4" >&2; exit 1; }
[ "$("$scratch/deb/usr/bin/quarnel-fetch" --help | sed -n 1p)" = "Usage: quarnel-fetch [OPTIONS] [DIR]" ]
# The nightly job names the programs where the package puts them.
grep -qx "fetch='/usr/bin/quarnel-fetch'" "$scratch/deb/usr/bin/quarnel-nightly"
grep -qx "quarnel='/usr/bin/quarnel'" "$scratch/deb/usr/bin/quarnel-nightly"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$scratch/deb/usr/share/man/man1/quarnel-nightly.1.gz" 2>&1 > /dev/null)
[ -z "$warnings" ] || { echo "quarnel-nightly.1: $warnings"; exit 1; }
try_installed deb "" "$scratch/deb/usr/bin"
