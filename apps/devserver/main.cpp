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

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apps/buildinfo/BuildInfo.h"
#include "apps/cli/CommandLine.h"
#include "apps/devserver/DevServices.h"

namespace {

constexpr const char* kUsageLines =
    "usage: shell-devserver [--port N] [--content DIR] [--scenario FILE] [--analytics FILE] [--settings FILE]\n"
    "                       [--wallet-node URL]";

// The options as texts, before they are checked and read.
struct Words {
  std::string port, content, scenario, analytics, settings, walletNode;
  bool help = false, version = false;
};

void Define(cli::CommandLine& line, Words& w) {
  line.Value("--port", "N", "port on 127.0.0.1 (0, the default: any free port; printed as the first line)", w.port);
  line.Value("--content", "DIR", "content-builder output served at /content/Android/<content version>/", w.content);
  line.Value("--scenario", "FILE", "what the services answer (JSON; keys it omits keep the built-in defaults)",
             w.scenario);
  line.Value("--analytics", "FILE", "where decrypted analytics records are appended, one JSON line each", w.analytics);
  line.Value("--settings", "FILE", "deployment settings (cipher keys, token, user key) shared with the launcher",
             w.settings);
  line.Value("--wallet-node", "URL", "a wallet node's JSON-RPC address that the configuration's wallet record names",
             w.walletNode);
  line.Flag("--version", "print the version and the commit the program was built from", w.version);
  line.Flag("-h,--help", "this text", w.help);
}

std::string Usage() {
  Words words;
  cli::CommandLine line(kUsageLines, "");
  Define(line, words);
  return line.Help();
}

int UsageFailure(const std::string& problem) {
  std::cerr << "shell-devserver: " << problem << "\n" << Usage();
  return 2;
}

// Reads the options that were given into `options`; a problem for the user, or nothing.
std::optional<std::string> ReadOptions(const Words& w, devserver::Options& options) {
  if (!w.port.empty()) {
    int port = -1;
    const auto [end, error] = std::from_chars(w.port.data(), w.port.data() + w.port.size(), port);
    if (error != std::errc() || end != w.port.data() + w.port.size() || port < 0 || port > 65535)
      return "--port takes a decimal number from 0 to 65535";
    options.port = port;
  }
  if (!w.content.empty()) {
    if (!std::filesystem::is_directory(w.content)) return "--content " + w.content + ": not a folder";
    options.contentDir = w.content;
  }
  if (!w.scenario.empty()) options.scenario = devserver::Scenario::LoadFile(w.scenario);
  if (!w.analytics.empty()) options.analyticsFile = w.analytics;
  if (!w.settings.empty()) {
    auto settings = DeploymentSettings::LoadFile(w.settings);
    if (!settings) return settings.error();
    options.settings = std::move(settings).value();
  }
  if (!w.walletNode.empty()) {
    if (!w.walletNode.starts_with("http://") && !w.walletNode.starts_with("https://"))
      return "--wallet-node takes an http:// or https:// address";
    options.walletNode = w.walletNode;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  Words words;
  cli::CommandLine line(kUsageLines, "");
  Define(line, words);
  if (const auto problem = line.Parse(std::vector<std::string>(argv + 1, argv + argc))) {
    switch (problem->kind) {
      case cli::Problem::Kind::UnknownOption: return UsageFailure("unknown option " + problem->option);
      case cli::Problem::Kind::MissingValue: return UsageFailure(problem->option + " needs a value");
      case cli::Problem::Kind::Other: return UsageFailure(problem->option);
    }
  }
  if (words.version) {
    std::cout << buildinfo::VersionLine("shell-devserver") << "\n";
    return 0;
  }
  if (words.help) {
    std::cout << Usage();
    return 0;
  }
  devserver::Options options;
  try {
    if (const auto problem = ReadOptions(words, options)) return UsageFailure(*problem);
  } catch (const std::invalid_argument& error) {
    return UsageFailure(error.what());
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
