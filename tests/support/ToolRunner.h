// Test support: scratch files and a runner for the public command-line tools (openssl,
// Debian's python3) that the cipher tests compare against.
//
// Every run is bounded by `timeout`, so a hung tool fails the test instead of hanging it.
// Commands are built by the tests from their own file names and hex texts only.
#pragma once

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "support/TempFolder.h"

namespace testtools {

struct ToolResult {
  int exitCode = -1;
  std::string output;  // standard output (and standard error, when the command merges it)
};

// Runs `command` with /bin/sh, bounded to `seconds`; captures its standard output.
inline ToolResult RunTool(const std::string& command, int seconds = 60) {
  ToolResult result;
  const std::string bounded = "timeout " + std::to_string(seconds) + " " + command;
  FILE* pipe = ::popen(bounded.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = ::pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The Debian python3 (with its python3-cryptography), not whatever python3 comes first on PATH.
inline constexpr const char* kPython = "/usr/bin/python3";

// A scratch folder removed with its contents (the engine tests' own).
using TempDir = enginetest::TempFolder;

// The path of the file `name` in `dir`, as text for a command line.
inline std::string PathOf(const TempDir& dir, std::string_view name) { return (dir / name).string(); }

// Writes `bytes` (a text or a byte vector) to the file `name` in `dir`; returns its path.
template <class Bytes>
std::string Write(const TempDir& dir, std::string_view name, const Bytes& bytes) {
  return dir.Write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
      .string();
}

// The bytes of the file `name` in `dir` (empty when it cannot be read).
inline std::vector<std::uint8_t> Read(const TempDir& dir, std::string_view name) {
  const std::string text = enginetest::ReadFile(dir / name);
  return {text.begin(), text.end()};
}

// Bytes from hexadecimal text (test vectors).
inline std::vector<std::uint8_t> FromHex(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

// `count` bytes of a fixed pattern that is not periodic within a block.
inline std::vector<std::uint8_t> Pattern(std::size_t count, std::uint32_t seed = 1) {
  std::vector<std::uint8_t> bytes(count);
  std::uint32_t x = seed;
  for (auto& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return bytes;
}

}  // namespace testtools
