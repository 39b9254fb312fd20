// The wallet tests' EVM node: node/evm-node.js started as a child process on 127.0.0.1, with
// unlocked, funded test accounts. The constructor waits (bounded) until the node listens; the
// destructor ends it (its standard input closes, then, if it lingers, SIGKILL), so each test has
// a fresh chain of its own.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace wallettest {

class EvmNode {
 public:
  // Starts the node for `chainId`; throws std::runtime_error when it is not listening in time.
  explicit EvmNode(std::int64_t chainId = 2021, std::chrono::seconds startWait = std::chrono::seconds(90));
  ~EvmNode();
  EvmNode(const EvmNode&) = delete;
  EvmNode& operator=(const EvmNode&) = delete;

  int Port() const { return _port; }
  // "http://127.0.0.1:<port>/".
  std::string Url() const;
  // The unlocked accounts, lower-case "0x" texts.
  const std::vector<std::string>& Accounts() const { return _accounts; }

 private:
  void Stop();

  pid_t _pid = -1;
  int _stdin = -1;   // our end of the node's standard input; closing it stops the node
  int _stdout = -1;  // our end of the node's standard output
  int _port = 0;
  std::vector<std::string> _accounts;
};

}  // namespace wallettest
