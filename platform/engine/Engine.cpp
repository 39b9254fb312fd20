/*
 * Drives the running game: it holds the scenes with their entity trees, steps the components frame
 * by frame and ends them in a fixed order. Frame() takes the time, runs posted work and frame
 * steps, then OnStart, OnUpdate, routines and OnGui, presents, and last carries out queued
 * destructions. The step passes walk one list, _components, by index; an ended component leaves a
 * null slot that is removed once no step runs. Ending an object and freeing it are separate:
 * memory goes when the outermost StepScope closes, so callers further up the stack keep valid
 * pointers. Scene loads and Instantiate share a sequence: build the tree, attach it, register its
 * components, then call OnCreate.
 */
#include "platform/engine/Engine.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <exception>
#include <stdexcept>
#include <stdlib.h>

#include "platform/engine/Log.h"
#include "platform/engine/Messages.h"
#include "platform/engine/SceneBuilder.h"
#include "platform/engine/Widgets.h"

namespace engine {
namespace {

// Set by the constructor and cleared at the very end of the destructor, so Instance() still works
// inside the OnDestroy steps of a shutdown.
std::atomic<Engine*> currentEngine{nullptr};

// Runs one step of one component, logging (not propagating) what it throws: an error of the
// running game must not stop the frame loop.
template <class F>
void Guarded(const TypeRegistry& types, Component& component, const char* step, F&& call) {
  // The handlers below read the component after its step has failed, perhaps after that step
  // destroyed it. This needs the callers to hold a StepScope, which keeps the memory until the
  // step is over.
  try {
    call();
  } catch (const std::exception& error) {
    Log::Error(types.NameOf(component) + " on '" + component.name() + "': " + step + " failed: " + error.what());
  } catch (...) {
    Log::Error(types.NameOf(component) + " on '" + component.name() + "': " + step + " failed");
  }
}

// Lists an entity's own components before those of its children. Loaded and instantiated trees are
// registered in this order, so it is also the order of their OnCreate, OnStart and OnUpdate calls.
void CollectComponents(Entity& entity, std::vector<Component*>& out) {
  for (const auto& c : entity.components()) out.push_back(c.get());
  for (const auto& child : entity.children()) CollectComponents(*child, out);
}

}  // namespace

// Scopes nest: when an OnUpdate calls DestroyImmediate, the depth goes from 1 to 2 and back to 1,
// and nothing is freed until the update pass itself ends and the depth reaches 0.
Engine::StepScope::~StepScope() {
  if (--_engine._stepDepth == 0) _engine.FlushGraveyard();
}

namespace {

std::filesystem::path MakeTemporaryDataDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "engine-data-XXXXXX").string();
  // mkdtemp replaces the six X's in place and creates the directory, so the pattern must be a
  // writable string that ends in them.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary data directory");
  return pattern;
}

}  // namespace

// Members are initialised in the order the class declares them, whatever the order here;
// _dataDirectory must come before _prefs, which builds its path from it. options.dataDirectory is
// copied, not moved, so the test for _ownsDataDirectory still sees the caller's value.
Engine::Engine(EngineOptions options)
    : _clock(options.clock ? std::move(options.clock) : std::make_shared<SteadyClock>()),
      _presenter(options.presenter ? std::move(options.presenter) : std::make_unique<HeadlessPresenter>()),
      _dataDirectory(options.dataDirectory.empty() ? MakeTemporaryDataDirectory() : options.dataDirectory),
      _ownsDataDirectory(options.dataDirectory.empty()),
      _app(std::move(options.app)),
      _device(options.device ? std::move(*options.device) : engine::Device::FromSystem()),
      _host(std::move(options.host)),
      _prefs(std::make_unique<Prefs>(_dataDirectory / "prefs.json")),
      _resources(options.resourcesDirectory) {
  Engine* expected = nullptr;
  // The exchange succeeds only from null, so an engine already registered is not overwritten. The
  // void cast avoids an unused variable where NDEBUG removes the assert.
  const bool first = currentEngine.compare_exchange_strong(expected, this);
  assert(first && "only one engine may exist at a time");
  (void)first;
  _startNow = _lastNow = _clock->Now();
  RegisterWidgetTypes(_types);
  _types.Register<SurviveSceneChange>("SurviveSceneChange");
}

