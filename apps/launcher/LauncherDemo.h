// LauncherDemo: --demo, the development services in this process with the demo content.
//
// The services come from a library of their own (apps/devserver/InProcessServices.h), opened here
// when the demo is asked for, so that no other start loads them. They listen on loopback; the
// deployment settings in force are pointed at them, so the start that follows talks to them as to
// real servers. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "apps/devserver/InProcessServices.h"
#include "apps/launcher/HostEnvironment.h"
#include "apps/launcher/OptionFiles.h"
#include "platform/core/Result.h"

namespace launcher {

// Starts the demo's services (naming `walletNode`, when not empty, as the wallet node's address)
// and fills in the demo's device and SDK profiles where the options named none. The services run
// as long as the returned object lives.
core::Result<std::unique_ptr<devserver::RunningServices>> StartDemo(const HostEnvironment& environment,
                                                                    OptionFiles& files, const std::string& walletNode);

}  // namespace launcher
