// PatchOperation: brings a content package up to date before the game logic is loaded.
//
// An asynchronous operation of the asset system: the launch creates it with a package name and a
// play mode, hands it to the scheduler and waits until it is done (it only ever ends with
// Succeed). Inside runs a machine of eight nodes: initialise the package, ask for its version,
// fetch that version's manifest, compute the download (finish at once, start it, or ask the player
// first), download, pass through, unload unused assets, done. Progress and failures leave as bus
// events (loading-screen states, tips, "DownLoadAssetByConfim"); orders come in as the typed user
// messages (UserEventDefine), which move the machine to the matching node. A failed step leaves
// the machine in its node, the operation still running, until a user message moves it. A node's
// request whose inputs are known when the node's wait begins goes out then, and its answer is
// taken when the wait ends: round trips hide behind the waits, and what the player sees keeps
// its order and its pace.
//
// The node routines run on GameStart.self. Main thread only.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/assets/Operation.h"
#include "platform/assets/Types.h"
#include "platform/fsm/MessageHub.h"
#include "platform/fsm/StateMachine.h"

// The error a user message of an unexpected class raises; its message is the class's type name.
class NotImplementedError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class PatchOperation : public assets::GameAsyncOperation {
 public:
  enum class ESteps { None = 0, Update = 1, Done = 2 };

  PatchOperation(std::string packageName, assets::PlayMode playMode);
  ~PatchOperation() override;

  // Ends the operation: Done, the listeners removed, status Succeed.
  void SetFinish();

  ESteps Steps() const { return _steps; }
  const fsm::StateMachine& Machine() const { return _machine; }
  fsm::StateMachine& Machine() { return _machine; }

  // Moves the machine for a user message (called by the typed hub, inside the sender's call).
  void OnHandleEventMessage(const fsm::Message& message);

  // A manifest update begun ahead of its node, the moment the version it is for was known, so that
  // its request runs during the waits before it; a later one replaces it.
  void KeepManifestUpdate(std::string version, std::shared_ptr<assets::AsyncOperation> update);
  // The update kept for `version`, once (nullptr when none was begun for it).
  std::shared_ptr<assets::AsyncOperation> TakeManifestUpdate(const std::string& version);

 protected:
  void OnStart() override;
  void OnUpdate() override;
  void OnAbort() override {}

 private:
  fsm::ListenerGroup _eventGroup;
  fsm::StateMachine _machine{this};
  std::string _packageName;
  ESteps _steps = ESteps::None;
  std::string _aheadVersion;
  std::shared_ptr<assets::AsyncOperation> _aheadUpdate;
};
