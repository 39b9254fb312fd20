// The service look-up a game-logic module gets from the shell, seen from a real module loaded the
// way the launch loads the game logic (DllLoadMgr::LoadModule).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/assets/AssetSystem.h"
#include "platform/java/Bridge.h"
#include "platform/wallet/Wallet.h"
#include "platform/web/Client.h"
#include "shell/common/EventMgr.h"
#include "shell/common/GameConfig.h"
#include "shell/patch/DllLoadMgr.h"
#include "support/EngineFixture.h"

namespace {

// A file that cannot be opened gives an empty vector, with no error raised here.
std::vector<std::uint8_t> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Loads the probe module afresh for each test, with the services it looks up already in place. The
// web client is a member, so it exists before the constructor body loads the module; the module is
// declared after it and is therefore released first.
class ModuleServices : public testing_support::EngineFixture {
 protected:
  ModuleServices() {
    assets::AssetSystem::Initialize({});
    // The package is only created and made the default, never initialised: the tests need its
    // address and its name, not its content.
    assets::AssetSystem::SetDefaultPackage(assets::AssetSystem::CreatePackage("DefaultPackage"));
    module = DllLoadMgr::LoadModule(ReadFile(SERVICE_PROBE_MODULE), "ServiceProbe.dll");
  }
  ~ModuleServices() override {
    assets::AssetSystem::Destroy();
    // The observer set in the test captures a local list by reference, so it must not stay
    // installed for later dispatches.
    EventMgr::SetDispatchObserver({});
  }

  web::Client web{engine.MainQueue()};
  std::shared_ptr<modules::Module> module;
};

TEST_F(ModuleServices, a_module_finds_the_platform_and_the_shell_by_name_and_calls_them) {
  using SeenService = void* (*)(const char*);
  // The symbol comes back without a usable type, so this signature has to match the module's own
  // definition exactly.
  const auto seen = reinterpret_cast<SeenService>(module->Symbol("SeenService"));
  ASSERT_NE(seen, nullptr);
  const std::pair<const char*, void*> cases[] = {
      {"engine", &engine},
      {"web", &web},
      {"assets", assets::AssetSystem::DefaultPackage().get()},
      {"wallet", &wallet::Wallet::Instance()},
      {"java", &java::CurrentBridge()},
      {"events", &EventMgr::Event()},
      {"config", &GameConfig::self()},
      {"resources", nullptr},  // not in this scene
      {"", nullptr},
      {"Wallet", nullptr},  // names are matched exactly
  };
  // Comparing addresses proves that the module reaches the very objects the shell uses, not copies
  // of its own.
  for (const auto& [name, expected] : cases) EXPECT_EQ(seen(name), expected) << '"' << name << '"';
  EXPECT_EQ(seen(nullptr), nullptr);

  std::vector<std::string> dispatched;
  EventMgr::SetDispatchObserver([&](std::int32_t, std::string_view name, const core::Value&) {
    dispatched.emplace_back(name);
  });
  GameConfig::self().url = "http://127.0.0.1:9/configuration";
  // These three frames are the "frame 3" in the text expected below.
  Step(3);
  const auto use = reinterpret_cast<const char* (*)()>(module->Symbol("UseServices"));
  ASSERT_NE(use, nullptr);
  EXPECT_STREQ(use(), "frame 3; web 0; package DefaultPackage; wallet not set up; java none; "
                      "url http://127.0.0.1:9/configuration");
  // The observer was installed after the module was loaded, so the list holds just what was
  // dispatched since then.
  EXPECT_EQ(dispatched, std::vector<std::string>{"ProbeUsedServices"});
}

}  // namespace
