// The resource manager's two hot paths: Load<T> of a location that is already cached, and the
// per-frame delivery of 1 000 queued object requests (4 a frame, each an instantiated copy).
// The content is a package built by the content builder and opened offline.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/resources/ResourceManager.h"
#include "support/OfflineContent.h"

namespace {

using testing_support::WriteFile;

// An engine with the package "DefaultPackage" (an entity template with a few children and a
// text asset) opened offline, and a ResourceManager.
class Content : public testing_support::OfflineContent {
 public:
  Content() : OfflineContent("resources-bench") {
    const std::filesystem::path source = scratch / "source";
    WriteFile(source / assets::kRulesFileName,
              R"({"package": "DefaultPackage", "bundles": [ {"name": "main", "include": ["*"]} ]})");
    WriteFile(source / "Prefabs" / "Panel.entity",
              R"({"name": "Panel", "components": [{"type": "Image"}], "children": [
                   {"name": "Title", "components": [{"type": "Text", "text": "Title"}]},
                   {"name": "Ok", "components": [{"type": "Button"}],
                    "children": [{"name": "Label", "components": [{"type": "Text", "text": "OK"}]}]}]})");
    WriteFile(source / "TextAssets" / "version.txt", "1.0.0");
    BuildAndOpen(source);
    resources = &engine->CreateEntity("Resources").AddComponent<ResourceManager>();
  }

  ResourceManager* resources = nullptr;
};

// Load<engine::Entity> of a cached location: the time stamp and one queued request. The queue is
// emptied (untimed) every 1 000 loads.
void BM_LoadCachedObject(benchmark::State& state) {
  Content content;
  ResourceManager& rm = *content.resources;
  const ResourceCallback<engine::Entity> callback([](engine::Entity*) {});
  rm.Load<engine::Entity>("Prefabs/Panel", callback, 1);
  int queued = 0;
  for (auto _ : state) {
    rm.Load<engine::Entity>("Prefabs/Panel", callback, 1);
    if (++queued == 1000) {
      state.PauseTiming();
      rm.objcache.clear();
      rm.callbackDic.clear();
      queued = 0;
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoadCachedObject);

// Load<assets::TextAsset>: every call goes to the package (the asset is loaded there already)
// and replaces the kept handle.
void BM_LoadLoadedText(benchmark::State& state) {
  Content content;
  ResourceManager& rm = *content.resources;
  std::size_t bytes = 0;
  const ResourceCallback<assets::TextAsset> callback([&bytes](std::shared_ptr<assets::TextAsset> t) { bytes += t->bytes().size(); });
  for (auto _ : state) rm.Load<assets::TextAsset>("TextAssets/version", callback, 0);
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoadLoadedText);

// 1 000 queued requests delivered by the per-frame step (250 steps of 4 copies each); the copies
// are destroyed (untimed) after each round.
void BM_DeliverThousandQueued(benchmark::State& state) {
  Content content;
  ResourceManager& rm = *content.resources;
  std::vector<engine::Entity*> copies;
  copies.reserve(1000);
  const ResourceCallback<engine::Entity> callback([&copies](engine::Entity* copy) { copies.push_back(copy); });
  std::int64_t frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 1000; ++i) rm.Load<engine::Entity>("Prefabs/Panel", callback, i + 1);
    state.ResumeTiming();
    while (!rm.callbackDic.empty()) {
      rm.OnUpdate();
      ++frames;
    }
    state.PauseTiming();
    if (copies.size() != 1000) state.SkipWithError("not every request was delivered");
    for (engine::Entity* copy : copies) content.engine->DestroyImmediate(*copy);
    copies.clear();
    content.Step();
    state.ResumeTiming();
  }
  state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
  state.counters["per_frame"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_DeliverThousandQueued)->Unit(benchmark::kMillisecond);

}  // namespace
