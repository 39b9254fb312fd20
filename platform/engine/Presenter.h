// engine::Presenter: draws the active widgets and GUI labels once per frame.
//
// Presenters only read; input comes back as widget presses (Button::Click), so a scripted answer
// and a person take the same path. The headless presenter draws nothing (tests and CI); the
// terminal and window presenters live with the shell's screens. Main thread only.
#pragma once

#include <filesystem>

namespace engine {

class Engine;

class Presenter {
 public:
  virtual ~Presenter() = default;
  // Draws the frame (the engine's present step).
  virtual void Present(Engine& engine) = 0;
  // Called once when the engine shuts down; leaves the screen as it was found.
  virtual void Close() {}
  // Saves a picture of the frame last drawn to `stem` with the presenter's extension (".png" for
  // a window, ".txt" for a text screen); returns the file written, or an empty path when this
  // presenter keeps no picture (headless) or the file cannot be written.
  virtual std::filesystem::path WriteSnapshot(const std::filesystem::path& /*stem*/) { return {}; }
};

class HeadlessPresenter final : public Presenter {
 public:
  void Present(Engine&) override {}
};

}  // namespace engine
