/*
 * Delivers typed messages through one process-wide table. Registrations are kept in two maps that
 * must change together: one lists listeners by message class in order of registration, the other
 * maps each live id to its class. Removal uses the second to find the right list, and Send() uses
 * it to tell whether a listener in its snapshot is still registered.
 */
#include "platform/fsm/MessageHub.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace fsm {
namespace {

struct Registration {
  MessageHub::ListenerId id;
  MessageListener listener;
};

struct HubState {
  std::unordered_map<std::type_index, std::vector<Registration>> byType;
  std::unordered_map<MessageHub::ListenerId, std::type_index> typeOf;  // live registrations
  MessageHub::ListenerId nextId = 1;
};

// Never destroyed: owners that outlive static destruction may still remove their listeners.
HubState& State() {
  static HubState* state = new HubState();
  return *state;
}

}  // namespace

MessageHub::ListenerId MessageHub::AddListener(std::type_index type, MessageListener listener) {
  HubState& state = State();
  // Ids count up and are not reused after removal, so a late RemoveListener() with an old id
  // cannot hit a newer registration.
  const ListenerId id = state.nextId++;
  state.byType[type].push_back({id, std::move(listener)});
  state.typeOf.emplace(id, type);
  return id;
}

void MessageHub::RemoveListener(ListenerId id) {
  HubState& state = State();
  auto found = state.typeOf.find(id);
  if (found == state.typeOf.end()) return;
  // Looked up before the erase below, which invalidates `found` and the type it holds.
  auto list = state.byType.find(found->second);
  state.typeOf.erase(found);
  if (list == state.byType.end()) return;
  std::erase_if(list->second, [id](const Registration& r) { return r.id == id; });
  if (list->second.empty()) state.byType.erase(list);
}

void MessageHub::Send(const Message& message) {
  HubState& state = State();
  // typeid on a reference to a polymorphic class gives the object's dynamic type, so a derived
  // message finds its own listeners even when sent as a Message.
  auto list = state.byType.find(std::type_index(typeid(message)));
  if (list == state.byType.end()) return;
  // A copy: listeners may add or remove registrations (their own included) while they run.
  const std::vector<Registration> snapshot = list->second;
  for (const Registration& r : snapshot) {
    if (!state.typeOf.contains(r.id)) continue;  // removed during this delivery
    r.listener(message);
  }
}

std::size_t MessageHub::ListenerCount(std::type_index type) {
  HubState& state = State();
  auto list = state.byType.find(type);
  return list == state.byType.end() ? 0 : list->second.size();
}

void ListenerGroup::RemoveAllListener() {
  // The exchange empties _ids before any removal, so a repeated call, or the destructor after an
  // explicit one, has nothing left to remove.
  for (MessageHub::ListenerId id : std::exchange(_ids, {})) MessageHub::RemoveListener(id);
}

}  // namespace fsm
