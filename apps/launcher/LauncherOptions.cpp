/*
 * Turns the program's arguments into a LauncherOptions in two stages. Define binds each option to
 * a text or flag of a Words, which the command-line parser fills; Parse then converts those texts
 * one by one through the small readers. A reader takes an empty text as an option not given and
 * throws UsageError on one it cannot use, so the caller gets a complete set of options or an
 * exception. Usage makes the same definitions and asks for their help text without parsing
 * anything.
 */
#include "apps/launcher/LauncherOptions.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "apps/cli/CommandLine.h"
#include "platform/core/Enum.h"
#include "shell/common/LoadTipState.h"

namespace launcher {

namespace {

// The texts of the command line, before they are checked and converted.
struct Words {
  // Empty means not given: the conversions cannot tell an option left out from one given an empty
  // text, and both leave the default in place.
  std::string dataDir, settings, device, sdk, builtin, scene, snapshot, contentSource, sdkJvm, walletNode, trace,
      until, maxSeconds;
  std::vector<std::string> presses;
  bool headless = false, terminal = false, window = false, demo = false, debug = false, help = false, version = false;
};

// Every option of the program, for parsing and for the help text alike.
void Define(cli::CommandLine& line, Words& w) {
  line.Value("--data-dir", "DIR", "preferences, content cache and logs (default: the user's data folder)", w.dataDir);
  line.Value("--settings", "FILE", "deployment settings (JSON object; omitted keys keep the defaults)", w.settings);
  line.Value("--device", "FILE", "device profile (JSON: platform, language, deviceId, model, os, ...)", w.device);
  line.Value("--sdk", "FILE", "simulated platform SDK (JSON)", w.sdk);
  // The three drawing flags are independent for the parser; ReadPresenter refuses more than one of
  // them.
  line.Flag("--headless", "draw nothing", w.headless);
  line.Flag("--terminal", "draw on the terminal", w.terminal);
  line.Flag("--window", "draw in a window (default: a window on a display, else the terminal, else nothing)",
            w.window);
  line.Value("--trace", "FILE|-", "one JSON line per event, tip, scene, request, log line and quit", w.trace);
  // May be repeated: each use adds one STATE=BUTTON text to the list, which ReadPress later takes
  // apart.
  line.Values("--press", "STATE=BUTTON", "answer the tip of that kind (a LoadTipState name) with ok or cancel",
              w.presses);
  line.Value("--until", "main|tip|quit|log:TEXT",
             "exit at the game's scene, at a tip, on quit, or at a log line containing TEXT",
             w.until);
  line.Value("--max-seconds", "N", "give up after N real seconds (exit code 4)", w.maxSeconds);
  line.Flag("--demo", "run the development services in-process with the demo content", w.demo);
  line.Value("--builtin", "DIR", "the built-in package copy shipped beside the program", w.builtin);
  line.Value("--scene", "FILE", "a first-scene file instead of the built-in one", w.scene);
  line.Flag("--debug", "the first scene's debug flag on: the frame-rate overlay shows", w.debug);
  line.Value("--content-source", "DIR", "play a content source folder directly (play mode 0), with no build step",
             w.contentSource);
  line.Value("--sdk-jvm", "CLASSPATH", "play the SDK profile (--sdk) in a JVM of this process through JNI", w.sdkJvm);
  line.Value("--wallet-node", "URL", "with --demo: the wallet node's JSON-RPC address the services name",
             w.walletNode);
  line.Value("--snapshot", "DIR",
             "save the screen at each tip, scene and exit as DIR/<frame>-<what>.png (text off a window)",
             w.snapshot);
  line.Flag("--version", "print the program's version and the commit it was built from", w.version);
  line.Flag("-h,--help", "this text", w.help);
}

constexpr const char* kUsageLines = "usage: shell-launcher [options]";
// The codes are written out by hand from the kExit constants, and nothing ties the two together,
// so a changed constant needs a change here as well.
constexpr const char* kFooter =
    "keys: q quits; Escape answers cancel, or quits where no dialog is open\n"
    "exit codes: 0 reached --until, 2 bad usage, 3 the application quit, 4 time limit, 5 tip shown";

// The path is kept as typed and not looked up, so a missing file shows only when a later step of
// the run uses it.
std::optional<std::filesystem::path> PathOf(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return std::filesystem::path(text);
}

std::optional<std::string> TextOf(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// The flags add up as 0 or 1: --headless with --window gives 2 and is refused, while none gives 0
// and ends as Automatic, which MakePresenter settles from the environment.
Presenter ReadPresenter(const Words& w) {
  if (w.headless + w.terminal + w.window > 1) throw UsageError("--headless, --terminal and --window exclude each other");
  return w.headless ? Presenter::Headless : w.terminal ? Presenter::Terminal : w.window ? Presenter::Window
                                                                                        : Presenter::Automatic;
}

void ReadPress(const std::string& text, std::map<std::string, TipAnswer>& presses) {
  // The first equals sign splits the text, so "DownLoadTip=ok=1" has the button "ok=1" and is
  // refused below.
  const auto equals = text.find('=');
  if (equals == std::string::npos) throw UsageError("--press takes STATE=BUTTON, got \"" + text + "\"");
  const std::string state = text.substr(0, equals);
  const std::string button = text.substr(equals + 1);
  // The loop looks a tip up by its state's name, so a key starting with a digit would never match
  // and is refused here. The cast is needed because isdigit is undefined for a negative char.
  if (!core::ParseEnum<LoadTipState>(state) || state.empty() || std::isdigit(static_cast<unsigned char>(state[0])))
    throw UsageError("--press: \"" + state + "\" is not a tip kind (a LoadTipState name such as DownLoadTip)");
  if (button != "ok" && button != "cancel") throw UsageError("--press: the button is ok or cancel, got \"" + button + "\"");
  // A state given twice keeps the later answer.
  presses[state] = button == "ok" ? TipAnswer::Ok : TipAnswer::Cancel;
}

void ReadUntil(const std::string& text, LauncherOptions& options) {
  // Leaves the default, Until::Quit.
  if (text.empty()) return;
  if (text == "main") options.until = Until::Main;
  else if (text == "tip") options.until = Until::Tip;
  else if (text == "quit") options.until = Until::Quit;
  else if (text.starts_with("log:") && text.size() > 4) {
    // The size test above keeps out a bare "log:", whose empty text would be found in every log
    // line and end the run at the first one.
    options.until = Until::Log;
    // Drops the four characters of the prefix: "log:ready" waits for "ready".
    options.untilLog = text.substr(4);
  } else throw UsageError("--until takes main, tip, quit or log:TEXT, got \"" + text + "\"");
}

std::optional<double> ReadSeconds(const std::string& text) {
  if (text.empty()) return std::nullopt;
  double seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // The whole text must be the number: for "30s" the conversion stops at the "s", short of the
  // end, and the value is refused. The isfinite test is there because from_chars also reads "inf"
  // and "nan".
  if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(seconds) || seconds <= 0)
    throw UsageError("--max-seconds takes a positive number of seconds, got \"" + text + "\"");
  return seconds;
}

}  // namespace

std::string LauncherOptions::Usage() {
  Words words;
  cli::CommandLine line(kUsageLines, kFooter);
  Define(line, words);
  return line.Help();
}

LauncherOptions LauncherOptions::Parse(const std::vector<std::string>& arguments) {
  // Declared before the command line, which writes into its members during the parse, so it must
  // stay in place until then.
  Words w;
  cli::CommandLine line(kUsageLines, kFooter);
  Define(line, w);
  // Each case of the switch throws, so the conversions below see only arguments that parsed. For
  // Other, `option` carries the whole message.
  if (const auto problem = line.Parse(arguments)) {
    switch (problem->kind) {
      case cli::Problem::Kind::UnknownOption: throw UsageError("unknown option \"" + problem->option + "\"");
      case cli::Problem::Kind::MissingValue: throw UsageError(problem->option + " needs a value");
      case cli::Problem::Kind::Other: throw UsageError(problem->option);
    }
  }
  LauncherOptions options;
  options.dataDir = PathOf(w.dataDir);
  options.settings = PathOf(w.settings);
  options.device = PathOf(w.device);
  options.sdk = PathOf(w.sdk);
  options.builtin = PathOf(w.builtin);
  options.scene = PathOf(w.scene);
  options.snapshotDir = PathOf(w.snapshot);
  options.contentSource = PathOf(w.contentSource);
  options.trace = TextOf(w.trace);
  options.sdkJvm = TextOf(w.sdkJvm);
  options.walletNode = TextOf(w.walletNode);
  if (options.walletNode && !options.walletNode->starts_with("http://") && !options.walletNode->starts_with("https://"))
    throw UsageError("--wallet-node takes an http:// or https:// address, got \"" + *options.walletNode + "\"");
  options.presenter = ReadPresenter(w);
  for (const std::string& press : w.presses) ReadPress(press, options.presses);
  ReadUntil(w.until, options);
  options.maxSeconds = ReadSeconds(w.maxSeconds);
  options.demo = w.demo;
  options.debug = w.debug;
  // Help and version are only passed on to the caller; the conversions above have run by now, so a
  // bad --until beside --help still throws.
  options.help = w.help;
  options.version = w.version;
  // Has to come after `demo` is copied: any earlier it would read the default false and refuse
  // every --wallet-node.
  if (options.walletNode && !options.demo) throw UsageError("--wallet-node names the wallet node of --demo's services");
  return options;
}

}  // namespace launcher
