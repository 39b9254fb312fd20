// Whole processes for the comparisons: spawning one and waiting for it, and timing one from its
// fork to its exit with its own peak resident set (through bench_run_tool, see RunTool.cpp).
//
// Every process's standard output goes to /dev/null (the benchmark prints the results); with
// `quiet` its standard error too. A process that outlives a Ctrl-C is stopped before the scratch
// folder goes (Scratch.h). Main thread only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace bench {

// One run of one side: its real time, and the peak resident set of its process (-1 when unknown).
struct Measured {
  double seconds = 0;
  double peakMiB = -1;
};

// Spawns `command` (looked up on PATH) and waits for it; throws std::runtime_error, naming it
// `what` (else its program), when it cannot start or exits with another code than 0.
void Spawn(const std::vector<std::string>& command, bool quiet = false, std::string what = {});

// Runs `command` to its exit through bench_run_tool (which sits beside this program), keeping its
// result file in `scratch`: the time from its fork to its exit, and its own peak resident set.
// Throws std::runtime_error when it cannot run or exits with another code than 0.
Measured RunTool(const std::filesystem::path& scratch, const std::vector<std::string>& command, bool quiet = false);

// Spawns `command` with its standard output on a pipe and returns the seconds from just before the
// spawn to the arrival of its first output line that holds `needle`; reads the rest and waits for
// the process. Throws std::runtime_error when no such line comes or the process fails.
double SecondsToFirstLine(const std::vector<std::string>& command, const std::string& needle);

// This program's path.
std::filesystem::path SelfProgram();

}  // namespace bench
