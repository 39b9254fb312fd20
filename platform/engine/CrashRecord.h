// engine::CrashRecorder: writes a small record of a fatal signal to a file, for the next start to
// report.
//
// While a recorder exists, SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT run its handler, on an
// alternate signal stack in the thread that made the recorder (a stack overflow of the main
// thread still gets its record). The handler uses async-signal-safe calls only: everything it
// needs (the file's path, the facts, the unwinder, a buffer for the process's memory map) is
// prepared before any crash. It writes the record, then puts back what the signal did before
// (the default action, or a sanitizer's report) and raises the signal again, so the process ends
// as it would have without the recorder (exit status, core file). A second fatal signal inside
// the handler goes straight to that action. Not for a process whose runtime uses these signals
// itself (a JVM that hosts the program): it would take the runtime's own faults for crashes.
//
// The record is plain text, one item a line, and holds no memory contents beyond code addresses:
//   signal 11 SIGSEGV
//   address 0x10                       the faulting address (si_addr)
//   fact <name> <value>                the facts set with SetFact, in the order first set
//   frames 7                           the stack, innermost first, as module and offset
//   frame 0 libgame.so 0x1a2b          (the module's file name, "?" when no mapping holds it)
// ReadCrashRecord reads one back.
//
// One recorder per process; construction and SetFact on the main thread, before the work they
// describe. Linux (and other ELF systems with /proc/self/maps).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class CrashRecorder {
 public:
  // Largest fact name and value kept (longer ones are cut), and the most facts and frames.
  static constexpr std::size_t kMaxFactName = 31;
  static constexpr std::size_t kMaxFactValue = 127;
  static constexpr std::size_t kMaxFacts = 8;
  static constexpr int kMaxFrames = 48;

  // Installs the handlers; a crash writes its record to `file` (its folder is made now).
  explicit CrashRecorder(const std::filesystem::path& file);
  // Puts the handlers that were there before back.
  ~CrashRecorder();
  CrashRecorder(const CrashRecorder&) = delete;
  CrashRecorder& operator=(const CrashRecorder&) = delete;

  // The recorder that exists now, or nullptr.
  static CrashRecorder* Current();
  // Sets (or replaces) a fact of every record from now on. Never give it a secret.
  void SetFact(std::string_view name, std::string_view value);
  // Whether the handlers are in place (false when the system refused them; logged).
  bool Installed() const { return _installed; }

 private:
  bool _installed = false;
};

// One record as read back.
struct CrashRecord {
  struct Frame {
    std::string module;
    std::uint64_t offset = 0;
  };
  int signal = 0;
  std::string signalName;
  std::string address;
  std::vector<std::pair<std::string, std::string>> facts;
  int frameCount = 0;
  std::vector<Frame> frames;

  // The fact of that name ("" when there is none).
  std::string Fact(std::string_view name) const;
};

// Reads the record `text`; nothing when it is not one (a crash inside the write leaves a cut
// record: what it holds up to its first incomplete line is read).
std::optional<CrashRecord> ReadCrashRecord(std::string_view text);

}  // namespace engine
