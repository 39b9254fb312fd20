/*
 * Checks that Prefs, a store of typed values kept in a JSON file, gives back what was saved,
 * refuses bad text, sets unreadable files aside, and keeps the last saved state through failed
 * saves and killed processes. Changes stay in memory until Save(), so the tests open a second
 * Prefs on the same path to see what the file really holds. Describe turns a store into one text
 * for comparison, and a log capture shows whether loading complained. The crash tests drive a
 * helper program through the pipes of Writer, kill it, and read the file it left.
 */
#include "platform/engine/Prefs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/engine/Log.h"
#include "support/TempFolder.h"

// POSIX leaves this declaration to the program. It is passed on so that the child gets the test's
// environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using engine::LogLevel;
using engine::Prefs;
using enginetest::ReadFile;
using enginetest::TempFolder;

// Every key with its type and value, as "key=type:value;" in key order. The type is found by
// reading with two different fallbacks: only the key's own type gives the same answer twice.
std::string Describe(const Prefs& prefs) {
  std::ostringstream out;
  for (const auto& key : prefs.Keys()) {
    out << key << "=";
    // For an int key 7, GetString answers "a" and then "b", so the text branch fails, while GetInt
    // answers 7 twice. A float holding NaN is not equal to itself and so comes out as "?".
    if (prefs.GetString(key, "a") == prefs.GetString(key, "b")) out << "text:" << prefs.GetString(key);
    else if (prefs.GetInt(key, 1) == prefs.GetInt(key, 2)) out << "int:" << prefs.GetInt(key);
    else if (prefs.GetFloat(key, 1) == prefs.GetFloat(key, 2)) out << "float:" << prefs.GetFloat(key);
    else out << "?";
    out << ";";
  }
  return out.str();
}

// Comparing bits tells -0.0f from 0.0f, which == treats as equal.
std::uint32_t Bits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// ---------------------------------------------------------------------------------------------
// Values and types
// ---------------------------------------------------------------------------------------------

