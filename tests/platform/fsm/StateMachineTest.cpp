/*
 * Runs small nodes in a state machine and checks the exact order of their steps. The nodes write
 * each step to a log in the owner object that the machine was built with, and the tests compare
 * that log after AddNode(), Run(), Update() and ChangeState(). The nodes sit in a named namespace
 * so that their full type names are fixed strings that can be written out in the expectations.
 */
#include <gtest/gtest.h>

#include <any>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/fsm/StateMachine.h"

namespace walkers {

struct Owner {
  std::vector<std::string> log;
};

// Records every step of every node in the owner's log.
class Recording : public fsm::StateNode {
 public:
  void OnCreate(fsm::StateMachine& machine) override {
    // Stored before the first Log() call, which reaches the owner through it. The later steps are
    // not handed the machine, so they depend on this pointer as well.
    _machine = &machine;
    Log("create");
  }
  void OnEnter() override { Log("enter"); }
  void OnUpdate() override { Log("update"); }
  void OnExit() override { Log("exit"); }

 protected:
  // TypeNameOf() gives the class of the actual object, so an Idle logs "walkers::Idle enter"
  // although the code is in the base. The owner is used without a null check: these nodes need a
  // machine whose owner is a walkers::Owner.
  void Log(const char* step) { _machine->Owner<Owner>()->log.push_back(fsm::TypeNameOf(*this) + " " + step); }
  fsm::StateMachine* _machine = nullptr;
};

class Idle : public Recording {};
class Walk : public Recording {};
// Passes straight on to Idle when entered, as a pass-through node does.
class Hop : public Recording {
 public:
  void OnEnter() override {
    // Logged before the change below, which exits this node while its OnEnter() is still running;
    // the other way round, "exit" would come before "enter".
    Recording::OnEnter();
    _machine->ChangeState<Idle>();
  }
};

}  // namespace walkers

