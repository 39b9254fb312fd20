// Dispatch on the bus of named events beside calling the same number of std::functions directly.
//
// Each benchmark's argument is the number of listeners (1 and 4). The bus listeners are bound
// member functions. "ByName" dispatches by a name constant (as the shell does; its key folds at
// compile time), "ByRuntimeName" hashes a name held in a std::string on every dispatch, "ByKey"
// passes the key.
// The bus holds a listener of each kind on every other name of the launcher, as in a start.
// The "Lifetime" variant binds objects with a liveness token, as components are, and "Data"
// dispatches a payload to data listeners.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Lifetime.h"
#include "shell/common/EventDispatcherBase.h"
#include "shell/common/EventMId.h"

namespace {

struct Counter {
  std::int64_t hits = 0;
  void Hit() { ++hits; }
  void HitData(CEvent& event) { hits += event.data().IsNull() ? 0 : 1; }
};

struct LivingCounter : core::Lifetime {
  std::int64_t hits = 0;
  void Hit() { ++hits; }
};

template <class T>
std::int64_t Total(const std::vector<T>& counters) {
  std::int64_t total = 0;
  for (const auto& c : counters) total += c.hits;
  return total;
}

const std::string kName(EventMId::OnLoadStateChange);

// A bus as the launcher has it: one listener on each of its other names beside the measured one.
struct PopulatedBus {
  PopulatedBus() {
    for (const EventName name :
         {EventMId::OnAndroidCallBack, EventMId::OnEnterGameByLoadMain,
          EventMId::OnOpenGameDualTipUI, EventMId::ToolsShowDualTipConnectionTimeout,
          EventMId::OnClientInitNet, EventMId::OnCheckMemerySdkBack,
          EventMId::CallBackGetConfigurationUrl, EventMId::CallBackConfiguration,
          EventMId::CallBackMessageEncryption, EventMId::CallBackHttpLogin,
          EventMId::CallBackHttpSwitch, EventMId::DownLoadAssetByConfim,
          EventMId::ResetCheckUpdate, EventMId::ResetStartDownAB, EventMId::ToStoreUpdate,
          EventMId::RequestLoginAgain, EventMId::RequestRsaAgain, EventMId::RequestDesAgain}) {
      bus.addEventListener(name, core::Bind(&other, &Counter::Hit));
      bus.addEventListener(name, core::Bind(&other, &Counter::HitData));
    }
  }
  Counter other;
  EventDispatcherBase bus;
};

void BM_DirectStdFunction(benchmark::State& state) {
  std::vector<Counter> counters(static_cast<std::size_t>(state.range(0)));
  std::vector<std::function<void()>> functions;
  for (auto& c : counters) functions.emplace_back([&c] { c.Hit(); });
  for (auto _ : state) {
    for (const auto& f : functions) f();
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(Total(counters));
}

enum class By { Constant, RuntimeName, Key };

template <class T>
void Plain(benchmark::State& state, By by) {
  std::vector<T> counters(static_cast<std::size_t>(state.range(0)));
  PopulatedBus populated;
  EventDispatcherBase& bus = populated.bus;
  for (auto& c : counters) bus.addEventListener(kName, core::Bind(&c, &T::Hit));
  const std::int32_t key = EventName::Hash(kName);
  for (auto _ : state) {
    switch (by) {
      case By::Constant: bus.dispatchEvent(EventMId::OnLoadStateChange); break;
      case By::RuntimeName: bus.dispatchEvent(kName); break;
      case By::Key: bus.dispatchEvent(key); break;
    }
    benchmark::ClobberMemory();
  }
  if (Total(counters) != static_cast<std::int64_t>(state.iterations()) * state.range(0))
    state.SkipWithError("a listener was not called");
}

void BM_BusDispatchByName(benchmark::State& state) { Plain<Counter>(state, By::Constant); }
void BM_BusDispatchByRuntimeName(benchmark::State& state) {
  Plain<Counter>(state, By::RuntimeName);
}
void BM_BusDispatchByKey(benchmark::State& state) { Plain<Counter>(state, By::Key); }
void BM_BusDispatchByNameLifetime(benchmark::State& state) {
  Plain<LivingCounter>(state, By::Constant);
}

void BM_BusDispatchDataByName(benchmark::State& state) {
  std::vector<Counter> counters(static_cast<std::size_t>(state.range(0)));
  PopulatedBus populated;
  EventDispatcherBase& bus = populated.bus;
  for (auto& c : counters) bus.addEventListener(kName, core::Bind(&c, &Counter::HitData));
  for (auto _ : state) {
    bus.dispatchEvent(EventMId::OnLoadStateChange, 4);
    benchmark::ClobberMemory();
  }
  if (Total(counters) != static_cast<std::int64_t>(state.iterations()) * state.range(0))
    state.SkipWithError("a listener was not called");
}

}  // namespace

BENCHMARK(BM_DirectStdFunction)->Arg(1)->Arg(4);
BENCHMARK(BM_BusDispatchByName)->Arg(1)->Arg(4);
BENCHMARK(BM_BusDispatchByRuntimeName)->Arg(1)->Arg(4);
BENCHMARK(BM_BusDispatchByKey)->Arg(1)->Arg(4);
BENCHMARK(BM_BusDispatchByNameLifetime)->Arg(1)->Arg(4);
BENCHMARK(BM_BusDispatchDataByName)->Arg(1)->Arg(4);