TEST(Prefs, saved_values_read_back_exactly_through_a_new_store) {
  TempFolder folder;
  const auto file = folder / "data" / "prefs.json";  // the folder is made by Save()
  // Values that a careless text round trip would change: a fraction with no exact binary form, a
  // negative zero, the smallest subnormal, the largest float and one just below it, and an
  // infinity, for which JSON has no number.
  const float floats[] = {0.1f, -0.0f, 1e-45f, std::numeric_limits<float>::max(), 3.4028e38f,
                          std::numeric_limits<float>::infinity(), -2.5f};
  {
    Prefs prefs(file);
    prefs.SetString("Lang", "en");
    prefs.SetString("", "empty key");
    prefs.SetString("quoted \"\n\ttext", "línea\n\"多语言\"\\");
    prefs.SetString("blank", "");
    prefs.SetInt("min", std::numeric_limits<std::int32_t>::min());
    prefs.SetInt("max", std::numeric_limits<std::int32_t>::max());
    for (std::size_t i = 0; i < std::size(floats); ++i) prefs.SetFloat("f" + std::to_string(i), floats[i]);
    prefs.SetFloat("nan", std::numeric_limits<float>::quiet_NaN());
    // Saved once and then deleted, so the second Save() has to take it out of the file as well.
    prefs.SetInt("gone", 1);
    prefs.Save();
    prefs.DeleteKey("gone");
    prefs.DeleteKey("never there");
    prefs.Save();
  }
  engine::ScopedLogCapture log;
  Prefs again(file);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(again.GetString("Lang"), "en");
  EXPECT_EQ(again.GetString(""), "empty key");
  EXPECT_EQ(again.GetString("quoted \"\n\ttext"), "línea\n\"多语言\"\\");
  EXPECT_TRUE(again.HasKey("blank"));
  // A stored empty text is a value, so the fallback is not used.
  EXPECT_EQ(again.GetString("blank", "fallback"), "");
  EXPECT_EQ(again.GetInt("min"), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(again.GetInt("max"), std::numeric_limits<std::int32_t>::max());
  for (std::size_t i = 0; i < std::size(floats); ++i)
    EXPECT_EQ(Bits(again.GetFloat("f" + std::to_string(i))), Bits(floats[i])) << i;
  EXPECT_TRUE(std::isnan(again.GetFloat("nan")));
  EXPECT_FALSE(again.HasKey("gone"));
  // Six text and int keys, seven floats and "nan" make 14.
  EXPECT_EQ(again.Keys().size(), 14u);

  // The file is readable JSON that people and tools can follow.
  const auto document = nlohmann::json::parse(ReadFile(file));
  EXPECT_EQ(document["format"], 1);
  // Each value is wrapped in an object whose one key names its type.
  EXPECT_EQ(document["values"]["Lang"], nlohmann::json({{"text", "en"}}));
  // Widened to double, 0.1f would print as 0.10000000149011612; the file holds the short form that
  // still reads back to the same float.
  EXPECT_EQ(document["values"]["f0"]["float"].dump(), "0.1");
  EXPECT_EQ(document["values"]["nan"]["float"], "NaN");

  // DeleteAll() also needs a Save() before the file changes.
  again.DeleteAll();
  again.Save();
  EXPECT_EQ(Describe(Prefs(file)), "");
}

TEST(Prefs, a_key_holds_one_type_and_other_types_read_as_the_fallback) {
  TempFolder folder;
  Prefs prefs(folder / "prefs.json");
  prefs.SetInt("n", 7);
  prefs.SetString("s", "7");
  prefs.SetFloat("f", 7.0f);
  EXPECT_EQ(Describe(prefs), "f=float:7;n=int:7;s=text:7;");
  // Nothing is converted, even where no precision would be lost: the int 7 does not read as 7.0f,
  // nor the text "7" as a number.
  EXPECT_EQ(prefs.GetString("n", "fb"), "fb");
  EXPECT_EQ(prefs.GetFloat("n", -1), -1);
  EXPECT_EQ(prefs.GetInt("s", -1), -1);
  EXPECT_EQ(prefs.GetInt("f", -1), -1);
  EXPECT_EQ(prefs.GetInt("missing", 42), 42);

  prefs.SetString("n", "now text");  // a write of another type replaces the value
  EXPECT_EQ(prefs.GetInt("n", -1), -1);
  EXPECT_EQ(prefs.GetString("n"), "now text");
  prefs.Save();
  EXPECT_EQ(Describe(Prefs(folder / "prefs.json")), "f=float:7;n=text:now text;s=text:7;");
}

TEST(Prefs, text_that_is_not_utf8_is_refused_and_changes_nothing) {
  TempFolder folder;
  Prefs prefs(folder / "prefs.json");
  prefs.SetString("k", "kept");
  // The byte 0xff cannot occur in UTF-8.
  EXPECT_THROW(prefs.SetString("k", "\xff\xfe"), std::invalid_argument);
  // Keys are checked like values: 0xc3 opens a two-byte character whose second byte is absent.
  EXPECT_THROW(prefs.SetInt("\xc3", 1), std::invalid_argument);
  EXPECT_EQ(Describe(prefs), "k=text:kept;");
  EXPECT_NO_THROW(prefs.Save());
}

// ---------------------------------------------------------------------------------------------
// Unreadable files and failed saves
// ---------------------------------------------------------------------------------------------

TEST(Prefs, an_unreadable_file_is_kept_aside_logged_once_and_the_store_starts_empty) {
  // One bad entry makes the whole file unreadable. 2147483648 is one more than the largest 32-bit
  // int, and 1e39 fits a double but lies beyond the largest float, about 3.4e38.
  const std::pair<const char*, const char*> cases[] = {
      {"not JSON", "{\"format\": 1, \"values\": {"},
      {"empty file", ""},
      {"JSON array", "[1, 2]"},
      {"other format", R"({"format": 2, "values": {}})"},
      {"unknown top key", R"({"format": 1, "values": {}, "extra": 0})"},
      {"int as text", R"({"format": 1, "values": {"a": {"int": "3"}}})"},
      {"int out of range", R"({"format": 1, "values": {"a": {"int": 2147483648}}})"},
      {"float out of range", R"({"format": 1, "values": {"a": {"float": 1e39}}})"},
      {"unknown type", R"({"format": 1, "values": {"a": {"bool": true}}})"},
      {"two types", R"({"format": 1, "values": {"a": {"int": 1, "text": "1"}}})"},
      {"bad UTF-8", "{\"format\": 1, \"values\": {\"a\": {\"text\": \"\xff\"}}}"},
  };
  for (const auto& [name, content] : cases) {
    SCOPED_TRACE(name);
    TempFolder folder;
    const auto file = folder.Write("prefs.json", content);
    engine::ScopedLogCapture log;
    Prefs prefs(file);
    EXPECT_EQ(Describe(prefs), "");
    // An ASSERT, because the next line reads Lines()[0].
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Count(LogLevel::Error, file.string()), 1u) << log.Lines()[0].text;
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(ReadFile(folder / "prefs.json.corrupt"), content);

    // The original name is free again, so the new store can save there, and doing so leaves the
    // file kept aside untouched.
    prefs.SetInt("fresh", 1);
    prefs.Save();
    EXPECT_EQ(Describe(Prefs(file)), "fresh=int:1;");
    EXPECT_EQ(ReadFile(folder / "prefs.json.corrupt"), content);
  }
}

