/*
 * Builds the update's machine and ties its last node to the end of the operation. The constructor
 * registers the listeners, nodes and blackboard values, OnStart enters the first node, and
 * OnUpdate drives the machine until the done node is current. In between the nodes move the
 * machine themselves, and user messages can move it too until the listeners are removed.
 */
#include "shell/patch/PatchOperation.h"

#include <utility>

#include "platform/core/Callable.h"
#include "platform/fsm/TypeName.h"
#include "shell/patch/PatchNodes.h"
#include "shell/patch/UserEventDefine.h"

PatchOperation::PatchOperation(std::string packageName, assets::PlayMode playMode)
    : _packageName(std::move(packageName)) {
  // One handler serves all five classes and tells them apart itself, so a class added here also
  // needs a branch in OnHandleEventMessage, which throws otherwise.
  const auto listener = core::Bind(this, &PatchOperation::OnHandleEventMessage);
  _eventGroup.AddListener<UserEventDefine::UserTryInitialize>(listener);
  _eventGroup.AddListener<UserEventDefine::UserBeginDownloadWebFiles>(listener);
  _eventGroup.AddListener<UserEventDefine::UserTryUpdatePackageVersion>(listener);
  _eventGroup.AddListener<UserEventDefine::UserTryUpdatePatchManifest>(listener);
  _eventGroup.AddListener<UserEventDefine::UserTryDownloadWebFiles>(listener);

  _machine.AddNode<FsmInitializePackage>();
  _machine.AddNode<FsmUpdatePackageVersion>();
  _machine.AddNode<FsmUpdatePackageManifest>();
  _machine.AddNode<FsmCreatePackageDownloader>();
  _machine.AddNode<FsmDownloadPackageFiles>();
  _machine.AddNode<FsmDownloadPackageOver>();
  _machine.AddNode<FsmClearPackageCache>();
  _machine.AddNode<FsmUpdaterDone>();

  // Both values must be in place before OnStart runs the first node, whose routine reads them.
  _machine.SetBlackboardValue("PackageName", _packageName);
  _machine.SetBlackboardValue("PlayMode", playMode);
}

PatchOperation::~PatchOperation() = default;

void PatchOperation::OnStart() {
  _steps = ESteps::Update;
  _machine.Run<FsmInitializePackage>();
}

void PatchOperation::OnUpdate() {
  if (_steps != ESteps::Update) return;
  _machine.Update();
  // Nodes also change from routines and callbacks outside Update, so the current node is polled
  // here.
  if (_machine.CurrentNode() == fsm::TypeName<FsmUpdaterDone>()) {
    // Removed before Finish, so that no user message moves the machine of a finished operation.
    _eventGroup.RemoveAllListener();
    Finish(assets::OperationStatus::Succeed);
    _steps = ESteps::Done;
  }
}

void PatchOperation::SetFinish() {
  _steps = ESteps::Done;
  _eventGroup.RemoveAllListener();
  Finish(assets::OperationStatus::Succeed);
}

void PatchOperation::OnHandleEventMessage(const fsm::Message& message) {
  // UserBeginDownloadWebFiles starts the downloader already on the blackboard, while
  // UserTryDownloadWebFiles goes back one step and builds a new one.
  if (message.As<UserEventDefine::UserTryInitialize>()) _machine.ChangeState<FsmInitializePackage>();
  else if (message.As<UserEventDefine::UserBeginDownloadWebFiles>()) _machine.ChangeState<FsmDownloadPackageFiles>();
  else if (message.As<UserEventDefine::UserTryUpdatePackageVersion>()) _machine.ChangeState<FsmUpdatePackageVersion>();
  else if (message.As<UserEventDefine::UserTryUpdatePatchManifest>()) _machine.ChangeState<FsmUpdatePackageManifest>();
  else if (message.As<UserEventDefine::UserTryDownloadWebFiles>()) _machine.ChangeState<FsmCreatePackageDownloader>();
  else throw NotImplementedError(fsm::TypeNameOf(message));
}

void PatchOperation::KeepManifestUpdate(std::string version, std::shared_ptr<assets::AsyncOperation> update) {
  _aheadVersion = std::move(version);
  _aheadUpdate = std::move(update);
}

std::shared_ptr<assets::AsyncOperation> PatchOperation::TakeManifestUpdate(const std::string& version) {
  // With an update kept for "12", asking for "13" gives nullptr and leaves it kept; asking for
  // "12" hands it over, and a second time gives nullptr.
  if (!_aheadUpdate || version != _aheadVersion) return nullptr;
  _aheadVersion.clear();
  return std::exchange(_aheadUpdate, nullptr);
}
