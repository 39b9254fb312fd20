// Test support: a program run as a child process with its standard output and standard error on
// one pipe, read line by line with a bound on every wait; killed when the object goes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testtools {

class ChildProgram {
 public:
  // Starts `program` with `args` (without the program name), in this process's environment.
  ChildProgram(std::string program, std::vector<std::string> args) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int error = ::posix_spawn(&_pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    _out = fds[0];
    if (error != 0) throw std::runtime_error("posix_spawn " + program);
  }
  ~ChildProgram() {
    if (_pid > 0) {
      ::kill(_pid, SIGKILL);
      ::waitpid(_pid, nullptr, 0);
    }
    ::close(_out);
  }
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  // The next line of output, waiting at most 20 seconds; "" at the end of the output.
  std::string ReadLine() {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      const auto newline = _buffered.find('\n');
      if (newline != std::string::npos) {
        line = _buffered.substr(0, newline);
        _buffered.erase(0, newline + 1);
        return line;
      }
      pollfd ready{_out, POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      char chunk[4096];
      const ssize_t got = ::read(_out, chunk, sizeof chunk);
      if (got <= 0) break;
      _buffered.append(chunk, static_cast<std::size_t>(got));
    }
    line.swap(_buffered);
    return line;
  }
  // Everything it writes until it closes its output.
  std::string ReadAll() {
    std::string all;
    for (std::string line = ReadLine(); !line.empty(); line = ReadLine()) all += line + "\n";
    return all;
  }
  // Its exit code, waiting at most `seconds` (-1 when it did not end or was killed).
  int Wait(int seconds = 20) {
    for (int i = 0; i < seconds * 100; ++i) {
      int status = 0;
      if (::waitpid(_pid, &status, WNOHANG) == _pid) {
        _pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  void Signal(int signal) const { ::kill(_pid, signal); }

 private:
  pid_t _pid = -1;
  int _out = -1;
  std::string _buffered;
};

}  // namespace testtools