// Needs the entity to be in a scene already, which is why LoadSceneFromText and Instantiate attach
// the tree before they call OnCreate.
void SurviveSceneChange::OnCreate() { Engine::Instance().MarkSurviveSceneChange(entity()); }

Engine::~Engine() {
  _shuttingDown = true;
  {
    // EndEntity is used here rather than DestroyNow because it leaves the roots in their vectors,
    // which these loops are walking. The memory is released further down, by _scenes.clear().
    StepScope scope(*this);
    for (auto& scene : _scenes) {
      for (auto& root : scene->_roots)
        if (root->IsAlive()) EndEntity(*root);
    }
  }
  _routines.Sweep();
  _presenter->Close();
  _scenes.clear();
  // Drained while Instance() still answers. A message delivered at this point finds no scene and
  // ends as a logged warning.
  _queue.Drain();
  currentEngine.store(nullptr);
  if (_ownsDataDirectory) {
    std::error_code ignored;
    std::filesystem::remove_all(_dataDirectory, ignored);
  }
}

Engine& Engine::Instance() {
  Engine* engine = currentEngine.load();
  // A programming error, but one that must not become a null dereference in a release build.
  if (!engine) throw std::logic_error("Engine::Instance() called while no engine exists");
  return *engine;
}

Engine* Engine::Current() { return currentEngine.load(); }

// [SECTION] Frame loop

void Engine::Frame() {
  BeginFrameTime();
  // Comes before RunStarts, so components created by posted work get their OnStart in this same
  // frame.
  _queue.Drain();
  for (auto& step : _frameSteps) step();
  RunStarts();
  RunUpdates();
  {
    StepScope scope(*this);
    _routines.Step();
  }
  RunGui();
  _presenter->Present(*this);
  // Kept last so that an object passed to Destroy during the frame stays in memory through the
  // remaining steps and the presenter's drawing.
  FlushDestroyed();
}

// Takes in finished work without advancing the time or running component steps. Anything it passes
// to Destroy waits for the FlushDestroyed of the next Frame.
std::size_t Engine::RunArrived() {
  _queue.DrainWorkers();
  for (auto& step : _betweenFramesSteps) step();
  StepScope scope(*this);
  return _routines.StepCompleted();
}

// Not to be called from inside a frame step: push_back may reallocate the vector that Frame is
// looping over.
void Engine::AddFrameStep(std::function<void()> step) { _frameSteps.push_back(std::move(step)); }

void Engine::AddBetweenFramesStep(std::function<void()> step) { _betweenFramesSteps.push_back(std::move(step)); }

void Engine::BeginFrameTime() {
  const double now = _clock->Now();
  // A clock that goes back gives a zero delta, never a negative one, and the next delta counts
  // from the lower reading: 5.0, 4.0, 4.5 give 0 and then 0.5.
  _time.unscaledDeltaTime = std::max(0.0, now - _lastNow);
  _lastNow = now;
  // With 0.020 s since the last frame and a timeScale of 0.5, deltaTime is 0.010 and time grows by
  // 0.010, while realtimeSinceStartup grows by the full 0.020.
  _time.deltaTime = _time.unscaledDeltaTime * _time.timeScale;
  _time.time += _time.deltaTime;
  _time.realtimeSinceStartup = now - _startNow;
  ++_time.frameCount;
}

void Engine::RunStarts() {
  StepScope scope(*this);
  // The count is taken once, so a component registered by an OnStart of this pass starts in the
  // next frame. Access is by index because registering may reallocate the vector.
  const std::size_t count = _components.size();
  for (std::size_t i = 0; i < count; ++i) {
    Component* c = _components[i];
    if (!c || c->_started || !c->IsActiveAndEnabled()) continue;
    // Set before the call, so an OnStart that throws is not tried again and the component still
    // gets its updates.
    c->_started = true;
    Guarded(_types, *c, "OnStart", [c] { c->OnStart(); });
  }
}

