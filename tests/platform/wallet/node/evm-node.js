// The wallet tests' EVM node: an in-memory chain with unlocked, funded test accounts, served as a
// wallet would serve it: JSON-RPC 2.0 over HTTP on 127.0.0.1 only, on a port the system picks.
//
//   node evm-node.js [chainId]
//
// The chain is the npm package ganache, reached through its in-process provider. The HTTP front
// here adds the two wallet methods a bare node lacks, on the node's own unlocked keys:
//   eth_requestAccounts          -> eth_accounts
//   personal_sign [data, address] -> eth_sign [address, data] (the node signs the prefixed message)
// Every other method goes to the node unchanged; a node error keeps its code and message.
//
// When it listens it writes one JSON line to standard output: {"port": N, "accounts": [...]}.
// It stops when its standard input ends (the test that started it is done or gone), or on
// SIGTERM/SIGINT, so a crashed test never leaves a node behind.
'use strict';
const http = require('http');
const path = require('path');
const ganache = require(path.join(__dirname, 'node_modules', 'ganache'));

const chainId = Number(process.argv[2] || 2021);
const provider = ganache.provider({
  // A transaction that reverts is answered with the node's error, as a wallet's estimate would be.
  chain: { chainId, vmErrorsOnRPCResponse: true },
  wallet: { deterministic: true, totalAccounts: 4, defaultBalance: 1000 },
  logging: { quiet: true },
});

async function answer(call) {
  const reply = { jsonrpc: '2.0', id: call && call.id !== undefined ? call.id : null };
  try {
    if (!call || call.jsonrpc !== '2.0' || typeof call.method !== 'string') {
      throw Object.assign(new Error('invalid request'), { code: -32600 });
    }
    let { method, params = [] } = call;
    if (method === 'eth_requestAccounts') method = 'eth_accounts';
    if (method === 'personal_sign') [method, params] = ['eth_sign', [params[1], params[0]]];
    reply.result = await provider.request({ method, params });
  } catch (e) {
    reply.error = { code: typeof e.code === 'number' ? e.code : -32603, message: e.message };
    if (e.data !== undefined) reply.error.data = e.data;
  }
  return reply;
}

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', async () => {
    let body;
    try {
      const request = JSON.parse(Buffer.concat(chunks).toString('utf8'));
      body = Array.isArray(request) ? await Promise.all(request.map(answer)) : await answer(request);
    } catch (e) {
      body = { jsonrpc: '2.0', id: null, error: { code: -32700, message: 'parse error' } };
    }
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(body));
  });
});

let stopping = false;
function stop(code) {
  if (stopping) return;
  stopping = true;
  setTimeout(() => process.exit(code), 3000).unref();
  server.close();
  provider.disconnect().finally(() => process.exit(code));
}

server.listen(0, '127.0.0.1', async () => {
  const accounts = await provider.request({ method: 'eth_accounts', params: [] });
  process.stdout.write(JSON.stringify({ port: server.address().port, accounts }) + '\n');
});

process.stdin.on('end', () => stop(0));
process.stdin.on('error', () => stop(0));
process.stdin.resume();
process.on('SIGTERM', () => stop(0));
process.on('SIGINT', () => stop(0));
