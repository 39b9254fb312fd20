// The crash recorder (CrashRecord.h). Its handler may only use async-signal-safe calls, so it
// works on storage prepared beforehand: the path and the facts in fixed arrays, an alternate
// stack, a buffer for /proc/self/maps, a line buffer, and an unwinder that was run once at
// installation (its first use loads the unwinding library, which allocates).
#include "platform/engine/CrashRecord.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "platform/engine/Log.h"

namespace engine {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];

// [SECTION] Storage prepared before any crash

struct Fact {
  char name[CrashRecorder::kMaxFactName + 1];
  char value[CrashRecorder::kMaxFactValue + 1];
};

CrashRecorder* g_current = nullptr;
char g_path[PATH_MAX];
Fact g_facts[CrashRecorder::kMaxFacts];
std::atomic<std::size_t> g_factCount{0};
struct sigaction g_previous[kSignalCount];
stack_t g_previousStack;
alignas(16) char g_stack[64 * 1024];
char g_maps[512 * 1024];
volatile sig_atomic_t g_handling = 0;

// Copies `text` into `into` (of `capacity` bytes, room for the end byte included), cut to fit.
void CopyCut(char* into, std::size_t capacity, std::string_view text) {
  const std::size_t length = std::min(text.size(), capacity - 1);
  std::memcpy(into, text.data(), length);
  into[length] = '\0';
}

// [SECTION] Writing, with async-signal-safe calls only

// A line buffer over a file descriptor.
class Writer {
 public:
  explicit Writer(int fd) : _fd(fd) {}
  ~Writer() { Flush(); }
  Writer& Text(const char* text) {
    while (*text) Char(*text++);
    return *this;
  }
  Writer& Text(const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) Char(text[i]);
    return *this;
  }
  Writer& Decimal(long value) {
    if (value < 0) {
      Char('-');
      value = -value;
    }
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0);
    while (n > 0) Char(digits[--n]);
    return *this;
  }
  Writer& Hex(std::uintptr_t value) {
    Text("0x");
    char digits[20];
    int n = 0;
    do {
      digits[n++] = "0123456789abcdef"[value & 0xf];
      value >>= 4;
    } while (value > 0);
    while (n > 0) Char(digits[--n]);
    return *this;
  }
  Writer& Char(char c) {
    if (_used == sizeof _buffer) Flush();
    _buffer[_used++] = c;
    return *this;
  }
  void Flush() {
    for (std::size_t at = 0; at < _used;) {
      const ssize_t n = ::write(_fd, _buffer + at, _used - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    _used = 0;
  }

 private:
  int _fd;
  char _buffer[512];
  std::size_t _used = 0;
};

const char* SignalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "?";
  }
}

// Reads /proc/self/maps into g_maps; its length.
std::size_t ReadMaps() {
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t used = 0;
  while (used < sizeof g_maps - 1) {
    const ssize_t n = ::read(fd, g_maps + used, sizeof g_maps - 1 - used);
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return used;
}

std::uintptr_t ParseHex(const char*& at, const char* end) {
  std::uintptr_t value = 0;
  for (; at < end; ++at) {
    const char c = *at;
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) break;
    value = (value << 4) | static_cast<std::uintptr_t>(digit);
  }
  return value;
}

// Writes " <module file name> <offset>" for `address`, from the memory map's line that holds it.
void WriteModuleOf(Writer& out, std::uintptr_t address, const char* maps, std::size_t length) {
  const char* end = maps + length;
  for (const char* line = maps; line < end;) {
    const char* next = static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
    if (!next) next = end;
    // "start-end perms offset dev inode   path"
    const char* at = line;
    const std::uintptr_t start = ParseHex(at, next);
    ++at;
    const std::uintptr_t stop = ParseHex(at, next);
    if (address >= start && address < stop) {
      while (at < next && *at != ' ') ++at;  // to the permissions
      ++at;
      while (at < next && *at != ' ') ++at;  // past them
      ++at;
      const std::uintptr_t fileOffset = ParseHex(at, next);
      for (int field = 0; field < 2; ++field) {  // device, inode
        while (at < next && *at == ' ') ++at;
        while (at < next && *at != ' ') ++at;
      }
      while (at < next && *at == ' ') ++at;
      const char* name = at;
      for (const char* c = at; c < next; ++c)
        if (*c == '/') name = c + 1;
      std::size_t nameLength = static_cast<std::size_t>(next - name);
      constexpr const char kDeleted[] = " (deleted)";
      constexpr std::size_t kDeletedLength = sizeof kDeleted - 1;
      if (nameLength > kDeletedLength && std::memcmp(next - kDeletedLength, kDeleted, kDeletedLength) == 0)
        nameLength -= kDeletedLength;
      out.Char(' ');
      if (nameLength == 0) out.Text("?"); else out.Text(name, nameLength);
      out.Char(' ').Hex(address - start + fileOffset);
      return;
    }
    line = next + 1;
  }
  out.Text(" ? ").Hex(address);
}

