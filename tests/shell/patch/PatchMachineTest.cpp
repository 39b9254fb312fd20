// The patch operation's machine on a manual clock: its nodes and transitions, its waits, its
// failures and the user messages that move it, against a package built here (in the built-in copy,
// or served on loopback for host mode). GameStart hosts the node routines; its entity stays
// inactive, so its own launch does not run.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "platform/assets/AssetSystem.h"
#include "platform/engine/Log.h"
#include "platform/fsm/TypeName.h"
#include "platform/web/Client.h"
#include "shell/common/EventMId.h"
#include "shell/common/EventMgr.h"
#include "shell/common/DeploymentSettings.h"
#include "shell/common/GameConfig.h"
#include "shell/common/Tips.h"
#include "shell/i18n/I18NModule.h"
#include "shell/launch/GameStart.h"
#include "shell/patch/AADownLoadMgr.h"
#include "shell/patch/PatchEventDefine.h"
#include "shell/patch/PatchNodes.h"
#include "shell/patch/PatchOperation.h"
#include "shell/patch/UserEventDefine.h"
#include "support/ResultValue.h"
#include "support/LoopbackServer.h"
#include "support/OfflineContent.h"

namespace {

namespace fs = std::filesystem;
using assets::PlayMode;
using testing_support::WriteFile;

constexpr const char* kInitFailText = "The package could not be prepared";

std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PatchMachine : public ::testing::Test, protected testing_support::OfflineContent {
 protected:
  PatchMachine() : OfflineContent("patch-machine") {
    I18NFramework::I18NModule::InitStrDict({{"70000182", kInitFailText}});
    GameConfig::self().CustomRemoteUrl = server.Url("/content/");
    // The served folder's files, as they are at each request (ranges answered by the server).
    server.server().Get("/content/(.*)", [this](const httplib::Request& request, httplib::Response& response) {
      const fs::path file = served / std::string(request.matches[1]);
      if (fs::is_regular_file(file))
        response.set_content(Contents(file), "application/octet-stream");
      else
        response.status = 404;
    });
    engine::Entity& host = engine->CreateEntity("GameStart");
    host.SetActive(false);
    start = &host.AddComponent<GameStart>();
    auto& bus = EventMgr::Event();
    bus.addEventListener(EventMId::OnLoadStateChange, _onState);
    bus.addEventListener(EventMId::OnOpenGameDualTipUI, _onTip);
    bus.addEventListener(EventMId::DownLoadAssetByConfim, _onConfirm);
  }
  // The bus outlives the test: listeners left on it would write into the next test's freed members.
  ~PatchMachine() override {
    auto& bus = EventMgr::Event();
    bus.removeEventListener(EventMId::OnLoadStateChange, _onState);
    bus.removeEventListener(EventMId::OnOpenGameDualTipUI, _onTip);
    bus.removeEventListener(EventMId::DownLoadAssetByConfim, _onConfirm);
  }

  // Builds the package (one bundle of a blob of `blobBytes`) as `version` into `folder`; the
  // bundle file's size.
  std::uint64_t Build(const fs::path& folder, std::size_t blobBytes = 1000, const std::string& version = "1.0.0") {
    const fs::path source = scratch / "source";
    WriteFile(source / "content-rules.json", R"({"package": "DefaultPackage", "bundles": [{"name": "all", "include": ["*"]}]})");
    WriteFile(source / "Data/blob.bytes", std::string(blobBytes, 'b'));
    assets::BuildOptions options;
    options.sourceFolder = source;
    options.version = version;
    options.outputFolder = folder;
    options.signingKey = &key;
    options.chunks = false;  // the download's size is the bundle's
    return ValueOf(assets::BuildPackage(options)).manifest.bundles.at(0).size;
  }
  // Serves a package whose download is exactly `bytes` long (nothing of it in the built-in copy).
  void ServeDownloadOf(std::uint64_t bytes) {
    const std::uint64_t overhead = Build(scratch / "probe", 1000) - 1000;
    fs::remove_all(served);
    Build(served, static_cast<std::size_t>(bytes - overhead));
  }

  std::shared_ptr<PatchOperation> Start(PlayMode mode) {
    operation = std::make_shared<PatchOperation>("DefaultPackage", mode);
    assets::AssetSystem::StartOperation(operation);
    return operation;
  }
  const std::string& Node() const { return operation->Machine().CurrentNode(); }
  // Steps frames (of 0.1 s unless told) until `done()` holds; the worker and the loopback server run in real
  // time, so the bound is real time.
  bool StepUntil(const std::function<bool()>& done, double frameSeconds = 0.1) {
    return testing_support::StepWithin(done, [=, this] { Step(1, frameSeconds); }, std::chrono::seconds(20),
                                       std::chrono::microseconds(300));
  }
  // Steps until the machine rests in `node` (then a few more frames, so nothing else follows).
  bool RestsIn(const std::string& node) {
    if (!StepUntil([&] { return Node() == node && !tips.empty(); })) return false;
    Step(10, 0.1);
    return Node() == node;
  }
  // Does what GameStart does for "DownLoadAssetByConfim": tells the machine to download.
  void Confirm() { start->StartRoutine(AADownLoadMgr::Instance().DownLoadAssets()); }

  fs::path builtin = scratch / "resources/Packages/DefaultPackage";
  fs::path served = scratch / "served";
  testing_support::LoopbackServer server;
  web::Client web{engine->MainQueue()};
  GameStart* start = nullptr;  // hosts the node routines
  std::shared_ptr<PatchOperation> operation;
  std::vector<std::string> states;
  std::vector<TipRequest> tips;
  int confirmations = 0;

 private:
  DataEventHandlerFunction _onState{[this](CEvent& e) { states.push_back(e.data().ToString()); }};
  DataEventHandlerFunction _onTip{[this](CEvent& e) { tips.push_back(ReadTipRequest(e.data())); }};
  EventHandlerFunction _onConfirm{[this] { ++confirmations; }};
};

TEST_F(PatchMachine, nothing_to_download_reports_9_then_8_and_the_operation_succeeds_at_its_next_update) {
  Build(builtin);
  Start(PlayMode::Offline);
  ASSERT_TRUE(StepUntil([&] { return Node() == fsm::TypeName<FsmUpdaterDone>(); }));
  EXPECT_EQ(operation->Status(), assets::OperationStatus::Processing);  // done in the next update
  EXPECT_EQ(states, (std::vector<std::string>{"NotNeedDownLoadAB", "DownLoadABFinish"}));
  Step(1, 0.1);
  EXPECT_EQ(operation->Status(), assets::OperationStatus::Succeed);
  EXPECT_EQ(operation->Steps(), PatchOperation::ESteps::Done);
  EXPECT_TRUE(tips.empty());
  // Done: its listeners are gone, so a user message changes nothing.
  UserEventDefine::UserTryInitialize::SendEventMessage();
  EXPECT_EQ(Node(), fsm::TypeName<FsmUpdaterDone>());
}

TEST_F(PatchMachine, the_version_manifest_and_downloader_steps_each_wait_half_a_real_second_even_at_time_scale_0) {
  Build(builtin);
  engine->SetTimeScale(0);
  Start(PlayMode::Offline);
  std::vector<std::pair<std::string, double>> entered;  // each node and the real time it was entered
  ASSERT_TRUE(StepUntil([&] {
    if (!Node().empty() && (entered.empty() || entered.back().first != Node())) entered.emplace_back(Node(), clock->Now());
    return Node() == fsm::TypeName<FsmUpdaterDone>();
  }, 0.01));
  ASSERT_EQ(entered.size(), 5u);
  EXPECT_EQ(entered[0].first, fsm::TypeName<FsmInitializePackage>());
  EXPECT_EQ(entered[1].first, fsm::TypeName<FsmUpdatePackageVersion>());
  EXPECT_LT(entered[1].second - entered[0].second, 0.5);  // the initialisation does not wait
  for (std::size_t i = 2; i < entered.size(); ++i) {
    SCOPED_TRACE(entered[i - 1].first);
    EXPECT_GE(entered[i].second - entered[i - 1].second, 0.5 - 1e-9);
  }
}

TEST_F(PatchMachine, each_failing_step_shows_its_tip_and_leaves_the_machine_waiting_in_its_node) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    PlayMode mode;
    std::string node;
    LoadTipState tip;
  };
  const Case cases[] = {
      {"play mode 3 is refused", [] {}, PlayMode::Web, fsm::TypeName<FsmInitializePackage>(), LoadTipState::InitFail},
      {"the package is open already",
       [this] {
         auto package = assets::AssetSystem::CreatePackage("DefaultPackage");
         package->InitializeAsync(assets::InitializeParameters::Offline(
             assets::FileSystemParameters::CreateDefaultBuiltinFileSystemParameters()));
         Step();
       },
       PlayMode::Host, fsm::TypeName<FsmInitializePackage>(), LoadTipState::InitFail},
      {"no version file on the server", [this] { fs::create_directories(served); }, PlayMode::Host,
       fsm::TypeName<FsmUpdatePackageVersion>(), LoadTipState::InitFail},
      {"a manifest that does not verify",
       [this] {
         Build(served);
         const fs::path manifest = served / "DefaultPackage_1.0.0.manifest";
         std::string text = Contents(manifest);
         text[text.find("\"size\":") + 7] ^= 1;
         WriteFile(manifest, text);
       },
       PlayMode::Host, fsm::TypeName<FsmUpdatePackageManifest>(), LoadTipState::InitFail},
      {"a bundle the server does not have",
       [this] {
         Build(served);
         for (const auto& entry : fs::directory_iterator(served))
           if (entry.path().extension() == ".bundle") fs::remove(entry.path());
       },
       PlayMode::Host, fsm::TypeName<FsmDownloadPackageFiles>(), LoadTipState::DownLoadError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    assets::AssetSystem::DestroyPackage("DefaultPackage");
    fs::remove_all(served);
    fs::remove_all(scratch / "data");
    tips.clear();
    c.arrange();
    engine::ScopedLogCapture log;
    Start(c.mode);
    if (c.tip == LoadTipState::DownLoadError) {
      ASSERT_TRUE(StepUntil([&] { return confirmations > 0; }));
      Confirm();
    }
    ASSERT_TRUE(RestsIn(c.node)) << Node();
    ASSERT_EQ(tips.size(), 1u);
    EXPECT_EQ(tips[0].state, c.tip);
    if (c.tip == LoadTipState::InitFail) {
      EXPECT_EQ(tips[0].message, kInitFailText);
      EXPECT_GE(log.Count(engine::LogLevel::Error, "content update: "), 1u);
    }
    EXPECT_EQ(operation->Status(), assets::OperationStatus::Processing);
    confirmations = 0;
  }
}