void Engine::RunUpdates() {
  StepScope scope(*this);
  const std::size_t count = _components.size();
  for (std::size_t i = 0; i < count; ++i) {
    Component* c = _components[i];
    // A component that was enabled or created after RunStarts has not started yet, so it waits for
    // the next frame.
    if (!c || !c->_started || !c->IsActiveAndEnabled()) continue;
    Guarded(_types, *c, "OnUpdate", [c] { c->OnUpdate(); });
  }
}

void Engine::RunGui() {
  StepScope scope(*this);
  _gui.BeginPass();
  const std::size_t count = _components.size();
  for (std::size_t i = 0; i < count; ++i) {
    Component* c = _components[i];
    if (!c || !c->_started || !c->IsActiveAndEnabled()) continue;
    Guarded(_types, *c, "OnGui", [c] { c->OnGui(); });
  }
}

void Engine::SetPresenter(std::unique_ptr<Presenter> presenter) {
  _presenter->Close();
  // Null is replaced by a headless presenter, so Frame can call Present without a test.
  _presenter = presenter ? std::move(presenter) : std::make_unique<HeadlessPresenter>();
}

// [SECTION] Components

void Engine::RegisterComponent(Component& component) {
  // Tells EndEntity and DestroyNow that the list holds a pointer to this component, which they
  // must clear.
  component._registered = true;
  _components.push_back(&component);
}

void Engine::CreateComponents(const std::vector<Component*>& created) {
  StepScope scope(*this);
  for (Component* c : created) {
    // An earlier OnCreate in this batch may have destroyed a later component. Its pointer can
    // still be read because the StepScope delays the freeing.
    if (c->_created || c->_destroyed) continue;
    // Set before the call, so OnDestroy will run even for a component whose OnCreate threw.
    c->_created = true;
    Guarded(_types, *c, "OnCreate", [c] { c->OnCreate(); });
  }
}

// [SECTION] Scenes

Scene& Engine::CreateScene(std::string name) {
  _scenes.push_back(std::unique_ptr<Scene>(new Scene(std::move(name))));
  Scene& scene = *_scenes.back();
  if (!_activeScene) _activeScene = &scene;
  return scene;
}

// Made on first use. Unlike CreateScene it does not become the active scene, and a Single load
// passes over it.
Scene& Engine::SurviveScene() {
  for (auto& scene : _scenes)
    if (scene->_survive) return *scene;
  _scenes.push_back(std::unique_ptr<Scene>(new Scene("SurviveSceneChange", /*survive=*/true)));
  return *_scenes.back();
}

Scene* Engine::ActiveScene() const { return _activeScene; }

Scene* Engine::LoadScene(std::string_view name, SceneMode mode) {
  // Sources are asked in the order they were added, so an earlier one hides a scene of the same
  // name in a later one.
  for (SceneSource* source : _sceneSources) {
    if (auto text = source->FindScene(name)) return LoadSceneFromText(name, *text, mode, name);
  }
  Log::Error("scene '" + std::string(name) + "' not found in any scene source");
  return nullptr;
}

Scene* Engine::LoadSceneFromText(std::string_view name, std::string_view text, SceneMode mode,
                                 std::string_view source) {
  SceneBuilder builder(_types, std::string(source));
  // Built before anything is unloaded: if the builder throws, the loaded scenes stay as they were.
  std::vector<std::unique_ptr<Entity>> roots = builder.BuildScene(text);

  if (mode == SceneMode::Single) {
    for (auto& scene : _scenes) {
      if (scene->_survive || scene->_unloading) continue;
      scene->_unloading = true;
      // This only queues the roots. The old scene's objects still exist while the new ones run
      // OnCreate, and FlushDestroyed drops the scene once it has no roots.
      for (auto& root : scene->_roots) Destroy(*root);
    }
  }
  _scenes.push_back(std::unique_ptr<Scene>(new Scene(std::string(name))));
  Scene& scene = *_scenes.back();
  if (mode == SceneMode::Single || !_activeScene || _activeScene->_unloading) _activeScene = &scene;

  std::vector<Component*> created;
  for (auto& root : roots) {
    root->SetSceneRecursive(&scene);
    CollectComponents(*root, created);
    scene._roots.push_back(std::move(root));
  }
  // The whole tree is registered before the first OnCreate, so a component destroyed by a
  // sibling's OnCreate already has a slot to clear.
  for (Component* c : created) RegisterComponent(*c);
  CreateComponents(created);

  const std::string sceneName(name);
  // Observers are told after OnCreate but before the new components' OnStart, which waits for a
  // RunStarts pass.
  for (const auto& observer : _sceneObservers) observer(sceneName, mode);
  return &scene;
}

