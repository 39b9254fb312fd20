/*
 * Runs the node as a child process joined to the test by two pipes. The constructor spawns it,
 * then reads one JSON line from its output for the port and accounts. Stop closes the child's
 * input as the request to exit, waits, and kills it if needed; it resets what it releases, so it
 * can run again.
 */
#include "EvmNode.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

extern char** environ;

namespace wallettest {

EvmNode::EvmNode(std::int64_t chainId, std::chrono::seconds startWait) {
  int in[2], out[2];
  // Close-on-exec leaves the child with just its duplicated ends. If it inherited the write end of
  // its own input, closing ours would never give it end-of-file.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("evm node: no pipes");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const std::string chain = std::to_string(chainId);
  std::string exe = WALLET_NODE_EXE, script = WALLET_NODE_SCRIPT;
  char* argv[] = {exe.data(), script.data(), const_cast<char*>(chain.c_str()), nullptr};
  const int spawned = posix_spawn(&_pid, exe.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends so that a node that dies early gives end-of-file on the read
  // below.
  close(in[0]);
  close(out[1]);
  _stdin = in[1];
  _stdout = out[0];
  if (spawned != 0) {
    // A failed spawn leaves the pid unspecified, so it is reset before Stop could wait on it. Stop
    // is called here because a throwing constructor runs no destructor.
    _pid = -1;
    Stop();
    throw std::runtime_error("evm node: cannot start " + exe);
  }

  // One line, {"port": N, "accounts": [...]}, within the bound.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + startWait;
  // The line may arrive in pieces, so the remaining time is worked out afresh before each poll.
  while (line.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd fd{_stdout, POLLIN, 0};
    char buffer[4096];
    ssize_t got = 0;
    if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0 ||
        (got = read(_stdout, buffer, sizeof buffer)) <= 0) {
      Stop();
      throw std::runtime_error("evm node: not listening within " + std::to_string(startWait.count()) + " s");
    }
    line.append(buffer, static_cast<std::size_t>(got));
  }
  const auto ready = nlohmann::json::parse(line.substr(0, line.find('\n')));
  _port = ready.at("port").get<int>();
  _accounts = ready.at("accounts").get<std::vector<std::string>>();
}

EvmNode::~EvmNode() { Stop(); }

std::string EvmNode::Url() const { return "http://127.0.0.1:" + std::to_string(_port) + "/"; }

void EvmNode::Stop() {
  if (_stdin >= 0) close(_stdin);
  _stdin = -1;
  if (_pid > 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Zero means the child is still running; another result ends the loop.
    while (waitpid(_pid, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(_pid, SIGKILL);
        // SIGKILL leaves a zombie until the child is reaped.
        waitpid(_pid, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    _pid = -1;
  }
  if (_stdout >= 0) close(_stdout);
  _stdout = -1;
}

}  // namespace wallettest