namespace {

using walkers::Hop;
using walkers::Idle;
using walkers::Walk;

class Machine : public ::testing::Test {
 protected:
  Machine() {
    machine.AddNode<Idle>();
    machine.AddNode<Walk>();
    machine.AddNode<Hop>();
    // Adding the three nodes has logged a "create" line for each; the tests start from an empty
    // log.
    owner.log.clear();
  }
  walkers::Owner owner;
  // Declared after the owner, because members are constructed in order and destroyed in reverse:
  // the owner exists for as long as the machine does.
  fsm::StateMachine machine{&owner};
};

TEST_F(Machine, nodes_are_named_by_their_full_type_name) {
  EXPECT_EQ(fsm::TypeName<Walk>(), "walkers::Walk");
  EXPECT_EQ(machine.CurrentNode(), "");
  machine.Run<Walk>();
  EXPECT_EQ(machine.CurrentNode(), "walkers::Walk");
  EXPECT_NE(machine.FindNode("walkers::Idle"), nullptr);
  EXPECT_EQ(machine.FindNode("Idle"), nullptr);
}

TEST_F(Machine, adding_a_node_creates_it_with_the_machine) {
  // Built on the same owner, so its steps go to the log that the fixture has just emptied.
  fsm::StateMachine other(&owner);
  struct Extra : walkers::Recording {};
  other.AddNode<Extra>();
  ASSERT_EQ(owner.log.size(), 1u);
  // The full name of a local class contains its function in a form that depends on the compiler,
  // so only the end is searched for.
  EXPECT_NE(owner.log[0].find("Extra create"), std::string::npos);
  EXPECT_THROW(other.AddNode<Extra>(), std::invalid_argument);
}

TEST_F(Machine, a_change_exits_the_old_node_before_entering_the_new_one) {
  machine.Run<Idle>();
  machine.Update();
  machine.ChangeState<Walk>();
  machine.Update();
  machine.ChangeState<Walk>();  // the current node is left and entered again
  EXPECT_EQ(owner.log, (std::vector<std::string>{"walkers::Idle enter", "walkers::Idle update",
                                                 "walkers::Idle exit", "walkers::Walk enter",
                                                 "walkers::Walk update", "walkers::Walk exit",
                                                 "walkers::Walk enter"}));
  // After a change from Walk to Walk, the previous and the current node are the same one.
  EXPECT_EQ(machine.PreviousNode(), "walkers::Walk");
}

TEST_F(Machine, a_change_inside_on_enter_moves_on_from_the_entered_node) {
  machine.Run<Walk>();
  // The inner change runs inside this call. Hop is already current when it is entered, so it gets
  // its own exit and becomes the previous node, and the outer change must not make it current
  // again afterwards.
  machine.ChangeState<Hop>();
  EXPECT_EQ(owner.log, (std::vector<std::string>{"walkers::Walk enter", "walkers::Walk exit",
                                                 "walkers::Hop enter", "walkers::Hop exit",
                                                 "walkers::Idle enter"}));
  EXPECT_EQ(machine.CurrentNode(), "walkers::Idle");
  EXPECT_EQ(machine.PreviousNode(), "walkers::Hop");
}

TEST_F(Machine, unknown_nodes_are_refused_and_update_before_run_does_nothing) {
  machine.Update();
  EXPECT_TRUE(owner.log.empty());
  EXPECT_THROW(machine.Run("walkers::Swim"), std::invalid_argument);
  machine.Run<Idle>();
  // The name is checked before any step is taken: Idle is not exited, stays current, and its
  // "enter" remains the only line in the log.
  EXPECT_THROW(machine.ChangeState("walkers::Swim"), std::invalid_argument);
  EXPECT_EQ(machine.CurrentNode(), "walkers::Idle");
  EXPECT_EQ(owner.log, std::vector<std::string>{"walkers::Idle enter"});
}

TEST_F(Machine, run_on_a_running_machine_changes_state) {
  machine.Run<Idle>();
  // Not a restart: Idle gets its exit just as with ChangeState().
  machine.Run<Walk>();
  EXPECT_EQ(owner.log, (std::vector<std::string>{"walkers::Idle enter", "walkers::Idle exit", "walkers::Walk enter"}));
}

TEST_F(Machine, blackboard_keeps_named_values_of_any_type) {
  struct Downloader {
    int files = 3;
  };
  // The string is built explicitly because a value is read back only as the exact type stored; a
  // bare literal would be kept as a character pointer.
  machine.SetBlackboardValue("PackageName", std::string("DefaultPackage"));
  machine.SetBlackboardValue("PlayMode", 2);
  machine.SetBlackboardValue("Downloader", std::make_shared<Downloader>());
  machine.SetBlackboardValue("PlayMode", 1);  // replaced
  EXPECT_EQ(machine.GetBlackboardValue<std::string>("PackageName"), "DefaultPackage");
  EXPECT_EQ(machine.GetBlackboardValue<int>("PlayMode"), 1);
  EXPECT_EQ(machine.GetBlackboardValue<std::shared_ptr<Downloader>>("Downloader")->files, 3);
  // A missing key gives null from the Find call but an exception from the Get call, and a present
  // key read as another type throws a different one. Callers can thus tell "not set" from "wrong
  // type".
  EXPECT_EQ(machine.FindBlackboardValue("PackageVersion"), nullptr);
  EXPECT_THROW(machine.GetBlackboardValue<std::string>("PackageVersion"), std::out_of_range);
  EXPECT_THROW(machine.GetBlackboardValue<std::string>("PlayMode"), std::bad_any_cast);
}

TEST_F(Machine, owner_is_read_back_only_as_its_own_type) {
  EXPECT_EQ(machine.Owner<walkers::Owner>(), &owner);
  // The machine remembers the type along with the pointer, so a wrong request gives null instead
  // of a misread object.
  EXPECT_EQ(machine.Owner<int>(), nullptr);
}

}  // namespace