TEST_F(PatchMachine, each_try_message_moves_a_waiting_machine_to_its_node_inside_the_send) {
  // The version file is missing: each machine waits in the version node after its tip.
  Build(served);
  fs::remove(served / "DefaultPackage.version");
  engine::ScopedLogCapture log;
  const std::pair<void (*)(), std::string> messages[] = {
      {UserEventDefine::UserTryInitialize::SendEventMessage, fsm::TypeName<FsmInitializePackage>()},
      {UserEventDefine::UserTryUpdatePackageVersion::SendEventMessage, fsm::TypeName<FsmUpdatePackageVersion>()},
      {UserEventDefine::UserTryUpdatePatchManifest::SendEventMessage, fsm::TypeName<FsmUpdatePackageManifest>()},
      {UserEventDefine::UserTryDownloadWebFiles::SendEventMessage, fsm::TypeName<FsmCreatePackageDownloader>()},
  };
  for (const auto& [send, node] : messages) {
    SCOPED_TRACE(node);
    assets::AssetSystem::DestroyPackage("DefaultPackage");
    tips.clear();
    Start(PlayMode::Host);
    ASSERT_TRUE(RestsIn(fsm::TypeName<FsmUpdatePackageVersion>()));
    send();
    EXPECT_EQ(Node(), node);
    operation->SetFinish();  // its listeners go: the next machine alone hears the next message
  }
  // A message of a class the machine does not take raises its type name.
  PatchOperation fresh("DefaultPackage", PlayMode::Host);
  try {
    fresh.OnHandleEventMessage(PatchEventDefine::InitializeFailed{});
    ADD_FAILURE() << "no error";
  } catch (const NotImplementedError& error) {
    EXPECT_EQ(std::string(error.what()), "PatchEventDefine::InitializeFailed");
  }
}

