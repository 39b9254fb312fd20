// The operation scheduler and custom operations: start once in the next frame (the asset system's
// own ones at once), a step per frame by priority, finish, abort, completion notifications, and
// routines awaiting operations.
#include <gtest/gtest.h>

#include "support/AssetsFixture.h"
#include "platform/engine/Engine.h"

namespace {

using namespace assets;

// A custom operation that records its steps and finishes after `frames` updates.
class Counting : public GameAsyncOperation {
 public:
  // Keeps a reference to the log, so the vector must outlive the operation. Sharing one log
  // between operations is what records how their steps interleave.
  Counting(std::vector<std::string>& log, std::string name, int frames) : _log(log), _name(std::move(name)), _frames(frames) {}
  int starts = 0, updates = 0, aborts = 0;
  // Makes Finish callable from the test. The qualification is needed because this method hides the
  // base's, and an unqualified call would call itself without end.
  void Finish(OperationStatus status) { AsyncOperation::Finish(status); }

 protected:
  void OnStart() override {
    ++starts;
    _log.push_back(_name + ":start");
  }
  void OnUpdate() override {
    ++updates;
    _log.push_back(_name + ":update");
    // The counter is raised before the comparison, so 3 frames means finishing inside the third
    // update. The test is for equality: with 0 the operation would never finish by itself.
    if (updates == _frames) Finish(OperationStatus::Succeed);
  }
  void OnAbort() override { ++aborts; }

