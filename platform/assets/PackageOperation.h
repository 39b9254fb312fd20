#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/assets/AssetSystem.h"
#include "platform/assets/Operation.h"

namespace assets::detail {

// An operation whose steps are given as functions (one per package operation kind).
class StepOperation : public AsyncOperation {
 public:
  std::function<void(StepOperation&)> start, update;
  void Done(OperationStatus status, std::string error = {}) { Finish(status, std::move(error)); }

 protected:
  void InternalStart() override {
    if (start) start(*this);
  }
  void InternalUpdate() override {
    if (update) update(*this);
  }
};

inline std::shared_ptr<StepOperation> Failed(const std::string& owner, std::string error) {
  auto op = std::make_shared<StepOperation>();
  op->start = [error](StepOperation& self) { self.Done(OperationStatus::Failed, error); };
  AssetSystem::Scheduler().Start(op, owner);
  return op;
}

}  // namespace assets::detail
