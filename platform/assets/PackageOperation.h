// Internal to platform/assets: the common frame of a package's operations, and where each
// operation starts.
//
// A package operation works on the package's shared state (Internal.h) and ends itself with
// Succeed() or Fail(). PackageOperation<Base> is that frame for every kind, whatever operation
// type its caller sees (AsyncOperation, or RequestPackageVersionOperation for the version
// request). The operations themselves live one file each: PackageInitialize.cpp (opening the
// file systems), PackageVersion.cpp (the version request and the manifest update),
// PackageLoad.cpp (loads and the unload of unused assets), PackageCheck.cpp (the files checked
// ahead of their loads) and PackageClean.cpp (the cache's housekeeping); the Start* functions below make one,
// hand it to the asset system's scheduler under the package's name, and return it.
//
// Main thread only, like the scheduler that runs them.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/assets/AssetSystem.h"
#include "platform/assets/Internal.h"
#include "platform/assets/Operation.h"
#include "platform/assets/Package.h"

namespace assets::detail {

// The frame of one package operation: the state it works on, the readiness check, and its end.
template <class Base = AsyncOperation>
class PackageOperation : public Base {
 public:
  explicit PackageOperation(std::shared_ptr<PackageState> state) : _state(std::move(state)) {}

 protected:
  PackageState& State() { return *_state; }
  // Whether the package is initialised and not destroyed (the version and manifest steps need it).
  bool Ready() const { return !_state->destroyed && _state->initStatus == OperationStatus::Succeed; }
  // The error text of an operation on a package that is not Ready().
  std::string NotReadyError() const { return "package " + _state->name + " is not initialised"; }
  void Succeed() { this->Finish(OperationStatus::Succeed); }
  void Fail(std::string error) { this->Finish(OperationStatus::Failed, std::move(error)); }

  std::shared_ptr<PackageState> _state;
};

// Hands `operation` to the scheduler under `owner` (the package's name), its start step run at
// once, and returns it.
template <class Operation>
std::shared_ptr<Operation> StartOnScheduler(std::shared_ptr<Operation> operation, const std::string& owner) {
  AssetSystem::Scheduler().StartNow(operation, owner);
  return operation;
}

// [SECTION] Where each operation starts

// Opens the package's file systems for the play mode (PackageInitialize.cpp).
std::shared_ptr<AsyncOperation> StartInitialize(std::shared_ptr<PackageState> state, InitializeParameters parameters);
// Asks for the package's current version (PackageVersion.cpp).
std::shared_ptr<RequestPackageVersionOperation> StartVersionRequest(std::shared_ptr<PackageState> state,
                                                                    bool appendTimeTicks, int timeout);
// Makes the manifest of `packageVersion` the active one (PackageVersion.cpp).
std::shared_ptr<AsyncOperation> StartManifestUpdate(std::shared_ptr<PackageState> state, std::string packageVersion,
                                                    int timeout);
// Frees the assets no handle holds and the bundles no loaded asset needs (PackageLoad.cpp).
std::shared_ptr<AsyncOperation> StartUnloadUnused(std::shared_ptr<PackageState> state);
// Checks the package's files ahead of their loads (PackageCheck.cpp).
std::shared_ptr<FileCheckOperation> StartFileCheck(std::shared_ptr<PackageState> state,
                                                   std::vector<std::string> firstLocations, unsigned lanes);
// Removes the cache files no version in use needs (PackageClean.cpp).
std::shared_ptr<AsyncOperation> StartCacheClean(std::shared_ptr<PackageState> state);

}  // namespace assets::detail
