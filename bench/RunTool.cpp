// bench_run_tool: runs one program and writes its real time and peak resident set to a file.
//
//   bench_run_tool [--quiet] RESULT PROGRAM [ARGUMENT...]
//
// RESULT gets one line "<seconds> <peak KiB> <exit code> <fork time>" (exit code -1: killed by a
// signal; the fork time in seconds of the monotonic clock, which all processes share). The time
// runs from just before the fork to the reaping of the child, so the program's own start is in it. The program's standard output goes to /dev/null, with --quiet its standard error too.
// Exits 0 when RESULT was written.
//
// Why a program of its own: a child's peak resident set (wait4's ru_maxrss) starts from the peak
// of the process it was forked from, so a tool spawned straight from a benchmark that holds
// hundreds of MiB would report the benchmark's memory. This program is small (the C and C++
// runtimes only), so what it reports is the tool's.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  const bool quiet = argc > 1 && std::strcmp(argv[1], "--quiet") == 0;
  if (quiet) {
    --argc;
    ++argv;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_run_tool [--quiet] RESULT PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child < 0) {
    std::perror("fork");
    return 1;
  }
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, STDOUT_FILENO);
    if (null >= 0 && quiet) ::dup2(null, STDERR_FILENO);
    ::execvp(argv[2], argv + 2);
    std::perror(argv[2]);
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child) {
    std::perror("wait4");
    return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::FILE* result = std::fopen(argv[1], "w");
  if (!result) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(result, "%.9f %ld %d %.9f\n", seconds, usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1,
               std::chrono::duration<double>(start.time_since_epoch()).count());
  return std::fclose(result) == 0 ? 0 : 1;
}
