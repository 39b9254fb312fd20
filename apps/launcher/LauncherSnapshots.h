// SnapshotRecorder: the launcher's --snapshot pictures, for tests and bug reports.
//
// It saves what the player sees when a tip is shown, when a scene is entered and at exit, as
// DIR/<frame>-<what>.png from a window, or .txt (the text grid) from the terminal and from a
// headless run, which draws the grid for the picture alone. <frame> is the frame number with six
// digits, so the files sort in order; <what> is "tip-<LoadTipState name>", "scene-<name>" (slashes
// as dashes) or "exit". A tip is saved after the frame that drew it. A scene is saved once its
// picture has settled (unchanged for a few frames: its sprites and texts arrive in the frames after
// it loads), or after two seconds of frames at most; a run that ends on entering a scene waits for
// that picture (Settled()). Main thread only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace engine {
class Engine;
class Presenter;
}  // namespace engine

namespace launcher {

class SnapshotRecorder {
 public:
  // Saves into `directory` (made when missing) the pictures that `presenter` draws.
  SnapshotRecorder(std::filesystem::path directory, engine::Presenter& presenter);

  // A tip of kind `state` was shown.
  void TipShown(const std::string& state);
  // The scene `name` was loaded.
  void SceneEntered(const std::string& name);
  // Called after every frame: saves what is due.
  void AfterFrame(const engine::Engine& engine);
  // Saves the exit picture.
  void AtExit(const engine::Engine& engine);
  // Whether no scene picture is still waiting for its scene to settle.
  bool Settled() const { return !_scene; }
  // The files written so far.
  const std::vector<std::filesystem::path>& Written() const { return _written; }

 private:
  void Save(const engine::Engine& engine, const std::string& what);

  std::filesystem::path _directory;
  engine::Presenter& _presenter;
  std::vector<std::string> _tips;  // tips shown since the last frame
  std::optional<std::string> _scene;
  std::string _lastPicture;
  int _stableFrames = 0;
  int _waitedFrames = 0;
  std::vector<std::filesystem::path> _written;
};

}  // namespace launcher