 private:
  std::vector<std::string>& _log;
  std::string _name;
  int _frames;
};

using Operations = assetstest::AssetsFixture;

TEST_F(Operations, a_custom_operation_starts_in_the_next_frame_and_steps_until_it_finishes) {
  std::vector<std::string> log;
  auto op = std::make_shared<Counting>(log, "a", 3);
  AssetSystem::StartOperation(op);
  EXPECT_EQ(op->Status(), OperationStatus::Processing);
  // Handing the operation over only queues it; nothing of it has run yet.
  EXPECT_EQ(op->starts, 0);
  int completions = 0;
  // Adds 1 only for a successful end, so the final count of 1 shows both that it succeeded and
  // that the callback ran once.
  op->OnCompleted([&](AsyncOperation& done) { completions += done.Status() == OperationStatus::Succeed; });
  // The first frame both starts the operation and gives it its first update.
  Step();
  EXPECT_EQ(op->starts, 1);
  EXPECT_EQ(op->updates, 1);
  // Two more updates would be enough. The surplus frames show that a finished operation is not
  // updated again.
  Step(5);
  EXPECT_EQ(op->starts, 1);
  EXPECT_EQ(op->updates, 3);
  EXPECT_TRUE(op->IsDone());
  EXPECT_EQ(op->Progress(), 1.0f);
  EXPECT_EQ(completions, 1);
  bool late = false;
  op->OnCompleted([&](AsyncOperation&) { late = true; });  // already done: called at once
  EXPECT_TRUE(late);
}

TEST_F(Operations, higher_priority_steps_first_and_a_finished_operation_is_not_stepped_again) {
  std::vector<std::string> log;
  auto low = std::make_shared<Counting>(log, "low", 2);
  auto high = std::make_shared<Counting>(log, "high", 1);
  high->SetPriority(100);
  AssetSystem::StartOperation(low);
  AssetSystem::StartOperation(high);
  Step(3);
  // Starts follow the order of handing over, updates follow priority. Frame one starts low, then
  // high, and updates high first, which ends it. Low ends in frame two, and frame three adds
  // nothing.
  EXPECT_EQ(log, (std::vector<std::string>{"low:start", "high:start", "high:update", "low:update", "low:update"}));
}

// The asset system's own operations start inside the call that hands them over; every running
// operation then steps once a pass by priority, a priority raised between passes included.
TEST_F(Operations, started_now_an_operation_starts_in_the_call_and_steps_by_priority_with_the_others) {
  std::vector<std::string> log;
  auto now = std::make_shared<Counting>(log, "now", 2);
  auto later = std::make_shared<Counting>(log, "later", 2);
  AssetSystem::Scheduler().StartNow(now);
  EXPECT_EQ(now->starts, 1);
  EXPECT_EQ(now->updates, 0);
  AssetSystem::StartOperation(later);
  Step();
  // Until now both had equal priority and stepped in the order they were handed over. Raising it
  // between frames puts "later" ahead of "now" in the second frame only.
  later->SetPriority(5);
  Step();
  EXPECT_EQ(log, (std::vector<std::string>{"now:start", "later:start", "now:update", "later:update", "later:update",
                                           "now:update"}));
  EXPECT_TRUE(now->IsDone());
  EXPECT_TRUE(later->IsDone());
}

TEST_F(Operations, destroying_the_system_aborts_what_runs) {
  std::vector<std::string> log;
  // Needs far more frames than are stepped, so it is certain to be running when the system is
  // destroyed.
  auto op = std::make_shared<Counting>(log, "a", 1000);
  AssetSystem::StartOperation(op);
  Step(2);
  AssetSystem::Destroy();
  EXPECT_EQ(op->aborts, 1);
  EXPECT_EQ(op->Status(), OperationStatus::Failed);
  // An aborted operation ends as failed with a message, so whoever waits on it sees an ordinary
  // failure.
  EXPECT_FALSE(op->Error().empty());
  Step(2);
  // Still the two updates from before the destruction: the frames stepped since did not reach the
  // operation.
  EXPECT_EQ(op->updates, 2);
  EXPECT_THROW(AssetSystem::StartOperation(std::make_shared<Counting>(log, "b", 1)), std::logic_error);
}

TEST_F(Operations, a_routine_awaiting_an_operation_resumes_once_it_is_done) {
  std::vector<std::string> log;
  auto op = std::make_shared<Counting>(log, "a", 4);
  AssetSystem::StartOperation(op);
  auto& host = engine.CreateEntity("host").AddComponent<engine::Component>();
  bool resumed = false;
  // The lambda captures nothing and takes its values as parameters. Parameters are copied into the
  // coroutine's frame, while captures would live in the temporary lambda, which is gone by the
  // time the routine resumes.
  host.StartRoutine([](std::shared_ptr<Counting> op, bool& resumed) -> engine::Routine {
    co_await op;
    resumed = op->Status() == OperationStatus::Succeed;
  }(op, resumed));
  // The operation needs four updates, so three frames leave it one short. The next three cover
  // that update and the resumption.
  Step(3);
  EXPECT_FALSE(resumed);
  Step(3);
  EXPECT_TRUE(resumed);
}

TEST_F(Operations, packages_are_named_once_and_looked_up_by_name) {
  auto package = AssetSystem::CreatePackage("DefaultPackage");
  EXPECT_EQ(AssetSystem::GetPackage("DefaultPackage"), package);
  EXPECT_EQ(AssetSystem::TryGetPackage("Other"), nullptr);
  EXPECT_THROW(AssetSystem::GetPackage("Other"), std::out_of_range);
  EXPECT_THROW(AssetSystem::CreatePackage("DefaultPackage"), std::invalid_argument);
  // A name that would lead out of a folder if used in a path is refused in the same way as a
  // duplicate.
  EXPECT_THROW(AssetSystem::CreatePackage("../x"), std::invalid_argument);
  EXPECT_EQ(package->InitializeStatus(), OperationStatus::None);
  AssetSystem::SetDefaultPackage(package);
  EXPECT_EQ(AssetSystem::DefaultPackage(), package);
  EXPECT_TRUE(AssetSystem::DestroyPackage("DefaultPackage"));
  // The local `package` still holds the object, so the default is cleared by the destruction
  // itself and not by the last reference going away.
  EXPECT_EQ(AssetSystem::DefaultPackage(), nullptr);
  // With no default package the static load returns an invalid handle and does not throw.
  EXPECT_FALSE(AssetSystem::LoadAssetSync("x").IsValid());
}

}  // namespace
