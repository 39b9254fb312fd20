// The wallet tests' EVM node: an in-memory chain with unlocked, funded test accounts, served over
// JSON-RPC on 127.0.0.1 only, on a port the system picks.
//
//   node evm-node.js [chainId]
//
// When it listens it writes one JSON line to standard output: {"port": N, "accounts": [...]}.
// It stops when its standard input ends (the test that started it is done or gone), or on
// SIGTERM/SIGINT, so a crashed test never leaves a node behind.
'use strict';
const path = require('path');
const ganache = require(path.join(__dirname, 'node_modules', 'ganache'));

const chainId = Number(process.argv[2] || 2021);
const server = ganache.server({
  chain: { chainId },
  wallet: { deterministic: true, totalAccounts: 4, defaultBalance: 1000 },
  logging: { quiet: true },
});

let stopping = false;
function stop(code) {
  if (stopping) return;
  stopping = true;
  server.close().finally(() => process.exit(code));
  setTimeout(() => process.exit(code), 5000).unref();
}

server.listen(0, '127.0.0.1', async (err) => {
  if (err) {
    process.stderr.write(`evm-node: ${err.message}\n`);
    process.exit(1);
  }
  const accounts = await server.provider.request({ method: 'eth_accounts', params: [] });
  process.stdout.write(JSON.stringify({ port: server.address().port, accounts }) + '\n');
});

process.stdin.on('end', () => stop(0));
process.stdin.on('error', () => stop(0));
process.stdin.resume();
process.on('SIGTERM', () => stop(0));
process.on('SIGINT', () => stop(0));