void Engine::AddSceneSource(SceneSource& source) { _sceneSources.push_back(&source); }

void Engine::RemoveSceneSource(SceneSource& source) { std::erase(_sceneSources, &source); }

void Engine::AddSceneLoadedObserver(std::function<void(const std::string&, SceneMode)> observer) {
  _sceneObservers.push_back(std::move(observer));
}

// [SECTION] Objects

Entity& Engine::CreateEntity(std::string name) {
  Scene* scene = _activeScene && !_activeScene->_unloading ? _activeScene : &CreateScene("Untitled");
  if (!_activeScene || _activeScene->_unloading) _activeScene = scene;
  return scene->CreateRoot(std::move(name));
}

Entity* Engine::Find(std::string_view nameOrPath) const {
  for (const auto& scene : _scenes) {
    if (scene->_unloading) continue;
    if (nameOrPath.find('/') != std::string_view::npos) {
      if (Entity* e = scene->Find(nameOrPath); e && e->activeInHierarchy()) return e;
      continue;
    }
    // Depth first through every root, the first active match wins.
    std::vector<Entity*> stack;
    // Pushed in reverse so that the first root is popped first: roots A and B are stacked as B, A,
    // and A's whole subtree is searched before B.
    for (auto it = scene->_roots.rbegin(); it != scene->_roots.rend(); ++it) stack.push_back(it->get());
    while (!stack.empty()) {
      Entity* e = stack.back();
      stack.pop_back();
      // Skipping the entity also leaves out its children, so a match has only active ancestors.
      if (!e->activeSelf() || e->IsDestroyPending()) continue;
      if (e->name() == nameOrPath) return e;
      for (auto it = e->_children.rbegin(); it != e->_children.rend(); ++it) stack.push_back(it->get());
    }
  }
  return nullptr;
}

void Engine::Destroy(Entity& entity) {
  if (entity._destroyPending || !entity.IsAlive()) return;
  entity._destroyPending = true;
  _destroyEntities.emplace_back(&entity);
}

void Engine::Destroy(Component& component) {
  if (component._destroyed) return;
  // A component may be queued twice; the second DestroyNow sees _destroyed and returns.
  _destroyComponents.emplace_back(&component);
}

void Engine::DestroyImmediate(Entity& entity) {
  StepScope scope(*this);
  DestroyNow(entity);
}

void Engine::DestroyImmediate(Component& component) {
  StepScope scope(*this);
  DestroyNow(component);
}

// Ends a subtree from the top down without moving or freeing anything. An entity's components end
// before its children, and its own lifetime ends last.
void Engine::EndEntity(Entity& entity) {
  for (const auto& c : entity._components) {
    if (c->_destroyed) continue;
    c->_destroyed = true;
    if (c->_created) Guarded(_types, *c, "OnDestroy", [&c] { c->OnDestroy(); });
    _routines.StopAll(c.get());
    // The slot is set to null, not erased, because a pass may be walking the list. If B at index 1
    // of A, B, C destroys A, erasing would shift C to index 1 and the pass would miss it and read
    // past the end.
    if (c->_registered) std::replace(_components.begin(), _components.end(), c.get(), static_cast<Component*>(nullptr));
    c->EndComponentLifetime();
  }
  for (const auto& child : entity._children) EndEntity(*child);
  entity.EndLifetime();
}

