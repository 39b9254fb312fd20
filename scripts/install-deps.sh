#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need. Idempotent: when
# all packages are present it only checks and returns. Debian packages come through apt-get; the
# wallet tests' loopback EVM node and Solidity compiler come from npm, pinned by their lock file.
#
#   install-deps.sh [--without-npm]   (--without-npm: no npm packages, which only the tests use;
#                                      `make demo` needs the Debian packages alone)
set -euo pipefail

with_npm=1
[ "${1:-}" = "--without-npm" ] && with_npm=0

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev
  libssl-dev openssl
  python3-cryptography python3-jsonschema
  libcurl4-openssl-dev
  libcpp-httplib-dev
  openjdk-17-jdk-headless
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  libpng-dev
  libcli11-dev libspdlog-dev
  libzstd-dev
  libsdl2-dev libsdl2-ttf-dev fonts-dejavu-core fonts-wqy-microhei
  xvfb
  nginx curl findutils
  clang libclang-rt-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js may come from another packaging than Debian's; only its commands matter.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

[ "$with_npm" -eq 1 ] || exit 0
bash "$(dirname "$0")/../tests/platform/wallet/node/install.sh"
