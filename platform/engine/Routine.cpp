/*
 * Runs coroutines in turns on one thread. Start() gives each a context and runs it to its first
 * wait; the awaiters record there which coroutine is suspended, why and since which frame. Step()
 * and StepCompleted() share one loop and differ only in which waits they count as over. Ending or
 * stopping only marks an entry; Sweep() frees it later, when no routine is on the call stack.
 */
#include "platform/engine/Routine.h"

#include <algorithm>
#include <string>

#include "platform/engine/Log.h"

namespace engine {

RoutineRunner::~RoutineRunner() = default;

RoutineHandle RoutineRunner::Start(Routine routine, core::LivenessToken host, const void* hostId) {
  if (routine.Done()) return {};
  auto entry = std::make_unique<Entry>();
  entry->routine = std::move(routine);
  entry->context.runner = this;
  entry->context.leaf = entry->routine._handle;
  // The entry lives on the heap, so this pointer stays valid when _entries grows. It must be set
  // before the first resume, as every wait goes through it.
  entry->routine._handle.promise().context = &entry->context;
  entry->host = std::move(host);
  entry->hostId = hostId;
  entry->id = _nextId++;
  Entry& started = *entry;
  // Listed before it runs, so that a StopAll() made during its first stretch reaches it too.
  _entries.push_back(std::move(entry));
  Resume(started);
  return started.ended ? RoutineHandle{} : RoutineHandle{started.id};
}

bool RoutineRunner::IsDue(const Entry& entry) const {
  // A wait begun in frame 10 is due in frame 11 at the earliest, even WaitSeconds{0}.
  if (_time.frameCount <= entry.context.suspendFrame) return false;
  const RoutineWait& wait = entry.context.wait;
  switch (wait.kind) {
    case RoutineWait::Kind::NextFrame: return true;
    case RoutineWait::Kind::ScaledTime: return _time.time >= wait.until;
    case RoutineWait::Kind::RealTime: return _time.realtimeSinceStartup >= wait.until;
    case RoutineWait::Kind::Condition:
    case RoutineWait::Kind::Operation: return !wait.condition || wait.condition();
  }
  return true;
}

void RoutineRunner::Resume(Entry& entry) {
  ++_running;
  entry.context.leaf.resume();
  --_running;
  // Tests the root, not the leaf: an awaited routine that ends hands control to its parent within
  // the same resume.
  if (entry.routine.Done()) Finish(entry);
}

void RoutineRunner::Finish(Entry& entry) {
  entry.ended = true;
  if (auto error = entry.routine.Error()) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      Log::Error(std::string("routine ended by an exception: ") + e.what());
    } catch (...) {
      Log::Error("routine ended by an unknown exception");
    }
  }
}

template <class Due>
std::size_t RoutineRunner::ResumeWhere(Due due) {
  // Index loop: routines started while this runs are appended; in a frame's step they are not
  // due before the next frame, because their first wait began in this one.
  std::size_t resumed = 0;
  for (std::size_t i = 0; i < _entries.size(); ++i) {
    Entry& entry = *_entries[i];
    if (entry.ended) continue;
    // Checked before the condition, which may use the host.
    if (entry.host.expired()) {
      entry.ended = true;
      continue;
    }
    bool isDue = false;
    try {
      isDue = due(entry);
    } catch (const std::exception& e) {
      Log::Error(std::string("routine wait condition failed: ") + e.what());
      entry.ended = true;
      continue;
    }
    if (!isDue) continue;
    Resume(entry);
    ++resumed;
  }
  Sweep();
  return resumed;
}

void RoutineRunner::Step() {
  ResumeWhere([this](const Entry& entry) { return IsDue(entry); });
}

std::size_t RoutineRunner::StepCompleted() {
  return ResumeWhere([](const Entry& entry) {
    const RoutineWait& wait = entry.context.wait;
    return wait.kind == RoutineWait::Kind::Operation && wait.condition && wait.condition();
  });
}

void RoutineRunner::Sweep() {
  // Freeing now could destroy the frame of a routine that is still executing.
  if (_running != 0) return;
  // Take the ended entries out first: destroying a coroutine frame runs destructors of its
  // locals, which may start or stop other routines.
  std::vector<std::unique_ptr<Entry>> finished;
  for (auto& entry : _entries) {
    if (entry->ended || entry->host.expired()) finished.push_back(std::move(entry));
  }
  // The emptied slots must go before the frames are destroyed, because a destructor that calls
  // Stop() walks _entries and dereferences each one.
  std::erase(_entries, nullptr);
  finished.clear();
}

// Only marks the entry, so a routine may stop itself: it runs on to its next wait and is not
// resumed after that.
void RoutineRunner::Stop(RoutineHandle handle) {
  for (auto& entry : _entries)
    if (entry->id == handle.id) entry->ended = true;
}

void RoutineRunner::StopAll(const void* hostId) {
  for (auto& entry : _entries)
    if (entry->hostId == hostId) entry->ended = true;
}

std::size_t RoutineRunner::Count() const {
  return static_cast<std::size_t>(std::count_if(_entries.begin(), _entries.end(),
                                                [](const auto& e) { return !e->ended; }));
}

}  // namespace engine
