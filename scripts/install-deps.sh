#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need. Idempotent: when
# all packages are present it only checks and returns. Debian packages come through apt-get; the
# wallet tests' loopback EVM node and Solidity compiler come from npm, pinned by their lock file.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev
  libssl-dev openssl
  python3-cryptography
  libcurl4-openssl-dev
  libcpp-httplib-dev
  openjdk-17-jdk-headless
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  libcrypto++-dev
  libpng-dev
  nginx curl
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

bash "$(dirname "$0")/../tests/platform/wallet/node/install.sh"
