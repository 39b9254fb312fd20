// shell-devserver: the development services on loopback (configuration, login, analytics and
// content), until SIGINT or SIGTERM.
//
//   shell-devserver [--port N] [--content DIR] [--scenario FILE] [--analytics FILE] [--settings FILE]
//                   [--wallet-node URL]
//
// The first line on stdout is the bound port; then one line per request. Exit codes: 0 stopped by
// a signal, 1 the port could not be bound, 2 bad usage (an unknown option, a bad value, a scenario
// or settings file that cannot be read).
#include <signal.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "apps/buildinfo/BuildInfo.h"
#include "apps/devserver/DevServices.h"

namespace {

constexpr const char* kUsage =
    "usage: shell-devserver [--port N] [--content DIR] [--scenario FILE] [--analytics FILE] [--settings FILE]\n"
    "                       [--wallet-node URL]\n"
    "  --port N         port on 127.0.0.1 (0, the default: any free port; printed as the first line)\n"
    "  --content DIR    content-builder output served at /content/Android/<content version>/\n"
    "  --scenario FILE  what the services answer (JSON; keys it omits keep the built-in defaults)\n"
    "  --analytics FILE where decrypted analytics records are appended, one JSON line each\n"
    "  --settings FILE  deployment settings (cipher keys, token, user key) shared with the launcher\n"
    "  --wallet-node URL the JSON-RPC address of a wallet node that the configuration's wallet record names\n"
    "  --version        print the version and the commit the program was built from\n";

int Usage(const std::string& problem) {
  std::cerr << "shell-devserver: " << problem << "\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (buildinfo::AskedForVersion(argc, argv)) {
    std::cout << buildinfo::VersionLine("shell-devserver") << "\n";
    return 0;
  }
  devserver::Options options;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string_view option = argv[i];
      if (option == "--help" || option == "-h") {
        std::cout << kUsage;
        return 0;
      }
      static constexpr std::string_view kOptions[] = {"--port",     "--content",  "--scenario",
                                                      "--analytics", "--settings", "--wallet-node"};
      if (std::find(std::begin(kOptions), std::end(kOptions), option) == std::end(kOptions))
        return Usage("unknown option " + std::string(option));
      if (i + 1 >= argc) return Usage(std::string(option) + " needs a value");
      const std::string value = argv[++i];
      if (option == "--port") {
        int port = -1;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
        if (error != std::errc() || end != value.data() + value.size() || port < 0 || port > 65535)
          return Usage("--port takes a decimal number from 0 to 65535");
        options.port = port;
      } else if (option == "--content") {
        if (!std::filesystem::is_directory(value)) return Usage("--content " + value + ": not a folder");
        options.contentDir = value;
      } else if (option == "--scenario") {
        options.scenario = devserver::Scenario::LoadFile(value);
      } else if (option == "--analytics") {
        options.analyticsFile = value;
      } else if (option == "--settings") {
        auto settings = DeploymentSettings::LoadFile(value);
        if (!settings) return Usage(settings.error());
        options.settings = std::move(settings).value();
      } else if (option == "--wallet-node") {
        if (!value.starts_with("http://") && !value.starts_with("https://"))
          return Usage("--wallet-node takes an http:// or https:// address");
        options.walletNode = value;
      } else {
        return Usage("unknown option " + std::string(option));
      }
    }
  } catch (const std::invalid_argument& error) {
    return Usage(error.what());
  }

  // The port comes first on stdout, even when a request arrives before it is printed.
  static std::mutex output;
  options.log = [](const std::string& line) {
    const std::lock_guard lock(output);
    std::cout << line << std::endl;
  };

  // The services' threads inherit this mask, so the signals reach only sigwait below.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  devserver::DevServices services(std::move(options));
  try {
    const std::lock_guard lock(output);
    std::cout << services.Start() << std::endl;
  } catch (const std::runtime_error& error) {
    std::cerr << "shell-devserver: " << error.what() << "\n";
    return 1;
  }
  int received = 0;
  sigwait(&signals, &received);
  services.Stop();
  return 0;
}