TEST(Prefs, a_second_unreadable_file_does_not_replace_the_first_one_kept_aside) {
  TempFolder folder;
  const auto file = folder.Write("prefs.json", "first");
  { engine::ScopedLogCapture log; Prefs prefs(file); }
  // The first store moved its bad file away, so this write puts a second one in its place.
  folder.Write("prefs.json", "second");
  engine::ScopedLogCapture log;
  Prefs prefs(file);
  EXPECT_EQ(log.Count(LogLevel::Error, "prefs.json.corrupt.1"), 1u);
  EXPECT_EQ(ReadFile(folder / "prefs.json.corrupt"), "first");
  EXPECT_EQ(ReadFile(folder / "prefs.json.corrupt.1"), "second");
}

TEST(Prefs, a_failed_save_throws_naming_the_file_and_leaves_the_old_file_intact) {
  TempFolder folder;
  const auto file = folder / "prefs.json";
  Prefs prefs(file);
  prefs.SetString("a", "saved");
  prefs.Save();
  const std::string before = ReadFile(file);

  fs::create_directory(folder / "prefs.json.tmp");  // the temporary file cannot be made
  prefs.SetString("a", "unsaved");
  // Caught by hand because the message is checked too, which EXPECT_THROW cannot do.
  try {
    prefs.Save();
    FAIL() << "Save() did not throw";
  } catch (const engine::PrefsError& error) {
    EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos) << error.what();
  }
  EXPECT_EQ(ReadFile(file), before);
  // "unsaved" lives only in the memory of the first store; a new one still reads the old text.
  EXPECT_EQ(Describe(Prefs(file)), "a=text:saved;");

  // A folder that cannot be made (a file stands in its place) fails the same way.
  folder.Write("blocker", "x");
  // Constructing the store and setting a value both succeed here; the path causes an error only at
  // Save().
  Prefs blocked(folder / "blocker" / "sub" / "prefs.json");
  blocked.SetInt("a", 1);
  EXPECT_THROW(blocked.Save(), engine::PrefsError);
}

