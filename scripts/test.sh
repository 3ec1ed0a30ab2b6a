#!/usr/bin/env bash
# Builds quarnel with its tests and runs them all. Installs the Debian
# packages it needs first when run as root (otherwise names them and stops).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
need_packages "${tool_packages[@]}" "${test_packages[@]}"
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-Release} -DQUARNEL_TESTS=ON "$@"
cmake --build "$build" -j"$(nproc)"
# A test that fails is run once more: on a loaded machine a few end-to-end
# cases (address space limits, servers on loopback) can fail by timing alone.
# The failed attempt's output is still printed; a fault that shows every time
# fails the suite.
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --repeat until-pass:2
