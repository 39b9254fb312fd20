/*
 * Drives URL loads frame by frame against a test server and checks how loaders are pooled,
 * started, finished and disposed. A load puts its loader on WWWLoadersStack; a later frame takes
 * it off, creates its Www and counts it in WWWLoadingCount until it ends with a result or an
 * error. Pool, stack, loading count and monitor coroutine are static state shared by all loads, so
 * many tests end by checking that the count is back at 0. RefCount is the loader's own count,
 * changed by Load and Release: the shared_ptr a test holds keeps a released or disposed loader
 * readable.
 */
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "platform/engine/Log.h"
#include "LoaderFixture.h"

namespace loadertest {
namespace {

using URLLoader = LoaderFixture;

// Reaches the protected acquire with forceCreateNew, as a derived loader type could.
struct Unpooled : WWWLoader {
  // The third argument is the force flag. The type argument stays WWWLoader, so the loader has the
  // same type and URL as a pooled one and could be confused with it if the pool looked at nothing
  // else.
  static std::shared_ptr<WWWLoader> Load(const std::string& url) { return AutoNew<WWWLoader>(url, {}, true, {}); }
};

TEST_F(URLLoader, two_loads_of_one_url_share_one_request_and_call_each_callback_once_in_order) {
  CallLog log;
  std::vector<std::string> finished;
  WWWLoader::WWWFinishCallback.AddListener([&](const std::string& url) { finished.push_back(url); });
  const std::string url = server.Url("/bytes/2048");
  auto first = WWWLoader::Load(url, log.Callback("first"));
  auto second = WWWLoader::Load(url, log.Callback("second"));
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->RefCount(), 2);
  EXPECT_EQ(AbstractResourceLoader::GetRefCount<WWWLoader>(url), 2);
  // Two references but one pooled loader: the second Load found the first by its URL.
  EXPECT_EQ(AbstractResourceLoader::GetCount<WWWLoader>(), 1);
  StepUntil([&] { return first->IsCompleted(); });
  // Frames after completion give a wrongly repeated callback the chance to show up as a third
  // entry in the log.
  Step(3);
  ASSERT_EQ(log.calls.size(), 2u);
  EXPECT_EQ(log.calls[0].who, "first");
  EXPECT_EQ(log.calls[1].who, "second");
  EXPECT_TRUE(log.calls[0].ok && log.calls[0].hasResult && log.calls[1].ok);
  EXPECT_EQ(Hits("/bytes/2048"), 1);
  EXPECT_TRUE(first->IsSuccess());
  EXPECT_EQ(BodyOf(first->ResultObject()), Body(2048));
  // 2048 bytes are 2 * 1024, hence the text 2K, while Size keeps the exact byte count.
  EXPECT_EQ(first->Desc(), "2K");
  EXPECT_EQ(first->Size(), 2048u);
  EXPECT_FLOAT_EQ(first->Progress(), 1);
  EXPECT_GT(first->LoadSpeed(), 0);
  EXPECT_GE(first->FinishUsedTime(), 0);
  // The finish notification belongs to the request and not to the Load calls, so two loads of this
  // URL give one entry.
  EXPECT_EQ(finished, std::vector<std::string>{url});
  EXPECT_EQ(WWWLoader::WWWLoadingCount, 0);
}

TEST_F(URLLoader, a_late_callback_is_called_at_once_only_after_a_failure) {
  CallLog log;
  auto good = WWWLoader::Load(server.Url("/bytes/10"));
  auto bad = WWWLoader::Load(server.Url("/missing"));
  StepUntil([&] { return good->IsCompleted() && bad->IsCompleted(); });
  // The loader has already succeeded and is still referenced, so this Load returns it from the
  // pool. The callback is dropped without a call, and a caller that relies on it alone would wait
  // forever.
  WWWLoader::Load(server.Url("/bytes/10"), log.Callback("good"));
  EXPECT_TRUE(log.calls.empty());  // the caller reads the result from the loader
  // No frame is stepped between this Load and the check, so the callback has to run inside Load
  // itself.
  WWWLoader::Load(server.Url("/missing"), log.Callback("bad"));
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_EQ(log.calls[0].who, "bad");
  EXPECT_FALSE(log.calls[0].ok);
  EXPECT_FALSE(log.calls[0].hasResult);
}

TEST_F(URLLoader, failed_downloads_give_false_and_empty_and_no_finish_notification) {
  int finished = 0;
  WWWLoader::WWWFinishCallback.AddListener([&](const std::string&) { ++finished; });
  // The header promises 100 bytes and the body holds the 5 of "short", so the transfer breaks off
  // after a good status line. Status 200 alone must not count as success.
  testing_support::RawServer cut(testing_support::RawServer::Mode::Reply,
                                 "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort");
  const std::string refused = "http://127.0.0.1:" + std::to_string(testing_support::ClosedLoopbackPort()) + "/x";
  // Three different ways to fail: an error status, a port nobody listens on, and a body cut short.
  // Each must look the same to the caller.
  for (const std::string& url : {server.Url("/missing"), refused, cut.Url("/cut")}) {
    SCOPED_TRACE(url);
    CallLog log;
    auto loader = WWWLoader::Load(url, log.Callback("it"));
    StepUntil([&] { return loader->IsCompleted(); });
    EXPECT_TRUE(loader->IsError());
    EXPECT_FALSE(loader->IsSuccess());
    EXPECT_FALSE(loader->ResultObject().has_value());
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_FALSE(log.calls[0].ok);
    EXPECT_FALSE(log.calls[0].hasResult);
  }
  EXPECT_EQ(finished, 0);
  EXPECT_EQ(WWWLoader::WWWLoadingCount, 0);
}

TEST_F(URLLoader, a_url_that_cannot_be_requested_fails_without_a_request_in_flight) {
  engine::ScopedLogCapture capture;
  CallLog log;
  auto loader = WWWLoader::Load("not a url at all", log.Callback("it"));
  StepUntil([&] { return loader->IsCompleted(); });
  EXPECT_TRUE(loader->IsError());
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_FALSE(log.calls[0].ok);
  EXPECT_EQ(WWWLoader::WWWLoadingCount, 0);
  // Exactly one warning: the failed start is reported once and not tried again in each frame.
  EXPECT_EQ(capture.Count(engine::LogLevel::Warning, "could not start its request"), 1u);
}

TEST_F(URLLoader, release_to_zero_then_load_before_a_sweep_revives_the_same_completed_loader) {
  const std::string url = server.Url("/bytes/5");
  auto loader = WWWLoader::Load(url);
  StepUntil([&] { return loader->IsCompleted(); });
  // Takes the count from 1 to 0, which makes the loader idle but leaves it in the pool with its
  // result until a sweep.
  loader->Release();
  EXPECT_TRUE(loader->IsReadyDisposed());
  EXPECT_FALSE(loader->IsSuccess());  // idle: its result is no longer wanted
  EXPECT_EQ(AbstractResourceLoader::IdleCount(), 1u);
  auto again = WWWLoader::Load(url);
  EXPECT_EQ(again, loader);
  EXPECT_TRUE(again->IsCompleted());
  EXPECT_TRUE(again->IsSuccess());
  EXPECT_EQ(again->RefCount(), 1);
  EXPECT_EQ(AbstractResourceLoader::IdleCount(), 0u);
  Step(3);
  // Still the single request from before the release: reviving reuses the kept result.
  EXPECT_EQ(Hits("/bytes/5"), 1);
}

TEST_F(URLLoader, a_sweep_disposes_the_idle_loader_and_the_next_load_requests_again) {
  const std::string url = server.Url("/bytes/5");
  auto loader = WWWLoader::Load(url);
  StepUntil([&] { return loader->IsCompleted(); });
  int disposed = 0;
  loader->DisposeEvent.AddListener([&] { ++disposed; });
  loader->Release();
  Step(1, 0.2);
  EXPECT_EQ(AbstractResourceLoader::CheckGcCollect(), 1);
  EXPECT_EQ(disposed, 1);
  EXPECT_TRUE(loader->IsDisposedFinished());
  // Disposal drops the web request, although the test's own pointer still keeps the loader object
  // alive.
  EXPECT_EQ(loader->Www, nullptr);
  EXPECT_EQ(AbstractResourceLoader::GetCount<WWWLoader>(), 0);
  EXPECT_EQ(AbstractResourceLoader::IdleCount(), 0u);
  auto fresh = WWWLoader::Load(url);
  // The old loader is still held here, so its address cannot be reused and different pointers
  // really mean different loaders.
  EXPECT_NE(fresh, loader);
  StepUntil([&] { return fresh->IsCompleted(); });
  EXPECT_TRUE(fresh->IsSuccess());
  EXPECT_EQ(Hits("/bytes/5"), 2);
}

TEST_F(URLLoader, a_load_that_becomes_idle_while_running_finishes_with_false_and_empty) {
  CallLog log;
  auto loader = WWWLoader::Load(server.Url("/held/idle"), log.Callback("it"));
  // Waits until the request exists, so that the release hits a running load and not one still on
  // the stack.
  StepUntil([&] { return loader->Www != nullptr; });
  loader->Release();
  // The server now answers, yet the load must end as an error because nobody held a reference when
  // it finished.
  LetAll();
  StepUntil([&] { return loader->IsCompleted(); });
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_FALSE(log.calls[0].ok);
  EXPECT_FALSE(log.calls[0].hasResult);
  EXPECT_TRUE(loader->IsError());
  EXPECT_FALSE(loader->IsSuccess());
}

TEST_F(URLLoader, at_most_fifteen_requests_run_and_the_newest_queued_starts_first) {
  std::vector<std::shared_ptr<WWWLoader>> loaders;
  for (int i = 0; i < 20; ++i) loaders.push_back(WWWLoader::Load(server.Url("/held/n" + std::to_string(i))));
  EXPECT_EQ(WWWLoader::WWWLoadersStack.size(), 20u);
  EXPECT_EQ(loaders[0]->Www, nullptr);  // nothing starts in the frame of the loads
  Step();
  auto started = [&] {
    std::vector<int> which;
    for (int i = 0; i < 20; ++i)
      if (loaders[i]->Www) which.push_back(i);
    return which;
  };
  // The stack is taken from the top: 19 down to 5 fill the fifteen places, and 0 to 4 stay queued.
  const std::vector<int> lastFifteen{5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  EXPECT_EQ(started(), lastFifteen);
  EXPECT_EQ(WWWLoader::WWWLoadingCount, 15);
  Step(5);
  EXPECT_EQ(started(), lastFifteen);  // none more while fifteen are in flight
  // Each held answer let go makes room for one more: the newest still queued.
  for (int next = 4; next >= 0; --next) {
    // One answer frees one place, so loader 4 starts first, then 3, down to 0. The inner loop
    // checks that those below the current one are still waiting.
    Let();
    StepUntil([&] { return loaders[next]->Www != nullptr; });
    for (int older = 0; older < next; ++older) EXPECT_EQ(loaders[older]->Www, nullptr) << older;
    EXPECT_LE(WWWLoader::WWWLoadingCount, 15);
  }
  // Fifteen held answers are still open at this point; without letting them go the wait below
  // could not end.
  LetAll();
  StepUntil([&] {
    return std::all_of(loaders.begin(), loaders.end(), [](const auto& l) { return l->IsCompleted(); });
  });
  // Gives the monitor frames to notice that nothing is queued or in flight, and so to end and
  // clear its handle.
  Step(2);
  EXPECT_EQ(WWWLoader::WWWLoadingCount, 0);
  EXPECT_FALSE(WWWLoader::CachedWWWLoaderMonitorCoroutine.has_value());
  // A new load after the monitor ended starts a new one.
  auto later = WWWLoader::Load(server.Url("/bytes/1"));
  EXPECT_TRUE(WWWLoader::CachedWWWLoaderMonitorCoroutine.has_value());
  StepUntil([&] { return later->IsCompleted(); });
  EXPECT_TRUE(later->IsSuccess());
}

TEST_F(URLLoader, downloads_in_flight_when_the_routine_host_goes_fail_and_later_loads_run_on_the_new_host) {
  engine::ScopedLogCapture capture;
  CallLog log;
  std::vector<std::shared_ptr<WWWLoader>> loaders;
  for (const char* name : {"a", "b", "c"}) loaders.push_back(WWWLoader::Load(server.Url(std::string("/held/") + name), log.Callback(name)));
  auto bytes = HotBytesLoader::Load(server.Url("/held/d"), LoaderMode::Async);
  // Four in flight are the three direct loads plus the one that HotBytesLoader makes for its own
  // URL.
  StepUntil([&] { return WWWLoader::WWWLoadingCount == 4; });
  engine.Destroy(host->entity());
  // Only the bytes loader is waited for. The three others are checked without further frames, so
  // they must have ended by then too.
  StepUntil([&] { return bytes->IsCompleted(); });
  for (const auto& loader : loaders) {
    EXPECT_TRUE(loader->IsCompleted()) << loader->Url();
    EXPECT_TRUE(loader->IsError()) << loader->Url();
  }
  EXPECT_TRUE(bytes->IsError());
  ASSERT_EQ(log.calls.size(), 3u);
  for (const auto& call : log.calls) EXPECT_FALSE(call.ok) << call.who;
  EXPECT_EQ(WWWLoader::WWWLoadingCount, 0);

  host = &engine.CreateEntity("NewHost").AddComponent<engine::Component>();
  // The new host has to be set before the next load, since a load without a host fails at once.
  AbstractResourceLoader::SetRoutineHost(host);
  auto later = WWWLoader::Load(server.Url("/bytes/2"));
  StepUntil([&] { return later->IsCompleted(); });
  EXPECT_TRUE(later->IsSuccess());
  EXPECT_EQ(WWWLoader::WWWLoadingCount, 0);
}

TEST_F(URLLoader, loads_still_queued_when_the_routine_host_goes_fail_at_once_each_callback_once) {
  engine::ScopedLogCapture capture;
  CallLog log;
  std::vector<std::shared_ptr<WWWLoader>> loaders;
  for (int i = 0; i < 20; ++i)
    loaders.push_back(WWWLoader::Load(server.Url("/held/q" + std::to_string(i)), log.Callback(std::to_string(i))));
  StepUntil([&] { return WWWLoader::WWWLoadingCount == 15; });
  // Twenty loads less the fifteen in flight leave five on the stack.
  ASSERT_EQ(WWWLoader::WWWLoadersStack.size(), 5u);
  engine.Destroy(host->entity());
  Step();
  // All twenty have ended, the five never started among them, without any later load.
  EXPECT_TRUE(WWWLoader::WWWLoadersStack.empty());
  // Counting by name catches both faults: a missing callback gives fewer than 20 names, a repeated
  // one a count above 1.
  std::map<std::string, int> calls;
  for (const auto& call : log.calls) {
    ++calls[call.who];
    EXPECT_FALSE(call.ok) << call.who;
    EXPECT_FALSE(call.hasResult) << call.who;
  }
  EXPECT_EQ(calls.size(), 20u);
  for (const auto& [who, count] : calls) EXPECT_EQ(count, 1) << who;
  // The newest start first, so the five never started are the oldest, 0 to 4.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(loaders[i]->Www, nullptr) << i;  // never requested
    EXPECT_TRUE(loaders[i]->IsError()) << i;
  }
  EXPECT_EQ(WWWLoader::WWWLoadingCount, 0);
  // One warning covers all five queued loads together.
  EXPECT_EQ(capture.Count(engine::LogLevel::Warning, "5 loads queued"), 1u);
}

TEST_F(URLLoader, force_create_new_stays_out_of_the_pool_and_removes_nothing_when_disposed) {
  const std::string url = server.Url("/bytes/3");
  auto pooled = WWWLoader::Load(url);
  auto separate = Unpooled::Load(url);
  EXPECT_NE(separate, pooled);
  EXPECT_TRUE(separate->IsForceNew());
  EXPECT_EQ(separate->RefCount(), 1);
  EXPECT_EQ(AbstractResourceLoader::FindLoader(url, typeid(WWWLoader)), pooled);
  EXPECT_EQ(AbstractResourceLoader::GetRefCount<WWWLoader>(url), 1);
  StepUntil([&] { return pooled->IsCompleted() && separate->IsCompleted(); });
  EXPECT_EQ(Hits("/bytes/3"), 2);
  separate->Release();
  // Only the separate loader is idle; the pooled one still has its reference, so the collection
  // disposes of one.
  EXPECT_EQ(AbstractResourceLoader::DoGarbageCollect(), 1);
  EXPECT_TRUE(separate->IsDisposedFinished());
  // Both loaders share URL and type, so a removal by that key alone would have thrown out the
  // pooled loader here.
  EXPECT_EQ(AbstractResourceLoader::FindLoader(url, typeid(WWWLoader)), pooled);
  EXPECT_FALSE(pooled->IsDisposedFinished());
}

TEST_F(URLLoader, an_error_in_a_callback_ends_the_finish_and_later_callbacks_are_not_called) {
  engine::ScopedLogCapture capture;
  CallLog log;
  // This callback is registered first and so runs first; its exception is what keeps "after" from
  // being called.
  auto loader = WWWLoader::Load(server.Url("/bytes/4"), [](bool, const std::any&) { throw std::runtime_error("boom"); });
  WWWLoader::Load(server.Url("/bytes/4"), log.Callback("after"));
  StepUntil([&] { return loader->IsCompleted(); });
  Step(2);
  EXPECT_TRUE(log.calls.empty());
  // The download itself was good: an exception in a callback is logged but does not turn the
  // result into an error.
  EXPECT_TRUE(loader->IsSuccess());
  EXPECT_EQ(capture.Count(engine::LogLevel::Error, "boom"), 1u);
  EXPECT_EQ(WWWLoader::WWWLoadingCount, 0);
  // Later loads still work: the monitor was not harmed.
  auto other = WWWLoader::Load(server.Url("/bytes/6"));
  StepUntil([&] { return other->IsCompleted(); });
  EXPECT_TRUE(other->IsSuccess());
}

TEST_F(URLLoader, file_urls_load_and_the_protocol_follows_the_running_platform) {
  const std::string path = WriteFile("local.bin", "on disk");
  auto loader = WWWLoader::Load(WWWLoader::GetFileProtocol() + path);
  StepUntil([&] { return loader->IsCompleted(); });
  ASSERT_TRUE(loader->IsSuccess());
  EXPECT_EQ(BodyOf(loader->ResultObject()), "on disk");
  const std::pair<const char*, const char*> cases[] = {
      {"Android", "file://"}, {"IPhonePlayer", "file://"}, {"LinuxPlayer", "file://"},
      {"WindowsEditor", "file:///"}, {"WindowsPlayer", "file:///"}, {"OSXEditor", "file://"}};
  for (const auto& [platform, protocol] : cases) {
    // Changed between calls without a new loader or engine, so the protocol must be worked out on
    // each call and not cached.
    engine.Application().platform = platform;
    EXPECT_EQ(WWWLoader::GetFileProtocol(), protocol) << platform;
  }
  // The path comes back unchanged, with its space not escaped.
  EXPECT_EQ(WWWLoader::FormatToAssetUrl("/a/b c.txt"), "/a/b c.txt");
}

TEST_F(URLLoader, without_a_routine_host_a_load_fails_at_once) {
  engine::ScopedLogCapture capture;
  AbstractResourceLoader::SetRoutineHost(nullptr);
  CallLog log;
  auto loader = WWWLoader::Load(server.Url("/bytes/1"), log.Callback("it"));
  // No frame has been stepped: without a host to run a routine on, the failure and its callback
  // happen inside Load.
  EXPECT_TRUE(loader->IsCompleted());
  EXPECT_TRUE(loader->IsError());
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_FALSE(log.calls[0].ok);
  EXPECT_EQ(Hits("/bytes/1"), 0);
}

}  // namespace
}  // namespace loadertest