void Engine::DestroyNow(Entity& entity) {
  if (!entity.IsAlive()) return;
  EndEntity(entity);
  // Take the entity out of its hierarchy; its memory waits in the graveyard until no step runs.
  std::vector<std::unique_ptr<Entity>>* owner = nullptr;
  if (entity._parent) owner = &entity._parent->_children;
  else if (entity._scene) owner = &entity._scene->_roots;
  if (!owner) return;  // a detached template is owned by whoever made it
  for (auto it = owner->begin(); it != owner->end(); ++it) {
    if (it->get() == &entity) {
      // The children go along inside the entity that owns them, so one graveyard entry holds the
      // whole subtree.
      _entityGraveyard.push_back(std::move(*it));
      owner->erase(it);
      break;
    }
  }
}

void Engine::DestroyNow(Component& component) {
  if (component._destroyed) return;
  Entity& entity = *component._entity;
  // Set before OnDestroy, so a further destroy call on this component from within that step
  // returns at once.
  component._destroyed = true;
  if (component._created) Guarded(_types, component, "OnDestroy", [&] { component.OnDestroy(); });
  _routines.StopAll(&component);
  if (component._registered)
    std::replace(_components.begin(), _components.end(), &component, static_cast<Component*>(nullptr));
  component.EndComponentLifetime();
  for (auto it = entity._components.begin(); it != entity._components.end(); ++it) {
    if (it->get() == &component) {
      _componentGraveyard.push_back(std::move(*it));
      entity._components.erase(it);
      break;
    }
  }
}

void Engine::FlushDestroyed() {
  {
    StepScope scope(*this);
    // Destroy() calls made by OnDestroy steps of this flush join it.
    while (!_destroyEntities.empty() || !_destroyComponents.empty()) {
      // The list is moved out first because OnDestroy may call Destroy, which appends to the
      // member while this batch is being walked.
      auto components = std::move(_destroyComponents);
      _destroyComponents.clear();
      for (auto& ref : components)
        if (Component* c = ref.get()) DestroyNow(*c);
      auto entities = std::move(_destroyEntities);
      _destroyEntities.clear();
      for (auto& ref : entities)
        if (Entity* e = ref.get()) DestroyNow(*e);
    }
  }
  // An unloading scene stays until its last root is gone. The active pointer is cleared before the
  // scene is freed, so it is not left dangling.
  std::erase_if(_scenes, [this](const std::unique_ptr<Scene>& scene) {
    const bool gone = scene->_unloading && scene->_roots.empty();
    if (gone && _activeScene == scene.get()) _activeScene = nullptr;
    return gone;
  });
  // Removing slots shifts indexes, so this is put off while a step further up the stack may be
  // walking the list.
  if (_stepDepth == 0) std::erase(_components, nullptr);
  _routines.Sweep();
}

void Engine::FlushGraveyard() {
  // Destructors of components may not call back into the engine's object lists, so the
  // graveyard is swapped out before it is freed.
  auto entities = std::move(_entityGraveyard);
  // Locals are destroyed in reverse order, so components destroyed on their own are freed before
  // the entities they may point to.
  auto components = std::move(_componentGraveyard);
  _entityGraveyard.clear();
  _componentGraveyard.clear();
}

