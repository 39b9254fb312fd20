// The run's scratch folder: one folder below the temporary folder, made on first use and removed
// when the program ends, also when it ends on SIGINT, SIGTERM or SIGHUP (Ctrl-C at the terminal)
// or on an exception that reaches main (main calls RemoveScratch).
//
// Every benchmark program keeps its content, caches, nginx files and downloads here, so that a run
// leaves nothing behind in /tmp. Main thread only (the removal on a signal is async-signal-safe:
// it runs `rm -rf` in a child).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// The scratch folder ("<tmp>/<prefix>-XXXXXX"); the first call makes it and arms the removal.
const std::filesystem::path& Scratch(std::string_view prefix = "bench");
// Removes the scratch folder now (nothing when none was made).
void RemoveScratch();
// A child process (a server) that a signal's removal of the scratch folder stops first (SIGTERM);
// Forget it once it is stopped. Up to 16 at once.
void StopOnSignal(int pid);
void ForgetOnSignal(int pid);

// Writes `bytes` to `file`, making its folders.
void WriteBytes(const std::filesystem::path& file, std::string_view bytes);
// The whole file; throws std::runtime_error when it cannot be read.
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& file);

}  // namespace bench
