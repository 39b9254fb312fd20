/*
 * Starts child processes with posix_spawnp and turns a failed start, a nonzero exit or death by a
 * signal into std::runtime_error. Spawn is the plain form; RunTool goes through it to run a helper
 * program that measures the command and leaves its numbers in a file. SecondsToFirstLine spawns
 * for itself because it needs the child's output on a pipe. Both spawning functions keep the child
 * registered with StopOnSignal until it has been waited for.
 */
#include "bench/support/Processes.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "bench/support/Scratch.h"

extern char** environ;

namespace bench {

namespace fs = std::filesystem;

fs::path SelfProgram() { return fs::read_symlink("/proc/self/exe"); }

void Spawn(const std::vector<std::string>& command, bool quiet, std::string what) {
  if (what.empty()) what = command.at(0);
  std::vector<char*> argv;
  // The pointers borrow from `command`, so its strings must stay unchanged until the spawn
  // returns; the null added after them ends the list.
  for (const auto& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, so the text comes from that value and not from
  // errno.
  if (spawned != 0) throw std::runtime_error("cannot start " + what + ": " + std::strerror(spawned));
  StopOnSignal(child);  // Ctrl-C stops it before the scratch folder goes
  int status = 0;
  ::waitpid(child, &status, 0);
  ForgetOnSignal(child);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(what + " failed (its reason is above)");
}

Measured RunTool(const fs::path& scratch, const std::vector<std::string>& command, bool quiet) {
  const fs::path result = scratch / "tool.result";
  // A result left by an earlier run would otherwise be read as this one's if the helper wrote
  // nothing.
  fs::remove(result);
  std::vector<std::string> wrapped = {(SelfProgram().parent_path() / "bench_run_tool").string()};
  if (quiet) wrapped.push_back("--quiet");
  wrapped.push_back(result.string());
  wrapped.insert(wrapped.end(), command.begin(), command.end());
  // Not quiet here: `--quiet` goes to the helper as an argument, and the helper's own standard
  // error stays connected.
  Spawn(wrapped, false, "bench_run_tool");
  // "<seconds> <peak KiB> <exit code> <fork time>"
  std::ifstream in(result);
  double seconds = 0;
  long peakKiB = 0;
  int code = -1;
  if (!(in >> seconds >> peakKiB >> code)) throw std::runtime_error(command[0] + " gave no result");
  if (code != 0) throw std::runtime_error(command[0] + " failed (exit code " + std::to_string(code) + ")");
  return {seconds, static_cast<double>(peakKiB) / 1024.0};
}

double SecondsToFirstLine(const std::vector<std::string>& command, const std::string& needle) {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  std::vector<char*> argv;
  for (const auto& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  if (spawned != 0) {
    ::close(pipeEnds[0]);
    throw std::runtime_error("cannot start " + command[0] + ": " + std::strerror(spawned));
  }
  StopOnSignal(child);
  double seconds = -1;
  std::string pending;
  char buffer[4096];
  // read() gives 0 only when no write end is left open, which is why the parent closes its copy
  // right after the spawn.
  for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
    if (seconds >= 0) continue;  // drained to the end, so the process never blocks on a full pipe
    pending.append(buffer, static_cast<std::size_t>(got));
    // `pending` keeps an unfinished line between reads: for the needle "ready", reads of "rea" and
    // then "dy\n" match only at the second, and the time is taken then. A last line without a
    // newline is never looked at.
    for (std::size_t end; seconds < 0 && (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
      if (std::string_view(pending).substr(0, end).find(needle) != std::string_view::npos)
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ForgetOnSignal(child);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(command[0] + " failed");
  if (seconds < 0) throw std::runtime_error(command[0] + " wrote no line with " + needle);
  return seconds;
}

}  // namespace bench
