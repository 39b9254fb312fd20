// The eight nodes of the patch operation's machine, and the content server's addresses.
//
// Every node keeps its machine; OnUpdate and OnExit do nothing; OnEnter does the node's work,
// usually by starting a routine on GameStart.self. The routines keep their operation alive while
// they run. The blackboard holds "PackageName", "PlayMode", "PackageVersion" and "Downloader",
// and in host mode "FileCheck": the check of every file the package would read, begun once the
// manifest is active, so that it runs through the downloader step's wait and what fails is
// downloaded in the same start (what the wait does not cover goes on in the background).
// Main thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/assets/Services.h"
#include "platform/engine/Routine.h"
#include "platform/fsm/StateMachine.h"

class PatchOperation;
namespace assets {
class Package;
class RequestPackageVersionOperation;
}

// What every node shares.
class PatchNode : public fsm::StateNode {
 public:
  void OnCreate(fsm::StateMachine& machine) override { _machine = &machine; }
  void OnUpdate() override {}
  void OnExit() override {}

 protected:
  // Starts `routine` on GameStart.self (logged and dropped when there is none).
  static void Host(engine::Routine routine);
  // The operation that owns the machine, kept alive by the caller.
  std::shared_ptr<PatchOperation> Operation() const;
  std::string PackageName() const;
  // The package named on the blackboard; when it is gone, the package-failure tip and nullptr.
  std::shared_ptr<assets::Package> PackageOrTip() const;
  // The package-failure tip (the text of code 70000182, InitFail).
  static void InitFailTip();

  fsm::StateMachine* _machine = nullptr;
};

class FsmInitializePackage : public PatchNode {
 public:
  // Maps a package file name to its address on the content server.
  class RemoteServices : public assets::IRemoteServices {
   public:
    RemoteServices(std::string defaultHostServer, std::string fallbackHostServer)
        : _defaultHostServer(std::move(defaultHostServer)), _fallbackHostServer(std::move(fallbackHostServer)) {}
    std::string GetRemoteMainURL(const std::string& fileName) override { return _defaultHostServer + "/" + fileName; }
    std::string GetRemoteFallbackURL(const std::string& fileName) override { return _fallbackHostServer + "/" + fileName; }

   private:
    std::string _defaultHostServer;
    std::string _fallbackHostServer;
  };

  void OnCreate(fsm::StateMachine& machine) override;
  void OnEnter() override;
  // GameConfig.CustomRemoteUrl without one trailing "/".
  static std::string GetHostServerURL();
  // Where the fallback tries go: the deployment's CustomRemoteUrlFallback folder of the offered
  // content version (GameConfig.AdsVersionNum), without its trailing "/"; without that setting,
  // the main address.
  static std::string GetFallbackHostServerURL();

 private:
  engine::Routine InitPackage(std::shared_ptr<PatchOperation> keepAlive);
};

class FsmUpdatePackageVersion : public PatchNode {
 public:
  void OnEnter() override;

 private:
  engine::Routine UpdatePackageVersion(std::shared_ptr<PatchOperation> keepAlive);
  // Begins the manifest update of the version `answer` names, for the manifest node to take.
  static void BeginManifestUpdate(const std::weak_ptr<PatchOperation>& operation,
                                  const std::weak_ptr<assets::Package>& package,
                                  const assets::RequestPackageVersionOperation& answer);
};

class FsmUpdatePackageManifest : public PatchNode {
 public:
  void OnEnter() override;
  // The locations the start reads first, in its order (the code list, the code, the main scene):
  // the file check takes their bundles first.
  static std::vector<std::string> StartReadOrder();

 private:
  engine::Routine UpdateManifest(std::shared_ptr<PatchOperation> keepAlive);
};

class FsmCreatePackageDownloader : public PatchNode {
 public:
  void OnEnter() override;
  // The download question's text for a size in megabytes.
  static std::string DownloadQuestion(float sizeMb);

 private:
  engine::Routine CreateDownloader(std::shared_ptr<PatchOperation> keepAlive);
  // After the step's wait: takes what the file check found so far (the downloader fetches it);
  // when the crash-loop guard asks, waits for the whole check first.
  engine::Routine AwaitFileCheck();
};

class FsmDownloadPackageFiles : public PatchNode {
 public:
  void OnEnter() override;

 private:
  engine::Routine BeginDownload(std::shared_ptr<PatchOperation> keepAlive);
};

class FsmDownloadPackageOver : public PatchNode {
 public:
  void OnEnter() override;
};

class FsmClearPackageCache : public PatchNode {
 public:
  void OnEnter() override;
};

class FsmUpdaterDone : public PatchNode {
 public:
  void OnEnter() override;
};
