// engine::Engine: the frame loop and the owner of scenes, objects, routines and services.
//
// One Engine exists at a time (Engine::Instance()); everything it owns lives on the thread that
// runs Frame(), the main thread. A frame, in this order:
//   1. drain the main-thread queue (results of workers)
//   2. run the frame steps (the asset system's operation scheduler)
//   3. OnStart of components that are new and active
//   4. OnUpdate of active components
//   5. resume the routines that are due
//   6. the immediate-mode GUI pass (OnGui)
//   7. present (draw)
//   8. destroy what was marked for destruction
// Between two frames a paced host may run what arrived meanwhile (RunArrived): the workers' work
// in the queue, the between-frames steps (the asset system's transfers) and the routines whose
// awaited operation it completed, nothing else; the next frame then runs in full at its time.
// Time comes from the Clock given in the options: the steady clock in programs, a ManualClock in
// tests, which step frames without sleeping.
#pragma once

#include <any>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/AppInfo.h"
#include "platform/engine/BuiltinResources.h"
#include "platform/engine/Clock.h"
#include "platform/engine/Entity.h"
#include "platform/engine/Gui.h"
#include "platform/engine/MainThreadQueue.h"
#include "platform/engine/Prefs.h"
#include "platform/engine/Presenter.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Scene.h"
#include "platform/engine/TypeRegistry.h"

