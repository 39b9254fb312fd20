// launcher/Wallet.h: the blockchain wallet client (the "wallet" service) and its helpers.
//
// wallet::Wallet connects to a wallet node, asks for authorization and signatures and answers
// through its response listeners on the main thread; wallet::RpcClient makes plain JSON-RPC
// calls from a routine; the encoding helpers give Keccak-256, hex and the contract-call ABI.
//
// Main thread only.
#pragma once

#include "platform/wallet/Abi.h"
#include "platform/wallet/Encoding.h"
#include "platform/wallet/JsonRpc.h"
#include "platform/wallet/Wallet.h"