// A save replaces the file (a new file renamed over it), so an unchanged inode means no write.
ino_t InodeOf(const fs::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST(Prefs, a_save_writes_only_when_a_value_changed_since_the_file_was_read_or_written) {
  TempFolder folder;
  const auto file = folder / "prefs.json";
  {
    Prefs prefs(file);
    prefs.SetString("Version", "1.0.0");
    prefs.Save();
  }
  // A new store, so that the file counts as just read, not as just written.
  Prefs prefs(file);
  const ino_t loaded = InodeOf(file);
  prefs.Save();
  prefs.SetString("Version", "1.0.0");  // the value it has
  prefs.DeleteKey("never there");
  prefs.Save();
  EXPECT_EQ(InodeOf(file), loaded);

  prefs.SetInt("Version", 1);  // the same key with another type is a change
  prefs.Save();
  // The new file exists beside the old one until the rename, so the two cannot share an inode.
  EXPECT_NE(InodeOf(file), loaded);
  EXPECT_EQ(Describe(Prefs(file)), "Version=int:1;");
}

// ---------------------------------------------------------------------------------------------
// Crash safety: a child process writes and is killed with SIGKILL
// ---------------------------------------------------------------------------------------------

constexpr auto kBound = std::chrono::seconds(30);  // no step of a child may take longer

// The prefs_writer program in a child process, driven through its standard input and output.
class Writer {
 public:
  // On failure _pid stays at or returns to -1, so Started() has to be checked before anything is
  // asked.
  explicit Writer(const fs::path& file) {
    ::signal(SIGPIPE, SIG_IGN);  // a dead child makes writes fail instead of ending the test
    int toChild[2], fromChild[2];
    // With O_CLOEXEC the child keeps none of these four ends, only the copies that dup2 places on
    // 0 and 1, which do not carry the flag. A stray copy of toChild[1] in the child would keep its
    // own input from ever ending.
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    const std::string program = PREFS_WRITER, path = file.string();
    // posix_spawn wants a null-terminated array of non-const pointers. They point into the two
    // strings above, which therefore have to live through the call.
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(path.c_str()), nullptr};
    if (::posix_spawn(&_pid, program.c_str(), &actions, nullptr, argv, environ) != 0) _pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // The child's ends were closed just above. Were fromChild[1] still open in this process,
    // read() would never report the end of output after the child died.
    _in = toChild[1];
    _out = fromChild[0];
  }
  ~Writer() {
    // Reaps the child also when a failed ASSERT left the test early. After an explicit Kill() the
    // pid is -1, so nothing is signalled twice.
    if (_pid > 0) Kill();
    ::close(_in);
    ::close(_out);
  }

  bool Started() const { return _pid > 0; }

  // Sends one command line and returns the child's answer ("" on time-out or end of output).
  std::string Ask(const std::string& command) {
    const std::string line = command + "\n";
    // With SIGPIPE ignored, writing to a dead child returns -1 and ends up here as an empty
    // answer.
    if (::write(_in, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "";
    return ReadLine();
  }

  // The next line the child wrote, waiting at most kBound ("" on time-out or end of output).
  std::string ReadLine() {
    // One deadline covers the whole line, so output that trickles in does not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    for (;;) {
      // The buffer is searched before waiting, because one read may bring several lines. From
      // "saved 1\nsaved 2\n" this call returns "saved 1", and the next returns "saved 2" without
      // touching the pipe.
      if (const auto end = _buffer.find('\n'); end != std::string::npos) {
        std::string line = _buffer.substr(0, end);
        _buffer.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd ready{_out, POLLIN, 0};
      // The remaining time is tested first because poll() takes a negative time-out as "wait
      // forever". A result of 0 is a time-out and -1 an error.
      if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return "";
      char chunk[4096];
      const ssize_t n = ::read(_out, chunk, sizeof chunk);
      // Zero means end of output; a last piece without a newline stays in the buffer and is not
      // returned.
      if (n <= 0) return "";
      _buffer.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Kills the child with SIGKILL and reaps it; true when SIGKILL is what ended it.
  bool Kill() {
    ::kill(_pid, SIGKILL);
    // waitpid is asked without blocking, once a millisecond, so that even a child that will not go
    // away cannot hold up the test beyond kBound.
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    int status = 0;
    pid_t reaped = 0;
    while ((reaped = ::waitpid(_pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Once reaped, the number may be given to another process, so it must not be signalled again.
    _pid = -1;
    // A child that had already exited by itself gives false here, since the signal then changes
    // nothing about its status.
    return reaped > 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

 private:
  pid_t _pid = -1;
  int _in = -1;
  int _out = -1;
  // Bytes read from the child but not yet handed out as lines.
  std::string _buffer;
};

// Runs `commands` in a child, waiting for each answer, then kills it.
void RunAndKill(const fs::path& file, const std::vector<std::string>& commands) {
  Writer writer(file);
  ASSERT_TRUE(writer.Started());
  // An "ok" for each command means that the kill lands between commands, not inside one. A failed
  // ASSERT leaves only this function; the calling test goes on.
  for (const auto& command : commands) ASSERT_EQ(writer.Ask(command), "ok") << command;
  ASSERT_TRUE(writer.Kill());
}

TEST(Prefs, a_killed_writer_leaves_a_readable_file_holding_exactly_the_saved_values) {
  struct Case {
    const char* name;
    std::vector<std::string> earlierRun;  // a child killed after these, before the main run
    std::vector<std::string> commands;
    const char* expected;
  };
  // The expected text is the state at the last "save" of either run; commands after it must leave
  // no trace.
  const Case cases[] = {
      {"killed before any save", {}, {"text a x", "int b 1"}, ""},
      {"killed right after a save", {}, {"text a x", "int b -7", "float c 0.5", "save"},
       "a=text:x;b=int:-7;c=float:0.5;"},
      {"writes after the save are lost",
       {},
       {"text a x", "int b 1", "save", "text a y", "delete b", "int d 4"},
       "a=text:x;b=int:1;"},
      {"unsaved writes over an earlier file",
       {"text a x", "float f 2.5", "save"},
       {"text a y", "delete f", "int n 3"},
       "a=text:x;f=float:2.5;"},
      {"a later save replaces the earlier file",
       {"text a x", "float f 2.5", "save"},
       {"delete a", "save", "int n 3"},
       "f=float:2.5;"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    TempFolder folder;
    const auto file = folder / "prefs.json";
    if (!test.earlierRun.empty()) RunAndKill(file, test.earlierRun);
    RunAndKill(file, test.commands);
    engine::ScopedLogCapture log;
    Prefs prefs(file);
    // Also holds for the case without a save: a file that does not exist is no error.
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(Describe(prefs), test.expected);
    // An empty expected text stands for "never saved", and then there must be no file at all.
    EXPECT_EQ(fs::exists(file), test.expected[0] != '\0');
  }
}

TEST(Prefs, a_writer_killed_while_saving_leaves_one_whole_saved_round) {
  TempFolder folder;
  const auto file = folder / "prefs.json";
  // All runs share one file, so each writer starts on what the killed one before it left.
  for (int run = 1; run <= 24; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    Writer writer(file);
    ASSERT_TRUE(writer.Started());
    ASSERT_EQ(writer.Ask("saveloop"), "saved 1");
    int lastSaved = 1;
    // Run 1 waits for "saved 2" and run 3 for "saved 4"; in run 4 the remainder is 0 and the loop
    // is skipped.
    while (lastSaved < 1 + run % 4) {  // the kill lands after a varying number of saves
      const std::string line = writer.ReadLine();
      // Also stops the test on the empty line of a time-out, before std::stoi could throw on it.
      ASSERT_EQ(line.rfind("saved ", 0), 0u) << line;
      lastSaved = std::stoi(line.substr(6));
    }
    // ... and at a varying point of the next save: its start, its write, its flush, its rename.
    std::this_thread::sleep_for(std::chrono::microseconds(run * 37 % 400));
    // The pause before this was 37 microseconds in run 1 and 7 in run 11, as 407 % 400 is 7.
    ASSERT_TRUE(writer.Kill());

    engine::ScopedLogCapture log;
    Prefs prefs(file);
    EXPECT_TRUE(log.Lines().empty());
    const int round = prefs.GetInt("round", -1);
    // The file may be ahead of lastSaved, since the child can finish another save before its line
    // is read or even written. It must never be behind; a file without "round" gives -1 and fails.
    EXPECT_GE(round, lastSaved);
    // The key "round" and 50 text keys.
    EXPECT_EQ(prefs.Keys().size(), 51u);
    for (const auto& key : prefs.Keys()) {
      if (key == "round") continue;
      // Each text carries the number of its round, so a file mixed from two saves would show a
      // text that differs from "round".
      EXPECT_EQ(prefs.GetString(key), "r" + std::to_string(round)) << key;
    }
  }
}

}  // namespace
