/*
 * Runs named nodes one at a time, passing control between them through their enter, update and
 * exit calls. Nodes are added first, since Run() and ChangeState() look them up by name and throw
 * when there is none. The current node is a plain pointer into the machine's own list, with its
 * name kept beside it.
 */
#include "platform/fsm/StateMachine.h"

#include <utility>

namespace fsm {

StateNode& StateMachine::AddNode(std::unique_ptr<StateNode> node) {
  if (!node) throw std::invalid_argument("StateMachine::AddNode: no node given");
  std::string name = TypeNameOf(*node);
  if (FindNode(name)) throw std::invalid_argument("StateMachine::AddNode: a node " + name + " was already added");
  StateNode& added = *node;
  _nodes.emplace_back(std::move(name), std::move(node));
  // The node is stored before this call, so OnCreate can already find it by name. If OnCreate adds
  // more nodes, the list may grow, but `added` stays valid because the node itself does not move.
  added.OnCreate(*this);
  return added;
}

StateNode* StateMachine::FindNode(std::string_view nodeName) const {
  for (const auto& [name, node] : _nodes)
    if (name == nodeName) return node.get();
  return nullptr;
}

StateNode& StateMachine::NodeOrThrow(std::string_view nodeName) const {
  StateNode* node = FindNode(nodeName);
  if (!node) throw std::invalid_argument("StateMachine: no node " + std::string(nodeName) + " was added");
  return *node;
}

void StateMachine::Run(std::string_view nodeName) {
  if (_current) {
    ChangeState(nodeName);
    return;
  }
  StateNode& node = NodeOrThrow(nodeName);
  _current = &node;
  _currentName = std::string(nodeName);
  node.OnEnter();
}

void StateMachine::ChangeState(std::string_view nodeName) {
  // Looked up before OnExit, so an unknown name throws while the old node is still current and has
  // not been left.
  StateNode& next = NodeOrThrow(nodeName);
  std::string nextName(nodeName);  // nodeName may view _currentName
  if (_current) _current->OnExit();
  _previousName = std::exchange(_currentName, std::move(nextName));
  _current = &next;
  next.OnEnter();
}

void StateMachine::Update() {
  if (_current) _current->OnUpdate();
}

void StateMachine::SetBlackboardValue(std::string key, std::any value) {
  _blackboard.insert_or_assign(std::move(key), std::move(value));
}

const std::any* StateMachine::FindBlackboardValue(std::string_view key) const {
  auto it = _blackboard.find(key);
  return it == _blackboard.end() ? nullptr : &it->second;
}

}  // namespace fsm
