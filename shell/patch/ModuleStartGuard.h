// ModuleStartGuard: keeps a game-logic module that kills the process from killing every start.
//
// Before "HotUpdate.dll" is loaded the guard records in the preferences, durably, which module
// the start is about to run: the content version and the SHA-256 of the module's image. The
// record goes once the main scene has run for SettleSeconds of real time, or when the program
// ends in order before that (a quit is not a crash). A start that finds the record of an earlier
// one therefore knows that start died between loading the module and settling in the main scene,
// and counts it: the count grows while the dead starts ran the same module, and starts again at
// one for another module.
//
//   count 2 (WholeCheckAfter)  the content update checks every file of the package before the
//                              module runs again (a damaged file that passed unnoticed is
//                              fetched again);
//   count 3 (RefuseAfter)      the module is not loaded: the start shows the InitFail tip and
//                              logs why, on every start,
// until the configuration offers another content version (which clears the count), or a start
// of that module settles in its main scene.
//
// Main thread only; the state lives in the preferences of the current engine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/Lifetime.h"
#include "platform/engine/Singleton.h"

class ModuleStartGuard : public engine::Singleton<ModuleStartGuard>, public core::Lifetime {
 public:
  static constexpr double SettleSeconds = 5;   // real seconds in the main scene that clear the record
  static constexpr std::int32_t WholeCheckAfter = 2;  // dead starts that make the next check every file
  static constexpr std::int32_t RefuseAfter = 3;      // dead starts after which the module is refused

  // The preference keys.
  static constexpr std::string_view PendingKey = "ModuleStart.Pending";    // "<version> <sha256>"
  static constexpr std::string_view FailedKey = "ModuleStart.Failed";      // the module counted
  static constexpr std::string_view CountKey = "ModuleStart.FailedCount";  // its dead starts in a row

  // At the start of a launch: counts the record an earlier start left.
  void NoteEarlierStart();
  // The configuration offers `contentVersion`: another version than the counted module's clears
  // the count.
  void OfferedContentVersion(const std::string& contentVersion);
  // Whether this start's content update should check every file before the module runs.
  bool WantsWholeCheck() const;
  // Before the module is loaded: false (logged) when this module has died RefuseAfter starts in a
  // row; else records it, durably, and returns true.
  bool MayStart(const std::string& contentVersion, const std::string& moduleSha256);
  // The main scene was entered: the record goes after SettleSeconds of real time there.
  void MainSceneEntered();
  // The program ends in order: a start that ends so did not die in the module.
  void EndedInOrder();

  // The count of dead starts in a row (for tests and the log).
  std::int32_t DeadStarts() const;

 private:
  friend class engine::Singleton<ModuleStartGuard>;
  ModuleStartGuard() = default;
  void Settle();
};
