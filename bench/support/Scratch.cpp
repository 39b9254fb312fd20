/*
 * Makes one scratch folder on first use and arranges its removal for both ways a run can end: an
 * atexit call for a normal exit, and a signal handler that first stops the registered child
 * processes. The handler cannot use C++ containers, so the path and the pids are kept a second
 * time in plain static arrays. The file helpers at the end turn failures into exceptions.
 */
#include "bench/support/Scratch.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "platform/assets/Bundle.h"

namespace bench {

namespace fs = std::filesystem;

namespace {

// The folder's path as a C string, for the signal handler (no allocation there).
char g_scratchPath[4096];
std::optional<fs::path> g_scratch;
// Zero marks a free slot.
volatile sig_atomic_t g_children[16];

// Children are stopped and reaped before the folder goes, so that no server is still writing into
// it during the removal. The exit status follows the shell's convention: SIGINT (2) gives 130.
void RemoveOnSignal(int signal) {
  for (auto& child : g_children)
    if (child > 0) {
      ::kill(child, SIGTERM);
      ::waitpid(child, nullptr, 0);
    }
  const pid_t child = ::fork();
  if (child == 0) {
    const char* argv[] = {"rm", "-rf", g_scratchPath, nullptr};
    ::execv("/bin/rm", const_cast<char**>(argv));
    ::_exit(127);
  }
  if (child > 0) ::waitpid(child, nullptr, 0);
  ::_exit(128 + signal);
}

}  // namespace

const fs::path& Scratch(std::string_view prefix) {
  if (!g_scratch) {
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place, so `pattern` holds the real path afterwards. The size
    // check keeps room for the terminating zero.
    if (pattern.size() >= sizeof(g_scratchPath) || !::mkdtemp(pattern.data()))
      throw std::runtime_error("cannot make a scratch folder below " + fs::temp_directory_path().string());
    // The handler's copy is filled before the handlers are installed, so a signal cannot find it
    // empty.
    pattern.copy(g_scratchPath, pattern.size());
    g_scratchPath[pattern.size()] = '\0';
    g_scratch = fs::path(pattern);
    struct sigaction action {};
    action.sa_handler = RemoveOnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
    std::atexit(RemoveScratch);
  }
  return *g_scratch;
}

void RemoveScratch() {
  if (!g_scratch) return;
  // The error_code overload reports failure without throwing, which matters because this also runs
  // as an atexit handler.
  std::error_code ignored;
  fs::remove_all(*g_scratch, ignored);
}

void StopOnSignal(int pid) {
  for (auto& child : g_children)
    if (child == 0) {
      child = pid;
      return;
    }
}

void ForgetOnSignal(int pid) {
  for (auto& child : g_children)
    if (child == pid) child = 0;
}

void WriteBytes(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // An earlier failed open or write leaves the stream in a failed state, so this one check covers
  // them too.
  if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

std::vector<std::uint8_t> ReadBytes(const fs::path& file) {
  auto bytes = assets::ReadWholeFile(file);
  if (!bytes) throw std::runtime_error(bytes.error());
  return std::move(*bytes);
}

}  // namespace bench
