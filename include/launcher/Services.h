// launcher/Services.h: the shell's services for a game-logic module, by name and typed.
//
// The entry point keeps the host's look-up once (Services::Keep(host)); from then on each
// accessor asks the launcher for what is current at that call, so keep the accessor, not the
// pointer, across frames (the web client, the package or the Java bridge may be replaced):
//
// | accessor      | name        | what                                                          |
// |---------------|-------------|---------------------------------------------------------------|
// | Engine()      | "engine"    | the running engine                                            |
// | Web()         | "web"       | the program's web client                                      |
// | Assets()      | "assets"    | the content package "DefaultPackage"                          |
// | Wallet()      | "wallet"    | the process's wallet client                                   |
// | Java()        | "java"      | the Java bridge in use (the none bridge without an SDK)      |
// | Events()      | "events"    | the process-wide event bus (EventMgr::Event())                |
// | Config()      | "config"    | the launcher state (GameConfig)                               |
// | Resources()   | "resources" | the registered resource manager                               |
//
// Each answers nullptr when the service is not there now, and every accessor answers nullptr
// before Keep. Main thread only, like the services themselves.
#pragma once

#include "launcher/GameModule.h"
#include "platform/assets/Package.h"
#include "platform/engine/Engine.h"
#include "platform/java/Bridge.h"
#include "platform/wallet/Wallet.h"
#include "platform/web/Client.h"
#include "shell/common/EventDispatcherBase.h"
#include "shell/common/GameConfig.h"
#include "shell/resources/ResourceManager.h"

namespace launcher {

class Services {
 public:
  // Keeps the host's look-up (call it from the entry point); a null host forgets it.
  static void Keep(const ModuleHost* host) { LookUp() = host ? host->service : nullptr; }
  // The service of that name, untyped; nullptr when it is not there or before Keep.
  static void* Find(const char* name) { return LookUp() ? LookUp()(name) : nullptr; }

  static engine::Engine* Engine() { return Typed<engine::Engine>("engine"); }
  static web::Client* Web() { return Typed<web::Client>("web"); }
  static assets::Package* Assets() { return Typed<assets::Package>("assets"); }
  static wallet::Wallet* Wallet() { return Typed<wallet::Wallet>("wallet"); }
  static java::Bridge* Java() { return Typed<java::Bridge>("java"); }
  static EventDispatcherBase* Events() { return Typed<EventDispatcherBase>("events"); }
  static GameConfig* Config() { return Typed<GameConfig>("config"); }
  static ResourceManager* Resources() { return Typed<ResourceManager>("resources"); }

 private:
  using Function = void* (*)(const char*);
  // One per module: the look-up lives in the module's own image.
  static Function& LookUp() {
    static Function function = nullptr;
    return function;
  }
  template <class T>
  static T* Typed(const char* name) {
    return static_cast<T*>(Find(name));
  }
};

}  // namespace launcher