TEST_F(PatchMachine, a_version_step_tried_again_goes_on_to_the_download_and_the_end) {
  Build(served);
  fs::rename(served / "DefaultPackage.version", scratch / "version.aside");
  engine::ScopedLogCapture log;
  Start(PlayMode::Host);
  ASSERT_TRUE(RestsIn(fsm::TypeName<FsmUpdatePackageVersion>()));
  EXPECT_EQ(tips.at(0).state, LoadTipState::InitFail);
  fs::rename(scratch / "version.aside", served / "DefaultPackage.version");
  UserEventDefine::UserTryUpdatePackageVersion::SendEventMessage();  // what a retry sends
  ASSERT_TRUE(StepUntil([&] { return confirmations == 1; }));      // a small download, local network
  EXPECT_EQ(Node(), fsm::TypeName<FsmCreatePackageDownloader>());
  UserEventDefine::UserBeginDownloadWebFiles::SendEventMessage();
  EXPECT_EQ(Node(), fsm::TypeName<FsmDownloadPackageFiles>());
  ASSERT_TRUE(StepUntil([&] { return operation->IsDone(); }));
  EXPECT_EQ(operation->Status(), assets::OperationStatus::Succeed);
  EXPECT_EQ(states, (std::vector<std::string>{"DownLoadABStart", "DownLoadABFinish"}));
}