Entity& Engine::Instantiate(const Entity& original, Entity* parent) {
  ObjectRemap remap;
  std::vector<std::pair<const Component*, Component*>> pairs;

  // 1. The copied hierarchy, detached, with components made by their registered factories.
  std::function<std::unique_ptr<Entity>(const Entity&)> copyTree = [&](const Entity& from) {
    auto copy = Entity::CreateDetached(from.name());
    copy->SetActive(from.activeSelf());
    copy->transform = from.transform;
    // Maps each original to its copy. Fields are copied only after the whole tree exists, so a
    // reference from a parent to a later child, or the other way, finds its counterpart.
    remap.entities[&from] = copy.get();
    for (const auto& c : from._components) {
      if (c->_destroyed) continue;
      const Component& component = *c;
      const TypeInfo* type = _types.Find(typeid(component));
      if (!type) {
        Log::Error("Instantiate '" + original.name() + "': component type " + _types.NameOf(*c) +
                   " is not registered; not copied");
        continue;
      }
      auto made = type->create();
      made->_entity = copy.get();
      made->enabled = c->enabled;
      remap.components[c.get()] = made.get();
      pairs.emplace_back(c.get(), made.get());
      copy->_components.push_back(std::move(made));
    }
    for (const auto& child : from._children) {
      auto childCopy = copyTree(*child);
      childCopy->_parent = copy.get();
      copy->_children.push_back(std::move(childCopy));
    }
    return copy;
  };
  std::unique_ptr<Entity> root = copyTree(original);

  // 2. Field values, with references into the original pointing at the copies.
  for (const auto& [from, to] : pairs) {
    const TypeInfo* type = _types.Find(typeid(*from));
    for (const auto& field : type->fields) field.copy(*from, *to, remap);
  }

  // 3. Attach, register, create.
  Scene* scene = parent ? parent->_scene : nullptr;
  if (!scene) {
    if (!_activeScene || _activeScene->_unloading) _activeScene = &CreateScene("Untitled");
    scene = _activeScene;
  }
  root->SetSceneRecursive(scene);
  Entity& placed = *root;
  if (parent) {
    root->_parent = parent;
    parent->_children.push_back(std::move(root));
  } else {
    scene->_roots.push_back(std::move(root));
  }
  std::vector<Component*> created;
  CollectComponents(placed, created);
  for (Component* c : created) RegisterComponent(*c);
  CreateComponents(created);
  return placed;
}

// The result has no scene, and its components are neither registered nor created here, so it gets
// no steps. The caller owns it and can pass it to Instantiate for live copies.
std::unique_ptr<Entity> Engine::BuildTemplate(std::string_view text, std::string_view source) {
  SceneBuilder builder(_types, std::string(source));
  return builder.BuildTemplate(text);
}

void Engine::MarkSurviveSceneChange(Entity& entity) {
  // The whole tree moves, not just the marked entity, because scenes own roots only.
  Entity& root = entity.Root();
  Scene* from = root._scene;
  Scene& survive = SurviveScene();
  if (!from || from == &survive) return;
  for (auto it = from->_roots.begin(); it != from->_roots.end(); ++it) {
    if (it->get() == &root) {
      root.SetSceneRecursive(&survive);
      survive._roots.push_back(std::move(*it));
      from->_roots.erase(it);
      return;
    }
  }
}

// [SECTION] Messages

void Engine::SendMessage(std::string objectName, std::string method, std::string text) {
  _queue.Post([this, objectName = std::move(objectName), method = std::move(method), text = std::move(text)] {
    DeliverMessage(objectName, method, text);
  });
}

void Engine::DeliverMessage(const std::string& objectName, const std::string& method, const std::string& text) {
  Entity* target = Find(objectName);
  if (!target) {
    Log::Warning("message '" + method + "' to '" + objectName + "': no active object of that name");
    return;
  }
  bool delivered = false;
  // A copy of the list: a receiver may add or destroy components.
  std::vector<Ref<Component>> receivers;
  // Disabled components are included: the entity must be active, but enabled is not tested.
  for (const auto& c : target->_components) receivers.emplace_back(c.get());
  StepScope scope(*this);
  for (auto& ref : receivers) {
    Component* c = ref.get();
    if (!c || c->_destroyed) continue;
    const TypeInfo* type = _types.Find(typeid(*c));
    if (!type) continue;
    for (const auto& message : type->messages) {
      if (message.first != method) continue;
      // Set before the call, so a handler that throws counts as delivered. Each component runs at
      // most one handler, but several components may receive the same message.
      delivered = true;
      Guarded(_types, *c, method.c_str(), [&] { message.second(*c, text); });
      break;
    }
  }
  if (!delivered) Log::Warning("message '" + method + "' to '" + objectName + "': no receiver of that name");
}

bool SendMessage(std::string objectName, std::string method, std::string text) {
  Engine* engine = Engine::Current();
  if (!engine) {
    Log::Error("message '" + method + "' to '" + objectName + "': no engine is running");
    return false;
  }
  engine->SendMessage(std::move(objectName), std::move(method), std::move(text));
  // True means the message was queued; a missing object or handler shows up later, as a logged
  // warning.
  return true;
}

}  // namespace engine
