// ModuleService: the shell's answer to a game-logic module's service look-up
// (modules::ModuleHost::service), by name:
//
//   auto* wallet = static_cast<wallet::Wallet*>(host->service("wallet"));
//
// | name        | the pointer                                                              |
// |-------------|--------------------------------------------------------------------------|
// | "engine"    | engine::Engine*: the running engine                                      |
// | "web"       | web::Client*: the program's web client (nullptr when none runs)          |
// | "assets"    | assets::Package*: the asset system's default package ("DefaultPackage")  |
// | "wallet"    | wallet::Wallet*: the process's wallet (wallet::Wallet::Instance())       |
// | "java"      | java::Bridge*: the Java bridge in use (the none bridge without an SDK)   |
// | "events"    | EventDispatcherBase*: the process-wide bus (EventMgr::Event())           |
// | "config"    | GameConfig*: the launcher state (GameConfig::self())                     |
// | "resources" | ResourceManager*: the registered resource manager                        |
//
// Each call answers what is current then: a module that keeps the look-up function (not the
// pointers) asks again after the web client, the default package or the bridge may have changed.
// A service that is not there now, an unknown name and nullptr give nullptr.
//
// Main thread only, like the services themselves.
#pragma once

// The service of that name, or nullptr (see the table above).
void* ModuleService(const char* name);