TEST_F(PatchMachine, a_failed_download_starts_again_from_a_new_downloader_on_user_try_download_web_files) {
  Build(served);
  std::string bundle;
  for (const auto& entry : fs::directory_iterator(served))
    if (entry.path().extension() == ".bundle") bundle = entry.path().filename().string();
  fs::rename(served / bundle, scratch / "bundle.aside");
  engine::ScopedLogCapture log;
  Start(PlayMode::Host);
  ASSERT_TRUE(StepUntil([&] { return confirmations == 1; }));
  Confirm();
  ASSERT_TRUE(RestsIn(fsm::TypeName<FsmDownloadPackageFiles>()));
  EXPECT_EQ(tips.at(0).message, "Download failed, check the network, click the OK button to download again.");
  fs::rename(scratch / "bundle.aside", served / bundle);
  UserEventDefine::UserTryDownloadWebFiles::SendEventMessage();  // what the tip's OK leads to
  ASSERT_TRUE(StepUntil([&] { return confirmations == 2; }));
  Confirm();
  ASSERT_TRUE(StepUntil([&] { return operation->IsDone(); }));
  EXPECT_EQ(operation->Status(), assets::OperationStatus::Succeed);
  EXPECT_TRUE(fs::exists(scratch / "data/cache/DefaultPackage/bundles" / bundle));
}

