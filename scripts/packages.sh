# The Debian packages that building and testing quarnel need, and the one
# step that makes sure they are there. Sourced by the build scripts.

# The tool itself: compiler, CMake, libcrypto for the checksums and
# nlohmann/json for the run's summary (headers only, for the Windows build too).
# libcurl, zlib and libarchive for quarnel-fetch's downloads and unpacking.
tool_packages=(cmake g++ libssl-dev nlohmann-json3-dev libcurl4-openssl-dev zlib1g-dev libarchive-dev)
# The tests besides; with the programs that read quarnel-table's exports
# back: MaxMind DB readers (mmdblookup, Python's, nginx's geoip2 module),
# nftables, ipset and iprange.
test_packages=(libgtest-dev python3 mmdb-bin python3-maxminddb nginx libnginx-mod-http-geoip2 nftables ipset
  iprange util-linux)
# The checks that CI makes besides (the formatting).
check_packages=(clang-format)

# need_packages PACKAGE...: installs the packages that are missing with
# apt-get when run as root; otherwise stops at once with the command to run.
# Does nothing on a system without dpkg (the build then says what it lacks).
need_packages() {
  command -v dpkg-query > /dev/null || return 0
  local missing=() package
  for package in "$@"; do
    [ "$(dpkg-query -W -f='${Status}' "$package" 2> /dev/null)" = "install ok installed" ] || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" != 0 ]; then
    echo "Missing Debian packages. Install them as root with:" >&2
    echo "apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "== installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q "${missing[@]}"
}
