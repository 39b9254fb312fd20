// LauncherOptions: the launcher program's command line.
//
//   shell-launcher [--data-dir DIR] [--settings FILE] [--device FILE] [--sdk FILE]
//                  [--headless | --terminal | --window] [--trace FILE|-] [--press STATE=BUTTON]...
//                  [--until main|tip|quit|log:TEXT] [--max-seconds N] [--demo] [--builtin DIR] [--scene FILE]
//                  [--debug] [--content-source DIR] [--sdk-jvm CLASSPATH] [--wallet-node URL]
//                  [--snapshot DIR] [--version] [--help]
//
// The options are defined once (apps/cli/CommandLine.h, over CLI11); the same definitions parse
// and write Usage(). Parsing is pure: no file is opened here. Bad usage is reported as UsageError
// with a message for the user; the program exits with code 2 then.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace launcher {

class UsageError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

enum class Presenter { Automatic, Headless, Terminal, Window };
enum class Until { Main, Tip, Quit, Log };
enum class TipAnswer { Ok, Cancel };

// Exit codes of the program.
inline constexpr int kExitReached = 0;     // reached what --until asked for
inline constexpr int kExitUsage = 2;       // bad usage
inline constexpr int kExitQuit = 3;        // the application quit (a tip's quit)
inline constexpr int kExitTimeLimit = 4;   // --max-seconds ran out
inline constexpr int kExitTipShown = 5;    // a tip was shown with --until tip
inline constexpr int kExitDataFolderInUse = 6;  // another launcher runs on the data folder

struct LauncherOptions {
  std::optional<std::filesystem::path> dataDir;
  std::optional<std::filesystem::path> settings;
  std::optional<std::filesystem::path> device;
  std::optional<std::filesystem::path> sdk;
  Presenter presenter = Presenter::Automatic;
  std::optional<std::string> trace;  // a file, or "-" for standard output
  std::map<std::string, TipAnswer> presses;  // LoadTipState name → answer
  Until until = Until::Quit;
  std::string untilLog;  // with Until::Log: the text a log line must contain
  std::optional<double> maxSeconds;
  bool demo = false;
  std::optional<std::filesystem::path> builtin;
  std::optional<std::filesystem::path> scene;
  // The first scene's debug flag on (the frame-rate overlay shows).
  bool debug = false;
  // Play mode 0: the content update opens the package straight from this content source folder.
  std::optional<std::filesystem::path> contentSource;
  // The platform SDK over JNI: a JVM in this process with this class path plays the SDK profile.
  std::optional<std::string> sdkJvm;
  // With --demo: the wallet node (an http:// or https:// JSON-RPC address) the services name.
  std::optional<std::string> walletNode;
  std::optional<std::filesystem::path> snapshotDir;  // pictures of the screen at tips, scenes and exit
  bool help = false;
  bool version = false;

  // Parses the arguments after the program name; throws UsageError.
  static LauncherOptions Parse(const std::vector<std::string>& arguments);
  // The usage text.
  static std::string Usage();
};

}  // namespace launcher
