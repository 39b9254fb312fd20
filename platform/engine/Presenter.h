// engine::Presenter: draws the active widgets and GUI labels once per frame.
//
// Presenters only read; input comes back as widget presses (Button::Click), so a scripted answer
// and a person take the same path. The headless presenter draws nothing (tests and CI); the
// terminal presenter lives with the shell's screens. Main thread only.
#pragma once

namespace engine {

class Engine;

class Presenter {
 public:
  virtual ~Presenter() = default;
  // Draws the frame (the engine's present step).
  virtual void Present(Engine& engine) = 0;
  // Called once when the engine shuts down; leaves the screen as it was found.
  virtual void Close() {}
};

class HeadlessPresenter final : public Presenter {
 public:
  void Present(Engine&) override {}
};

}  // namespace engine
