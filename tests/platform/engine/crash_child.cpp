// The child process of the crash record tests: installs a crash recorder writing to argv[1],
// sets two facts (the second from argv[3]), and ends by the fault argv[2] names.
#include <signal.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/engine/CrashRecord.h"

namespace {

[[gnu::noinline]] void Fault(const std::string& kind) {
  if (kind == "segv") {
    // The address comes from a volatile, so the compiler sees no constant one to warn about or fold.
    volatile std::uintptr_t address = 64;
    volatile int* nowhere = reinterpret_cast<volatile int*>(address);
    *nowhere = 1;
  } else if (kind == "abort") {
    std::abort();
  } else if (kind == "bus") {
    raise(SIGBUS);
  } else if (kind == "ill") {
    raise(SIGILL);
  } else if (kind == "fpe") {
    raise(SIGFPE);
  } else if (kind == "overflow") {
    volatile char frame[4096];
    frame[0] = 1;
    Fault(kind);  // until the stack runs out: the record is written on the alternate stack
    frame[1] = frame[0];
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  engine::CrashRecorder recorder(argv[1]);
  recorder.SetFact("contentVersion", "1.2.3");
  recorder.SetFact("note", argv[3]);
  Fault(argv[2]);
  return 0;
}
