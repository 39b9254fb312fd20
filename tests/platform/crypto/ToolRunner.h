// Test support: a scratch folder and a runner for the public command-line tools (openssl,
// Debian's python3) that the cipher tests compare against.
//
// Every run is bounded by `timeout`, so a hung tool fails the test instead of hanging it.
// Commands are built by the tests from their own file names and hex texts only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace testtools {

struct ToolResult {
  int exitCode = -1;
  std::string output;  // standard output (and standard error, when the command merges it)
};

// Runs `command` with /bin/sh, bounded to 60 seconds; captures its standard output.
inline ToolResult RunTool(const std::string& command) {
  ToolResult result;
  const std::string bounded = "timeout 60 " + command;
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

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "shell-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    _path = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(_path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return _path; }
  std::string File(std::string_view name) const { return (_path / name).string(); }

  // Writes `bytes` to the file `name` in this folder; returns its path.
  template <class Bytes>
  std::string Write(std::string_view name, const Bytes& bytes) const {
    const std::string path = File(name);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // The bytes of the file `name` in this folder (empty when it cannot be read).
  std::vector<std::uint8_t> Read(std::string_view name) const {
    std::ifstream in(File(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::filesystem::path _path;
};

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
