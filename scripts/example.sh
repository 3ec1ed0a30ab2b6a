#!/usr/bin/env bash
# Builds quarnel (without its tests) and runs it on a scratch copy of the
# bundled example files, then shows the start of the GEOLOC.DAT it wrote.
# Installs the Debian packages it needs first when run as root (otherwise
# names them and stops).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
need_packages "${tool_packages[@]}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUARNEL_TESTS=OFF > /dev/null
cmake --build build -j"$(nproc)" --target quarnel > /dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp examples/* "$scratch"/
quarnel=$PWD/build/quarnel
cd "$scratch"
# Every file of the directory: the registry files and the country CSV files.
"$quarnel" '*' /C
echo
echo "--- GEOLOC.DAT (first lines) ---"
head -n 12 GEOLOC.DAT | tr -d '\r'
echo
echo "--- COUNTRY.LST ---"
tr -d '\r' < COUNTRY.LST
