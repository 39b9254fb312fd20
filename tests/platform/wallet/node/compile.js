// Compiles the wallet tests' contracts with the pinned Solidity compiler.
//
//   node compile.js OUT.json SOURCE.sol...
//
// Writes {"ContractName": {"abi": [...], "bytecode": "0x..."}} for every contract of the sources;
// any compiler error fails the build with the compiler's message.
'use strict';
const fs = require('fs');
const path = require('path');
const solc = require(path.join(__dirname, 'node_modules', 'solc'));

const [out, ...sources] = process.argv.slice(2);
const input = {
  language: 'Solidity',
  sources: Object.fromEntries(sources.map((file) => [path.basename(file), { content: fs.readFileSync(file, 'utf8') }])),
  // The node's default hard fork; newer opcodes would not run there.
  settings: { evmVersion: 'shanghai', optimizer: { enabled: true, runs: 200 },
              outputSelection: { '*': { '*': ['abi', 'evm.bytecode.object'] } } },
};
const output = JSON.parse(solc.compile(JSON.stringify(input)));
const errors = (output.errors || []).filter((e) => e.severity === 'error');
if (errors.length) {
  for (const e of errors) process.stderr.write(e.formattedMessage + '\n');
  process.exit(1);
}
const contracts = {};
for (const file of Object.values(output.contracts))
  for (const [name, c] of Object.entries(file)) contracts[name] = { abi: c.abi, bytecode: '0x' + c.evm.bytecode.object };
fs.writeFileSync(out, JSON.stringify(contracts, null, 1));
