// Programs that a test runs as they are run by hand (a shell script, nginx, the launcher), each in
// a process group of its own: standard output and error go to one file, every wait has a bound,
// and whatever the group still runs when the handle goes (a server a script left in the
// background, a program that outlived its bound) is killed with it.
//
// Also a free port on 127.0.0.1 and a bounded wait for a port to listen. Test thread only.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/LoopbackPorts.h"

extern char** environ;

namespace launchertest {

class ChildProcess {
 public:
  struct Options {
    std::vector<std::string> argv = {};                         // the program (found on PATH), its arguments
    std::filesystem::path cwd = {};                             // empty: the test's own
    std::vector<std::pair<std::string, std::string>> env = {};  // set on top of the test's environment
    std::filesystem::path output = {};                          // standard output and error; empty: none
  };

  explicit ChildProcess(const Options& options) {
    // Everything the child needs is made before the fork: a test's other threads (its servers)
    // may hold the allocator's lock, and the child only makes system calls.
    std::vector<std::string> argv = options.argv;
    std::vector<char*> pointers;
    for (auto& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
      const std::string_view text(*entry);
      bool replaced = false;
      for (const auto& [name, value] : options.env) replaced = replaced || text.starts_with(name + "=");
      if (!replaced) environment.emplace_back(text);
    }
    for (const auto& [name, value] : options.env) environment.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    _pid = ::fork();
    if (_pid == 0) {
      ::setpgid(0, 0);
      if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
      const int in = ::open("/dev/null", O_RDONLY);
      const int out = options.output.empty() ? ::open("/dev/null", O_WRONLY)
                                             : ::open(options.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::execvpe(pointers[0], pointers.data(), envp.data());
      ::_exit(127);
    }
    if (_pid > 0) ::setpgid(_pid, _pid);  // also here, so a signal sent at once reaches the group
  }
  ~ChildProcess() {
    if (_pid <= 0) return;
    ::kill(-_pid, SIGKILL);
    if (!_exited) ::waitpid(_pid, nullptr, 0);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return _pid; }
  bool Started() const { return _pid > 0; }

  // True once the program has exited (it is reaped then; ExitCode() says how).
  bool Exited() {
    if (_exited || _pid <= 0) return _exited;
    int status = 0;
    if (::waitpid(_pid, &status, WNOHANG) == _pid) {
      _exited = true;
      _exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return _exited;
  }
  int ExitCode() const { return _exitCode; }

  // The exit code once the program exits within `bound`; -1 when it does not (its group is then
  // killed).
  int Wait(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!Exited()) {
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(-_pid, SIGKILL);
        ::waitpid(_pid, nullptr, 0);
        _exited = true;
        return _exitCode = -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return _exitCode;
  }

  // Sends `signal` to the program alone (not its group).
  void Signal(int signal) const {
    if (_pid > 0) ::kill(_pid, signal);
  }

 private:
  pid_t _pid = -1;
  bool _exited = false;
  int _exitCode = -1;
};

// The loopback helpers under the names the launcher tests use.
inline int FreeLoopbackPort() { return loopback::FreePort(); }
inline bool ListensWithin(int port, std::chrono::milliseconds bound) { return loopback::AcceptsWithin(port, bound); }

}  // namespace launchertest
