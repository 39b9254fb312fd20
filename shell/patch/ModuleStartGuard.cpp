/*
 * Counts the starts that ended while the game module was still unproven, in preference entries
 * that outlive the process. MayStart saves a pending record before the module runs, and Settle or
 * EndedInOrder removes it; one that NoteEarlierStart still finds marks a start that reached
 * neither, and becomes the failed record with its count. NoteEarlierStart must therefore run
 * before MayStart, which overwrites the pending record.
 */
#include "shell/patch/ModuleStartGuard.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Prefs.h"

namespace {

engine::Prefs& Preferences() { return engine::Engine::Instance().Preferences(); }

// Makes the changes durable; a store that cannot be written is logged (the guard then forgets,
// which costs a crash-looping player one more start, never a working one).
void Save() {
  try {
    Preferences().Save();
  } catch (const engine::PrefsError& error) {
    engine::Log::Error(std::string("module guard: the preferences cannot be saved: ") + error.what());
  }
}

// The first space separates the parts again, so a version must not contain one: "1.4" and "9fa3"
// give "1.4 9fa3", from which VersionOf takes "1.4".
std::string Record(const std::string& version, const std::string& sha256) { return version + " " + sha256; }

// The version part of a record ("" for none).
std::string VersionOf(const std::string& record) { return record.substr(0, record.find(' ')); }

// A record for the log: the version and the first hex digits of the hash.
std::string Describe(const std::string& record) {
  const auto space = record.find(' ');
  if (space == std::string::npos) return record;
  return "content " + record.substr(0, space) + ", module " + record.substr(space + 1, 12);
}

}  // namespace

void ModuleStartGuard::NoteEarlierStart() {
  engine::Prefs& prefs = Preferences();
  const std::string pending = prefs.GetString(PendingKey);
  if (pending.empty()) return;
  // Only an unbroken row for one record adds up: with A failed twice, a pending A gives 3, while a
  // pending B starts again at 1 and replaces A.
  const std::int32_t count = prefs.GetString(FailedKey) == pending ? prefs.GetInt(CountKey) + 1 : 1;
  prefs.SetString(FailedKey, pending);
  prefs.SetInt(CountKey, count);
  // Removed so that the same ended start is not counted again next time.
  prefs.DeleteKey(PendingKey);
  Save();
  engine::Log::Warning("module guard: an earlier start of HotUpdate.dll (" + Describe(pending) +
                       ") ended before its main scene had run " + std::to_string(static_cast<int>(SettleSeconds)) +
                       " s; " + std::to_string(count) + " such start(s) in a row");
}

void ModuleStartGuard::OfferedContentVersion(const std::string& contentVersion) {
  engine::Prefs& prefs = Preferences();
  const std::string failed = prefs.GetString(FailedKey);
  if (failed.empty() || VersionOf(failed) == contentVersion) return;
  prefs.DeleteKey(FailedKey);
  prefs.DeleteKey(CountKey);
  Save();
  engine::Log::Info("module guard: the configuration offers content " + contentVersion +
                    "; the count of the module of content " + VersionOf(failed) + " is cleared");
}

// True at exactly that count, not above it, so a further dead start no longer asks for the check.
bool ModuleStartGuard::WantsWholeCheck() const { return DeadStarts() == WholeCheckAfter; }

std::int32_t ModuleStartGuard::DeadStarts() const {
  const engine::Prefs& prefs = Preferences();
  return prefs.GetString(FailedKey).empty() ? 0 : prefs.GetInt(CountKey);
}

bool ModuleStartGuard::MayStart(const std::string& contentVersion, const std::string& moduleSha256) {
  engine::Prefs& prefs = Preferences();
  const std::string record = Record(contentVersion, moduleSha256);
  // Both version and hash must match. Returning before the pending record is written keeps a
  // refused start from raising the count.
  if (prefs.GetString(FailedKey) == record && prefs.GetInt(CountKey) >= RefuseAfter) {
    engine::Log::Error("module guard: HotUpdate.dll (" + Describe(record) + ") ended " +
                       std::to_string(prefs.GetInt(CountKey)) +
                       " starts in a row before its main scene ran; it is not loaded until the configuration "
                       "offers another content version");
    return false;
  }
  // Saved before the caller runs the module, because a crash leaves no later chance to write it.
  prefs.SetString(PendingKey, record);
  Save();
  return true;
}

void ModuleStartGuard::MainSceneEntered() {
  if (Preferences().GetString(PendingKey).empty()) return;
  // The guard is passed as a parameter, not captured: the coroutine keeps its parameters, while
  // captures would vanish with this local lambda.
  auto settle = [](ModuleStartGuard* guard) -> engine::Routine {
    co_await engine::WaitRealSeconds{SettleSeconds};
    guard->Settle();
  };
  engine::Engine::Instance().Routines().Start(settle(this), Token(), this);
}

void ModuleStartGuard::Settle() {
  engine::Prefs& prefs = Preferences();
  const std::string pending = prefs.GetString(PendingKey);
  // EndedInOrder may have removed the record during the wait.
  if (pending.empty()) return;
  prefs.DeleteKey(PendingKey);
  // Another module's failed record stays, since this run proves nothing about it.
  if (prefs.GetString(FailedKey) == pending) {
    prefs.DeleteKey(FailedKey);
    prefs.DeleteKey(CountKey);
  }
  Save();
  engine::Log::Info("module guard: HotUpdate.dll (" + Describe(pending) + ") runs; its start record is cleared");
}

// Drops only the pending record: an orderly end before settling neither adds to the failed count
// nor clears it.
void ModuleStartGuard::EndedInOrder() {
  engine::Engine* engine = engine::Engine::Current();
  if (!engine || engine->Preferences().GetString(PendingKey).empty()) return;
  engine->Preferences().DeleteKey(PendingKey);
  Save();
}
