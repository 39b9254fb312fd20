// SPDX-License-Identifier: MIT
pragma solidity ^0.8.20;

// Decodes its arguments with the compiler's own ABI decoder and hashes their encoding again, so a
// test can check an encoder against the chain: a malformed call reverts, a wrong one hashes apart.
contract AbiEcho {
    struct Item {
        uint64 id;
        string name;
        bytes3[2] tags;
    }

    function echo(Item[] calldata items, int8 delta, address who, bytes calldata blob) external pure returns (bytes32) {
        return keccak256(abi.encode(items, delta, who, blob));
    }
}
