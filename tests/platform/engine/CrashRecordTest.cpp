// The crash recorder: a child process dies by each fatal signal, with its record written on the
// way out and the signal's default action kept; and the record's reader.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/CrashRecord.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Runs the crash child with `fault`; the signal it died by (0 when it exited or outlived 10 s).
int RunChild(const fs::path& record, const std::string& fault, const std::string& note) {
  // A sanitizer's own fault handlers would end the child their way after the record: the child
  // runs without them (an addition to whatever else the sanitizer options say).
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string options = std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                        ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
  std::vector<char*> environment = {options.data()};
  for (char** entry = environ; *entry; ++entry) environment.push_back(*entry);
  environment.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const char* argv[] = {CRASH_CHILD, record.c_str(), fault.c_str(), note.c_str(), nullptr};
    execve(CRASH_CHILD, const_cast<char**>(argv), environment.data());
    _exit(127);
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CrashRecord, each_fatal_signal_writes_its_record_and_still_ends_the_process_by_that_signal) {
  struct Case {
    const char* fault;
    int signal;
    const char* name;
  };
  const Case cases[] = {{"segv", SIGSEGV, "SIGSEGV"}, {"abort", SIGABRT, "SIGABRT"}, {"bus", SIGBUS, "SIGBUS"},
                        {"ill", SIGILL, "SIGILL"},    {"fpe", SIGFPE, "SIGFPE"},    {"overflow", SIGSEGV, "SIGSEGV"}};
  enginetest::TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    const fs::path file = folder.Path() / c.fault / "crash.txt";  // its folder is made by the recorder
    ASSERT_EQ(RunChild(file, c.fault, "first words"), c.signal);
    const auto record = engine::ReadCrashRecord(Contents(file));
    ASSERT_TRUE(record) << Contents(file);
    EXPECT_EQ(record->signal, c.signal);
    EXPECT_EQ(record->signalName, c.name);
    EXPECT_EQ(record->Fact("contentVersion"), "1.2.3");
    EXPECT_EQ(record->Fact("note"), "first words");
    EXPECT_GT(record->frameCount, 0);
    EXPECT_EQ(record->frames.size(), static_cast<std::size_t>(record->frameCount));
    // The frames name the modules they are in: the child program's own code among them.
    bool inChild = false;
    for (const auto& frame : record->frames) inChild |= frame.module == fs::path(CRASH_CHILD).filename().string();
    EXPECT_TRUE(inChild) << Contents(file);
    if (std::string(c.fault) == "segv") {
      EXPECT_EQ(record->address, "0x40");
    }
  }
}

void OtherHandler(int) {}

TEST(CrashRecord, its_end_puts_back_the_handlers_it_replaced_and_leaves_one_installed_after_it) {
  enginetest::TempFolder folder;
  struct sigaction before {}, segvBefore {};
  ASSERT_EQ(sigaction(SIGBUS, nullptr, &before), 0);
  ASSERT_EQ(sigaction(SIGSEGV, nullptr, &segvBefore), 0);
  {
    engine::CrashRecorder recorder(folder.Path() / "crash.txt");
    EXPECT_EQ(engine::CrashRecorder::Current(), &recorder);
    // A runtime started meanwhile (a JVM) takes SIGSEGV for itself.
    struct sigaction other {};
    other.sa_handler = OtherHandler;
    sigemptyset(&other.sa_mask);
    ASSERT_EQ(sigaction(SIGSEGV, &other, nullptr), 0);
  }
  EXPECT_EQ(engine::CrashRecorder::Current(), nullptr);
  struct sigaction segv {}, bus {};
  ASSERT_EQ(sigaction(SIGSEGV, nullptr, &segv), 0);
  ASSERT_EQ(sigaction(SIGBUS, nullptr, &bus), 0);
  EXPECT_EQ(segv.sa_handler, &OtherHandler);
  EXPECT_EQ(bus.sa_handler, before.sa_handler);
  sigaction(SIGSEGV, &segvBefore, nullptr);  // as the test found it
}

TEST(CrashRecord, a_fact_longer_than_its_room_is_cut_and_the_record_stays_readable) {
  enginetest::TempFolder folder;
  const std::string note(400, 'n');
  ASSERT_EQ(RunChild(folder.Path() / "crash.txt", "abort", note), SIGABRT);
  const auto record = engine::ReadCrashRecord(Contents(folder.Path() / "crash.txt"));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->Fact("note"), std::string(engine::CrashRecorder::kMaxFactValue, 'n'));
}

TEST(CrashRecord, the_reader_takes_a_cut_record_up_to_its_last_whole_line_and_refuses_other_text) {
  const auto cut = engine::ReadCrashRecord("signal 6 SIGABRT\naddress 0x0\nframes 3\nframe 0 libx.so 0x1a\nframe 1 li");
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->frameCount, 3);
  ASSERT_EQ(cut->frames.size(), 1u);
  EXPECT_EQ(cut->frames[0].module, "libx.so");
  EXPECT_EQ(cut->frames[0].offset, 0x1au);
  const auto spaced = engine::ReadCrashRecord("signal 11 SIGSEGV\nframe 0 my module.so 0x10\n");
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->frames.at(0).module, "my module.so");
  for (const char* other : {"", "hello\n", "signal\n", "frames 3\n"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(engine::ReadCrashRecord(other));
  }
}

}  // namespace