TEST_F(PatchMachine, a_download_over_carrier_data_asks_first_only_above_2_mb) {
  struct Case {
    std::uint64_t bytes;
    engine::Reachability reachability;
    const char* question;  // nullptr: the download starts without asking
  };
  const Case cases[] = {
      {1572864, engine::Reachability::CarrierData, nullptr},  // 1.50 MB
      {2097152, engine::Reachability::CarrierData, nullptr},  // exactly 2.00 MB: not above
      {3145728, engine::Reachability::CarrierData, "Download resource size 3.00MB, Are you sure to download?"},
      {3145728, engine::Reachability::LocalNetwork, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + (c.question ? " asks" : " does not ask"));
    assets::AssetSystem::DestroyPackage("DefaultPackage");
    fs::remove_all(scratch / "data");  // no manifest of an earlier case in the cache
    ServeDownloadOf(c.bytes);
    tips.clear();
    confirmations = 0;
    engine->GetDevice().reachability = c.reachability;
    Start(PlayMode::Host);
    ASSERT_TRUE(StepUntil([&] { return !tips.empty() || confirmations > 0; }));
    Step(5, 0.1);
    if (c.question) {
      ASSERT_EQ(tips.size(), 1u);
      EXPECT_EQ(tips[0].message, c.question);
      EXPECT_EQ(tips[0].state, LoadTipState::DownLoadTip);
      EXPECT_EQ(confirmations, 0);
    } else {
      EXPECT_TRUE(tips.empty());
      EXPECT_EQ(confirmations, 1);
    }
    EXPECT_EQ(Node(), fsm::TypeName<FsmCreatePackageDownloader>());  // it waits for the confirmation
  }
}

TEST_F(PatchMachine, the_content_address_loses_exactly_one_trailing_slash) {
  struct Case {
    const char* customRemoteUrl;
    const char* host;
  };
  for (const Case c : {Case{"http://127.0.0.1:8/Android/1.0.0/", "http://127.0.0.1:8/Android/1.0.0"},
                       Case{"http://127.0.0.1:8/Android/1.0.0", "http://127.0.0.1:8/Android/1.0.0"},
                       Case{"http://127.0.0.1:8/Android/1.0.0//", "http://127.0.0.1:8/Android/1.0.0/"}, Case{"", ""}}) {
    SCOPED_TRACE(c.customRemoteUrl);
    GameConfig::self().CustomRemoteUrl = c.customRemoteUrl;
    const std::string host = FsmInitializePackage::GetHostServerURL();
    EXPECT_EQ(host, c.host);
    FsmInitializePackage::RemoteServices remote(host, host);
    EXPECT_EQ(remote.GetRemoteMainURL("a.bundle"), std::string(c.host) + "/a.bundle");
    EXPECT_EQ(remote.GetRemoteFallbackURL("a.bundle"), std::string(c.host) + "/a.bundle");
  }
}

TEST_F(PatchMachine, the_fallback_tries_go_to_the_fallback_base_folder_of_the_offered_version) {
  struct Case {
    const char* fallbackBase;
    const char* fallback;
  };
  GameConfig::self().CustomRemoteUrl = "http://127.0.0.1:8/Android/1.2.0/";
  GameConfig::self().AdsVersionNum = "1.2.0";
  const DeploymentSettings saved = DeploymentSettings::Current();
  for (const Case c : {Case{"", "http://127.0.0.1:8/Android/1.2.0"},  // no fallback: the main address
                       Case{"http://127.0.0.1:9/", "http://127.0.0.1:9/Android/1.2.0"},
                       Case{"http://127.0.0.1:9/origin", "http://127.0.0.1:9/origin/Android/1.2.0"}}) {
    SCOPED_TRACE(c.fallbackBase);
    DeploymentSettings settings = saved;
    settings.CustomRemoteUrlFallback = c.fallbackBase;
    DeploymentSettings::Replace(std::move(settings));
    EXPECT_EQ(FsmInitializePackage::GetFallbackHostServerURL(), c.fallback);
  }
  DeploymentSettings::Replace(saved);
}

}  // namespace
