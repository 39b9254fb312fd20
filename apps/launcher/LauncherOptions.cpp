/*
 * Turns the argument list into a LauncherOptions value in one pass from left to right, checking
 * values as they are read and throwing UsageError at the first one it refuses, so a caller gets
 * either a complete set of options or the exception. Rules between two options are checked once
 * both are known: the presenter flags as they arrive, the wallet node's need for --demo after the
 * last argument. A repeated option replaces its earlier value, except that --press adds up by
 * state and two different presenter flags are refused.
 */
#include "apps/launcher/LauncherOptions.h"

#include <charconv>
#include <cmath>

#include "platform/core/Enum.h"
#include "shell/common/LoadTipState.h"

namespace launcher {

// The text repeats by hand what Parse accepts and the values of the kExit constants, so a change
// to either must be made here too.
std::string LauncherOptions::Usage() {
  return "usage: shell-launcher [options]\n"
         "  --data-dir DIR        preferences, content cache and logs (default: the user's data folder)\n"
         "  --settings FILE       deployment settings (JSON object; omitted keys keep the defaults)\n"
         "  --device FILE         device profile (JSON: platform, language, deviceId, model, os, reachability)\n"
         "  --sdk FILE            simulated platform SDK (JSON)\n"
         "  --headless            draw nothing\n"
         "  --terminal            draw on the terminal\n"
         "  --window              draw in a window\n"
         "                        (default: a window when a display is available, else the terminal\n"
         "                        when standard output is one, else nothing)\n"
         "  --trace FILE|-        one JSON line per event, tip, scene, request, log line and quit\n"
         "  --press STATE=BUTTON  answer the tip of that kind (a LoadTipState name) with ok or cancel\n"
         "  --until main|tip|quit exit when the game's scene is entered, when a tip is shown, or on quit\n"
         "  --until log:TEXT      exit when a log line containing TEXT is written\n"
         "  --max-seconds N       give up after N real seconds (exit code 4)\n"
         "  --demo                run the development services in-process with the demo content\n"
         "  --builtin DIR         the built-in package copy shipped beside the program\n"
         "  --scene FILE          a first-scene file instead of the built-in one\n"
         "  --debug               the first scene's debug flag on: the frame-rate overlay shows\n"
         "  --content-source DIR  play a content source folder directly (play mode 0), with no build step\n"
         "  --sdk-jvm CLASSPATH   play the SDK profile (--sdk) in a JVM of this process through JNI\n"
         "  --wallet-node URL     with --demo: the wallet node's JSON-RPC address the services name\n"
         "  --snapshot DIR        save the screen (PNG for a window, text otherwise) when a tip is shown,\n"
         "                        when a scene is entered and at exit, as DIR/<frame>-<what>.png\n"
         "  --version             print the program's version and the commit it was built from\n"
         "  keys: q quits; Escape answers cancel, or quits where no dialog is open\n"
         "exit codes: 0 reached --until, 2 bad usage, 3 the application quit, 4 time limit, 5 tip shown\n";
}

LauncherOptions LauncherOptions::Parse(const std::vector<std::string>& arguments) {
  LauncherOptions options;
  // Stays false until a presenter flag has been read: the first flag also differs from the default
  // Automatic, and that must not count as a conflict.
  bool presenterSet = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    // Takes the next argument as the option's value and moves `i` onto it, so the loop's own
    // increment then steps past it. Every call consumes an argument, so a branch calls it once and
    // keeps the result when it needs it again. The argument is taken as it stands, even when it
    // begins with dashes, which is what lets --trace take "-".
    auto value = [&]() -> const std::string& {
      if (i + 1 >= arguments.size()) throw UsageError(option + " needs a value");
      return arguments[++i];
    };
    if (option == "--data-dir") options.dataDir = value();
    else if (option == "--settings") options.settings = value();
    else if (option == "--device") options.device = value();
    else if (option == "--sdk") options.sdk = value();
    else if (option == "--builtin") options.builtin = value();
    else if (option == "--scene") options.scene = value();
    else if (option == "--snapshot") options.snapshotDir = value();
    else if (option == "--version") options.version = true;
    else if (option == "--content-source") options.contentSource = value();
    else if (option == "--sdk-jvm") {
      options.sdkJvm = value();
      // value() only proves that an argument follows, and that argument may be an empty string.
      if (options.sdkJvm->empty()) throw UsageError("--sdk-jvm needs a class path");
    } else if (option == "--wallet-node") {
      options.walletNode = value();
      // Only the scheme is compared, in lower case; the rest of the address is kept as given.
      if (!options.walletNode->starts_with("http://") && !options.walletNode->starts_with("https://"))
        throw UsageError("--wallet-node takes an http:// or https:// address, got \"" + *options.walletNode + "\"");
    }
    else if (option == "--trace") options.trace = value();
    else if (option == "--demo") options.demo = true;
    else if (option == "--debug") options.debug = true;
    else if (option == "--help" || option == "-h") options.help = true;
    else if (option == "--headless" || option == "--terminal" || option == "--window") {
      // The enclosing branch admits just these three names, so the last arm can only be --window.
      const Presenter chosen = option == "--headless" ? Presenter::Headless
                               : option == "--terminal" ? Presenter::Terminal
                                                        : Presenter::Window;
      // Repeating one flag is accepted: --headless --headless passes, --headless --window throws.
      if (presenterSet && options.presenter != chosen)
        throw UsageError("--headless, --terminal and --window exclude each other");
      options.presenter = chosen;
      presenterSet = true;
    } else if (option == "--press") {
      const std::string& text = value();
      // Splits at the first equals sign: DownLoadTip=ok gives the state DownLoadTip and the button
      // ok. A second equals sign stays in the button's text and fails the button check below.
      const auto equals = text.find('=');
      if (equals == std::string::npos) throw UsageError("--press takes STATE=BUTTON, got \"" + text + "\"");
      const std::string state = text.substr(0, equals);
      const std::string button = text.substr(equals + 1);
      // The answers are looked up by enumerator name, so text that begins with a digit is refused
      // whatever ParseEnum makes of it: such a key could match no name. The cast is needed because
      // isdigit is undefined for negative char values, which bytes outside ASCII can have.
      if (!core::ParseEnum<LoadTipState>(state) || state.empty() || std::isdigit(static_cast<unsigned char>(state[0])))
        throw UsageError("--press: \"" + state + "\" is not a tip kind (a LoadTipState name such as DownLoadTip)");
      if (button != "ok" && button != "cancel") throw UsageError("--press: the button is ok or cancel, got \"" + button + "\"");
      options.presses[state] = button == "ok" ? TipAnswer::Ok : TipAnswer::Cancel;
    } else if (option == "--until") {
      const std::string& text = value();
      if (text == "main") options.until = Until::Main;
      else if (text == "tip") options.until = Until::Tip;
      else if (text == "quit") options.until = Until::Quit;
      else if (text.starts_with("log:") && text.size() > 4) {
        // The size test leaves at least one character after the prefix: log:ready gives "ready". A
        // bare log: goes to the usage error, since every line contains the empty text and the
        // first one would end the run.
        options.until = Until::Log;
        options.untilLog = text.substr(4);
      } else throw UsageError("--until takes main, tip, quit or log:TEXT, got \"" + text + "\"");
    } else if (option == "--max-seconds") {
      const std::string& text = value();
      double seconds = 0;
      // The whole text must be a number: 1.5 passes, while 30s stops at the s and leaves `end`
      // short. from_chars ignores the locale and accepts inf and nan, hence the test for a finite
      // value; zero and negative limits are refused as well.
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
      if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(seconds) || seconds <= 0)
        throw UsageError("--max-seconds takes a positive number of seconds, got \"" + text + "\"");
      options.maxSeconds = seconds;
    } else {
      // Bare words end here too, as the program takes no positional arguments.
      throw UsageError("unknown option \"" + option + "\"");
    }
  }
  // This waits for the end of the loop because --demo may come after --wallet-node.
  if (options.walletNode && !options.demo) throw UsageError("--wallet-node names the wallet node of --demo's services");
  return options;
}

}  // namespace launcher
