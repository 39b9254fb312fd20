#!/usr/bin/env bash
# Installs the wallet tests' npm packages (the EVM node and the Solidity compiler) exactly as the
# lock file pins them, into node_modules/ beside this script. Idempotent and offline once done: it
# does nothing while node_modules/ was installed from the current lock file. Package install
# scripts are not run (neither package needs one; their optional native speed-ups fall back to
# JavaScript).
set -euo pipefail
cd "$(dirname "$0")"

stamp=node_modules/.installed-from-lock
want="$(sha256sum package-lock.json | cut -d' ' -f1)"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
  exit 0
fi

echo "install-deps: npm ci for the wallet tests' EVM node"
npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
echo "$want" > "$stamp"