namespace engine {

struct EngineOptions {
  std::shared_ptr<Clock> clock;          // null: the steady clock
  std::unique_ptr<Presenter> presenter;  // null: headless
  // Preferences ("prefs.json"), the content cache and logs live here; empty: a fresh temporary
  // folder that the engine removes when it ends (for tests and throw-away runs).
  std::filesystem::path dataDirectory;
  std::filesystem::path resourcesDirectory;  // the built-in resources ("Resources/")
  App app;                                   // application facts (version, platform)
  std::optional<Device> device;              // null: this desktop's facts
  // What the program that hosts the engine hands the code it runs (the launcher: the shell's
  // HostOptions), fixed for the engine's life and read with Host<T>(); empty: nothing handed.
  std::any host;
};

class Engine {
 public:
  explicit Engine(EngineOptions options = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The engine that exists now; throws std::logic_error when there is none.
  static Engine& Instance();
  // The engine that exists now, or nullptr.
  static Engine* Current();

  // [SECTION] Frame loop
  // Runs one frame (see the order above).
  void Frame();
  // Between two frames: runs what the workers posted to the main-thread queue (what the main
  // thread posted for itself waits for the next frame), then the between-frames steps, then
  // resumes the routines whose awaited operation is done now (RoutineRunner::StepCompleted), so a
  // result goes on to the step it unblocks without waiting for the next frame. Components, frame steps, the GUI and the
  // presenter wait for the next frame; the frame count and the time stay. Returns how many
  // routines went on.
  std::size_t RunArrived();
  // Adds a step that runs every frame after the main-thread queue (step 2), in the order added.
  void AddFrameStep(std::function<void()> step);
  // Adds a step that RunArrived runs after the workers' work, in the order added: work that
  // keeps what arrived flowing (the next transfers of a download) without waiting for a frame.
  void AddBetweenFramesStep(std::function<void()> step);

  // [SECTION] Time
  const FrameTime& Time() const { return _time; }
  void SetTimeScale(double scale) { _time.timeScale = scale; }
  const Clock& GetClock() const { return *_clock; }

  // [SECTION] Services
  App& Application() { return _app; }
  engine::Device& GetDevice() { return _device; }
  Prefs& Preferences() { return *_prefs; }
  BuiltinResources& Resources() { return _resources; }
  // The data directory (preferences, cache, logs).
  const std::filesystem::path& DataDirectory() const { return _dataDirectory; }
  MainThreadQueue& MainQueue() { return _queue; }
  RoutineRunner& Routines() { return _routines; }
  TypeRegistry& Types() { return _types; }
  engine::Gui& Gui() { return _gui; }
  const engine::Gui& Gui() const { return _gui; }
  Presenter& GetPresenter() { return *_presenter; }
  void SetPresenter(std::unique_ptr<Presenter> presenter);
  // The host's options given at set-up (EngineOptions::host) when they are a T, else nullptr.
  template <class T>
  const T* Host() const {
    return std::any_cast<T>(&_host);
  }

  // [SECTION] Scenes
  // An empty scene; it becomes the active scene when there is none.
  Scene& CreateScene(std::string name);
  // The scene that new entities go into (the last scene loaded in single mode), or nullptr.
  Scene* ActiveScene() const;
  const std::vector<std::unique_ptr<Scene>>& Scenes() const { return _scenes; }
  // Loads a scene by name from the scene sources; nullptr (and a log line) when none has it.
  Scene* LoadScene(std::string_view name, SceneMode mode);
  // Builds a scene from scene-file text. In single mode every entity of the scenes loaded so far
  // (but those marked to survive) is destroyed at the end of this frame. `source` names the file
  // in log lines.
  Scene* LoadSceneFromText(std::string_view name, std::string_view text, SceneMode mode,
                           std::string_view source);
  void AddSceneSource(SceneSource& source);
  void RemoveSceneSource(SceneSource& source);
  // Called after every scene load with its name and mode.
  void AddSceneLoadedObserver(std::function<void(const std::string&, SceneMode)> observer);

  // [SECTION] Objects
  // A new root entity of the active scene (a scene is made when there is none).
  Entity& CreateEntity(std::string name);
  // The first active entity with this name, or at this "/"-separated path, in any loaded scene.
  Entity* Find(std::string_view nameOrPath) const;
  // Marks for destruction at the end of the frame.
  void Destroy(Entity& entity);
  void Destroy(Component& component);
  // Destroys now: OnDestroy runs and the object is gone (its memory is released once the step
  // that called this returns, so a component may destroy itself inside its own step).
  void DestroyImmediate(Entity& entity);
  void DestroyImmediate(Component& component);
  // A deep copy of `original` (its components by their registered fields, its children), with the
  // same name, under `parent` or as a root of the active scene. OnCreate runs for every copied
  // component once all of them exist.
  Entity& Instantiate(const Entity& original, Entity* parent = nullptr);
  // Builds a detached template entity from an entity object of the scene-file form.
  std::unique_ptr<Entity> BuildTemplate(std::string_view text, std::string_view source);
  // Keeps the entity's root alive across single-mode scene loads.
  void MarkSurviveSceneChange(Entity& entity);

  // Delivers `text` to the methods named `method` of the components of the active entity named
  // `objectName`, on the main thread at the start of a later frame. Callable from any thread.
  void SendMessage(std::string objectName, std::string method, std::string text);

 private:
  friend class Entity;
  friend class Component;
  friend class SceneBuilder;

  void BeginFrameTime();
  void RegisterComponent(Component& component);
  void CreateComponents(const std::vector<Component*>& created);
  void RunStarts();
  void RunUpdates();
  void RunGui();
  void FlushDestroyed();
  void FlushGraveyard();
  void DestroyNow(Entity& entity);
  void DestroyNow(Component& component);
  void EndEntity(Entity& entity);
  void DeliverMessage(const std::string& objectName, const std::string& method, const std::string& text);
  Scene& SurviveScene();

  // Counts the engine's steps in progress; memory of immediately destroyed objects is released
  // when it returns to 0.
  struct StepScope {
    explicit StepScope(Engine& engine) : _engine(engine) { ++_engine._stepDepth; }
    ~StepScope();
    Engine& _engine;
  };

  std::shared_ptr<Clock> _clock;
  std::unique_ptr<Presenter> _presenter;
  std::filesystem::path _dataDirectory;
  bool _ownsDataDirectory = false;
  App _app;
  engine::Device _device;
  std::any _host;
  std::unique_ptr<Prefs> _prefs;
  BuiltinResources _resources;
  FrameTime _time;
  double _startNow = 0;
  double _lastNow = 0;
  MainThreadQueue _queue;
  RoutineRunner _routines{_time};
  TypeRegistry _types;
  engine::Gui _gui;
  std::vector<std::function<void()>> _frameSteps;
  std::vector<std::function<void()>> _betweenFramesSteps;

  std::vector<std::unique_ptr<Scene>> _scenes;
  Scene* _activeScene = nullptr;
  std::vector<SceneSource*> _sceneSources;
  std::vector<std::function<void(const std::string&, SceneMode)>> _sceneObservers;

  std::vector<Component*> _components;        // every registered component; null = removed
  std::vector<Ref<Entity>> _destroyEntities;  // marked by Destroy()
  std::vector<Ref<Component>> _destroyComponents;
  std::vector<std::unique_ptr<Entity>> _entityGraveyard;
  std::vector<std::unique_ptr<Component>> _componentGraveyard;
  int _stepDepth = 0;
  bool _shuttingDown = false;
};

// A marker for scene files: its entity's root survives single-mode scene loads (services of a
// first scene that stay for the game code).
class SurviveSceneChange : public Component {
 public:
  void OnCreate() override;
};

// Shorthands for the current engine's operations.
inline void Destroy(Entity& entity) { Engine::Instance().Destroy(entity); }
inline void Destroy(Component& component) { Engine::Instance().Destroy(component); }
inline void DestroyImmediate(Entity& entity) { Engine::Instance().DestroyImmediate(entity); }
inline void DestroyImmediate(Component& component) { Engine::Instance().DestroyImmediate(component); }
inline Entity& Instantiate(const Entity& original, Entity* parent = nullptr) {
  return Engine::Instance().Instantiate(original, parent);
}
inline void MarkSurviveSceneChange(Entity& entity) { Engine::Instance().MarkSurviveSceneChange(entity); }

}  // namespace engine