void WriteRecord(int signal, const siginfo_t* info) {
  const int fd = ::open(g_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  {
    Writer out(fd);
    out.Text("signal ").Decimal(signal).Char(' ').Text(SignalName(signal)).Char('\n');
    out.Text("address ").Hex(reinterpret_cast<std::uintptr_t>(info ? info->si_addr : nullptr)).Char('\n');
    const std::size_t facts = g_factCount.load();
    for (std::size_t i = 0; i < facts; ++i)
      out.Text("fact ").Text(g_facts[i].name).Char(' ').Text(g_facts[i].value).Char('\n');
    void* frames[CrashRecorder::kMaxFrames];
    const int count = ::backtrace(frames, CrashRecorder::kMaxFrames);
    out.Text("frames ").Decimal(count).Char('\n');
    out.Flush();  // what is known so far is on file before the map is read
    const std::size_t maps = ReadMaps();
    for (int i = 0; i < count; ++i) {
      out.Text("frame ").Decimal(i);
      WriteModuleOf(out, reinterpret_cast<std::uintptr_t>(frames[i]), g_maps, maps);
      out.Char('\n');
    }
  }
  ::fsync(fd);
  ::close(fd);
}

void OnFatalSignal(int signal, siginfo_t* info, void*) {
  if (!g_handling) {
    g_handling = 1;
    WriteRecord(signal, info);
  }
  // What the signal did before the recorder (the default action, or the handler of a sanitizer
  // that reports the fault), as if the recorder had not been there: raised again now, delivered
  // once this returns (a signal sent to the process), or met when the faulting instruction runs
  // again.
  for (std::size_t i = 0; i < kSignalCount; ++i)
    if (kSignals[i] == signal) ::sigaction(signal, &g_previous[i], nullptr);
  ::raise(signal);
}

}  // namespace

CrashRecorder::CrashRecorder(const std::filesystem::path& file) {
  if (g_current) throw std::logic_error("CrashRecorder: one recorder per process");
  std::error_code ignored;
  std::filesystem::create_directories(file.parent_path(), ignored);
  CopyCut(g_path, sizeof g_path, file.string());
  g_factCount = 0;
  g_handling = 0;
  void* warm[2];
  ::backtrace(warm, 2);  // loads the unwinder now, not inside the handler

  stack_t stack{};
  stack.ss_sp = g_stack;
  stack.ss_size = sizeof g_stack;
  ::sigaltstack(&stack, &g_previousStack);
  struct sigaction action {};
  action.sa_sigaction = OnFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  _installed = true;
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    if (::sigaction(kSignals[i], &action, &g_previous[i]) != 0) {
      _installed = false;
      Log::Warning(std::string("crash records: the handler of ") + SignalName(kSignals[i]) + " cannot be set: " +
                   std::strerror(errno));
    }
  }
  g_current = this;
}

CrashRecorder::~CrashRecorder() {
  // Only where the handler is still ours: one that replaced it since (a JVM started in the
  // process installs its own) stays.
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    struct sigaction current {};
    if (::sigaction(kSignals[i], nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) &&
        current.sa_sigaction == OnFatalSignal)
      ::sigaction(kSignals[i], &g_previous[i], nullptr);
  }
  ::sigaltstack(&g_previousStack, nullptr);
  g_current = nullptr;
}

CrashRecorder* CrashRecorder::Current() { return g_current; }

void CrashRecorder::SetFact(std::string_view name, std::string_view value) {
  const std::size_t count = g_factCount.load();
  for (std::size_t i = 0; i < count; ++i) {
    if (name.substr(0, kMaxFactName) != g_facts[i].name) continue;
    CopyCut(g_facts[i].value, sizeof g_facts[i].value, value);
    return;
  }
  if (count == kMaxFacts) return;
  // Written first, counted then: a crash in between sees the facts before this one only.
  CopyCut(g_facts[count].name, sizeof g_facts[count].name, name);
  CopyCut(g_facts[count].value, sizeof g_facts[count].value, value);
  g_factCount = count + 1;
}

// [SECTION] Reading a record back

std::string CrashRecord::Fact(std::string_view name) const {
  for (const auto& [key, value] : facts)
    if (key == name) return value;
  return {};
}

std::optional<CrashRecord> ReadCrashRecord(std::string_view text) {
  CrashRecord record;
  std::istringstream in{std::string(text)};
  bool sawSignal = false;
  for (std::string line; std::getline(in, line);) {
    if (in.eof()) break;  // a line the crash did not finish
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "signal") {
      sawSignal = static_cast<bool>(words >> record.signal >> record.signalName);
    } else if (kind == "address") {
      words >> record.address;
    } else if (kind == "fact") {
      std::string name, value;
      words >> name;
      std::getline(words >> std::ws, value);
      record.facts.emplace_back(std::move(name), std::move(value));
    } else if (kind == "frames") {
      words >> record.frameCount;
    } else if (kind == "frame") {
      // "frame <index> <module> <offset>": the module's name may hold spaces, the offset is last.
      int index = 0;
      std::string rest;
      if (!(words >> index) || !std::getline(words >> std::ws, rest)) continue;
      const auto space = rest.rfind(' ');
      if (space == std::string::npos) continue;
      CrashRecord::Frame frame;
      frame.module = rest.substr(0, space);
      frame.offset = std::strtoull(rest.c_str() + space + 1, nullptr, 16);
      record.frames.push_back(std::move(frame));
    }
  }
  if (!sawSignal) return std::nullopt;
  return record;
}

}  // namespace engine
