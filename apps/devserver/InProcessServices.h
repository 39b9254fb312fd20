// The development services as a library of their own, which the launcher opens for its demo start
// only (so that no other start loads them, nor the HTTP server library and the TLS set-up under
// them).
//
// The library leaves the shell's and the platform's classes to the program that opens it (as a
// game-logic module does), so the settings it points at the services are the program's own. Its
// one entry point, kStartInProcessServices, is a StartInProcessServices. Main thread only.
#pragma once

#include <filesystem>
#include <string>

namespace devserver {

// Running services; destroying them stops them (the library must stay loaded while they live).
class RunningServices {
 public:
  virtual ~RunningServices() = default;
};

struct InProcessRequest {
  std::filesystem::path contentDir;  // the content the services serve
  std::string walletNode;            // the wallet node the configuration names; empty for none
};

// Starts the services with the deployment settings in force, then points those settings at them;
// nullptr with `error` set when they cannot start.
using StartInProcessServices = RunningServices* (*)(const InProcessRequest& request, std::string& error);

inline constexpr const char* kStartInProcessServices = "shell_start_in_process_services";

}  // namespace devserver
