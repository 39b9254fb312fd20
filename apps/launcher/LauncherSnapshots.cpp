#include "apps/launcher/LauncherSnapshots.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "shell/ui/TerminalPresenter.h"

namespace launcher {
namespace {

constexpr int kSettledFrames = 6;   // frames a scene's picture stays the same before it is saved
constexpr int kLongestWait = 120;   // frames after which it is saved all the same
constexpr int kGridWidth = 80;      // the text picture of a headless run
constexpr int kGridHeight = 24;

}  // namespace

SnapshotRecorder::SnapshotRecorder(std::filesystem::path directory, engine::Presenter& presenter)
    : _directory(std::move(directory)), _presenter(presenter) {
  std::error_code error;
  std::filesystem::create_directories(_directory, error);
}

void SnapshotRecorder::TipShown(const std::string& state) { _tips.push_back("tip-" + state); }

void SnapshotRecorder::SceneEntered(const std::string& name) {
  std::string what = "scene-" + name;
  std::replace(what.begin(), what.end(), '/', '-');
  _scene = what;
  _lastPicture.clear();
  _stableFrames = 0;
  _waitedFrames = 0;
}

void SnapshotRecorder::AfterFrame(const engine::Engine& engine) {
  for (const std::string& tip : _tips) Save(engine, tip);
  _tips.clear();
  if (!_scene) return;
  // The text grid stands for the picture: a sprite or a text that arrives changes it.
  const std::string picture = TerminalPresenter::Render(engine, kGridWidth, kGridHeight).ToString();
  _stableFrames = picture == _lastPicture ? _stableFrames + 1 : 0;
  _lastPicture = picture;
  if (_stableFrames >= kSettledFrames || ++_waitedFrames >= kLongestWait) {
    Save(engine, *_scene);
    _scene.reset();
  }
}

void SnapshotRecorder::AtExit(const engine::Engine& engine) {
  if (_scene) Save(engine, *_scene);  // the run ended before the scene settled
  _scene.reset();
  Save(engine, "exit");
}

void SnapshotRecorder::Save(const engine::Engine& engine, const std::string& what) {
  char frame[32];
  std::snprintf(frame, sizeof frame, "%06lld", engine.Time().frameCount);
  const std::filesystem::path stem = _directory / (std::string(frame) + "-" + what);
  std::filesystem::path file = _presenter.WriteSnapshot(stem);
  if (file.empty()) {
    // A presenter without pictures of its own (headless): the text grid of the same screens.
    file = stem;
    file += ".txt";
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << TerminalPresenter::Render(engine, kGridWidth, kGridHeight).ToString();
    if (!out) file.clear();
  }
  if (file.empty()) {
    engine::Log::Warning("--snapshot: cannot write " + stem.string());
    return;
  }
  _written.push_back(file);
}

}  // namespace launcher
