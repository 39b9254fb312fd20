// fsm::StateMachine: a machine of node classes with one current node and a blackboard.
//
// Each node is an object of its own class (derived from fsm::StateNode), added once; the machine
// knows a node by its class's full type name (fsm::TypeName), which is also what CurrentNode()
// returns, so a caller asks "is it in FsmUpdaterDone?" by comparing with TypeName<FsmUpdaterDone>().
//   AddNode      creates the node and calls its OnCreate(machine)
//   Run          makes a node current and calls its OnEnter (the machine's start)
//   ChangeState  the old node's OnExit, then the new node's OnEnter
//   Update       the current node's OnUpdate
// A change may happen inside a node's own step (an OnEnter that changes on at once): the node is
// current before its OnEnter runs, so a nested change simply moves on from it. The blackboard
// holds named values of any type (std::any) that the nodes share.
//
// Main thread only; no locking. Not a scheduler: something else (an operation's per-frame step)
// calls Update. Asking for a node that was never added is the caller's error (an exception).
#pragma once

#include <any>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fsm/TypeName.h"

namespace fsm {

class StateMachine;

// One node of a machine. The machine owns its nodes.
class StateNode {
 public:
  virtual ~StateNode() = default;
  // Called once when the node is added, with the machine it belongs to.
  virtual void OnCreate(StateMachine& machine) = 0;
  // Called when the node becomes current.
  virtual void OnEnter() = 0;
  // Called by StateMachine::Update while the node is current.
  virtual void OnUpdate() = 0;
  // Called when the machine changes away from this node.
  virtual void OnExit() = 0;
};

class StateMachine {
 public:
  // A machine owned by `owner` (any pointer; nodes may read it back with Owner<T>()).
  template <class T>
  explicit StateMachine(T* owner) : _owner(owner) {}
  StateMachine() = default;
  StateMachine(const StateMachine&) = delete;
  StateMachine& operator=(const StateMachine&) = delete;

  // The owner given to the constructor, when it is a T*; nullptr otherwise.
  template <class T>
  T* Owner() const {
    if (const auto* owner = std::any_cast<T*>(&_owner)) return *owner;
    return nullptr;
  }

  // [SECTION] Nodes
  // Creates a node of class N, adds it under N's full type name and calls its OnCreate.
  // Adding a second node of the same class throws std::invalid_argument.
  template <class N, class... Args>
  N& AddNode(Args&&... args) {
    auto node = std::make_unique<N>(std::forward<Args>(args)...);
    N& added = *node;
    AddNode(std::move(node));
    return added;
  }
  // Adds a node made elsewhere (named by its dynamic type) and calls its OnCreate.
  StateNode& AddNode(std::unique_ptr<StateNode> node);
  // The node of that full type name, or nullptr.
  StateNode* FindNode(std::string_view nodeName) const;

  // Starts the machine at a node: it becomes current and its OnEnter runs. On a machine that
  // already runs this is ChangeState. Throws std::invalid_argument for a node never added.
  void Run(std::string_view nodeName);
  template <class N>
  void Run() {
    Run(TypeName<N>());
  }
  // The current node's OnExit, then the named node becomes current and its OnEnter runs (also
  // when it is the current node: it is left and entered again). Throws std::invalid_argument
  // for a node never added.
  void ChangeState(std::string_view nodeName);
  template <class N>
  void ChangeState() {
    ChangeState(TypeName<N>());
  }
  // The current node's OnUpdate (nothing before Run).
  void Update();

  // The current node's full type name; empty before Run.
  const std::string& CurrentNode() const { return _currentName; }
  // The node that was current before the last change; empty when there was none.
  const std::string& PreviousNode() const { return _previousName; }

  // [SECTION] Blackboard
  // Sets (or replaces) a named value.
  void SetBlackboardValue(std::string key, std::any value);
  // The named value, or nullptr when there is none.
  const std::any* FindBlackboardValue(std::string_view key) const;
  // The named value as a T. Throws std::out_of_range when there is none and std::bad_any_cast
  // when it holds another type.
  template <class T>
  const T& GetBlackboardValue(std::string_view key) const {
    const std::any* value = FindBlackboardValue(key);
    if (!value) throw std::out_of_range("blackboard has no value named \"" + std::string(key) + "\"");
    return std::any_cast<const T&>(*value);
  }

 private:
  StateNode& NodeOrThrow(std::string_view nodeName) const;

  std::any _owner;
  std::vector<std::pair<std::string, std::unique_ptr<StateNode>>> _nodes;  // in the order added
  StateNode* _current = nullptr;
  std::string _currentName;
  std::string _previousName;
  std::map<std::string, std::any, std::less<>> _blackboard;
};

}  // namespace fsm
