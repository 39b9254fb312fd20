/*
 * Checks how a byte loader turns a file or URL into shared bytes, and how the static pool behind
 * it counts, idles and disposes loaders. A sync load finishes inside the call, while an async one
 * takes its bytes from a WWWLoader of the same URL and needs frames to be stepped. Load adds a
 * reference; when releases bring the count to zero the loader turns idle, and a sweep disposes it
 * unless another Load revives it first. The fixture's clock is manual, so the idle times and sweep
 * intervals tested here depend on the steps taken, not on real time.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/engine/Log.h"
#include "LoaderFixture.h"

namespace loadertest {
namespace {

using ByteLoader = LoaderFixture;

TEST_F(ByteLoader, sync_load_reads_the_whole_file_before_it_returns_while_a_writer_has_it_open) {
  // The length 3 is given because the literal starts with a zero byte, which would otherwise end
  // the string at once. The file holds 3 + 100000 = 100003 bytes.
  const std::string path = WriteFile("level.bin", std::string("\x00\x01\xff", 3) + Body(100000));
  // Append mode matters: opening for plain output would truncate the file before the load reads
  // it.
  std::ofstream writer(path, std::ios::binary | std::ios::app);  // someone else has it open
  auto loader = HotBytesLoader::Load(path, LoaderMode::Sync);
  ASSERT_TRUE(loader->IsCompleted());
  EXPECT_TRUE(loader->IsSuccess());
  ASSERT_NE(loader->Bytes, nullptr);
  EXPECT_EQ(BytesOf(loader->ResultObject()), std::string("\x00\x01\xff", 3) + Body(100000));
  // Compares addresses, not contents: the field and the result object must share one array.
  EXPECT_EQ(loader->Bytes.get(), std::any_cast<const std::shared_ptr<const HotBytesLoader::ByteArray>&>(
                                     loader->AsyncResult()).get());
  EXPECT_EQ(loader->RefCount(), 1);
  EXPECT_FLOAT_EQ(loader->Progress(), 1);
  EXPECT_EQ(loader->AsyncMessage(), "");
  EXPECT_EQ(HotBytesLoader::LoadSync(path), HotBytesLoader::ReadAllBytes(path));
  EXPECT_EQ(HotBytesLoader::ReadAllBytes(path).size(), 100003u);
}

TEST_F(ByteLoader, sync_load_that_cannot_read_its_file_finishes_failed_at_once_and_reports_why) {
  // A folder exists at its path but has no bytes to read, so it covers a failure other than a
  // missing file.
  std::filesystem::create_directories(folder.path / "a-folder");
  for (const std::string name : {"missing.bin", "a-folder"}) {
    SCOPED_TRACE(name);
    engine::ScopedLogCapture capture;
    const std::string path = (folder.path / name).string();
    auto loader = HotBytesLoader::Load(path, LoaderMode::Sync);
    EXPECT_TRUE(loader->IsCompleted());
    EXPECT_TRUE(loader->IsError());
    EXPECT_FALSE(loader->IsSuccess());
    EXPECT_EQ(loader->Bytes, nullptr);
    EXPECT_FALSE(loader->ResultObject().has_value());
    EXPECT_NE(loader->AsyncMessage().find(name), std::string::npos) << loader->AsyncMessage();
    EXPECT_EQ(capture.Count(engine::LogLevel::Warning, "could not read its file"), 1u);
    // The direct reads pass the file error to their caller.
    EXPECT_THROW(HotBytesLoader::ReadAllBytes(path), std::filesystem::filesystem_error);
    EXPECT_THROW(HotBytesLoader::LoadSync(path), std::filesystem::filesystem_error);
  }
}

TEST_F(ByteLoader, loads_of_one_path_share_a_loader_that_is_revived_from_idle_without_reading_again) {
  const std::string path = WriteFile("shared.bin", "first");
  auto a = HotBytesLoader::Load(path, LoaderMode::Sync);
  auto b = HotBytesLoader::Load(path, LoaderMode::Sync);
  EXPECT_EQ(a, b);
  EXPECT_EQ(AbstractResourceLoader::GetRefCount<HotBytesLoader>(path), 2);
  EXPECT_EQ(AbstractResourceLoader::GetCount<HotBytesLoader>(), 1);
  EXPECT_EQ(AbstractResourceLoader::GetCount<WWWLoader>(), 0);  // pools are per loader type
  a->Release();
  EXPECT_FALSE(a->IsReadyDisposed());
  b->Release();
  EXPECT_TRUE(a->IsReadyDisposed());
  EXPECT_EQ(AbstractResourceLoader::GetRefCount<HotBytesLoader>(path), 0);
  EXPECT_EQ(AbstractResourceLoader::GetCount<HotBytesLoader>(), 1);  // idle, still pooled
  // The file changes while the loader sits idle, so getting "first" below shows that the revived
  // loader kept its old bytes.
  WriteFile("shared.bin", "second");
  auto c = HotBytesLoader::Load(path, LoaderMode::Sync);
  EXPECT_EQ(c, a);
  EXPECT_EQ(c->RefCount(), 1);
  EXPECT_FALSE(c->IsReadyDisposed());
  EXPECT_EQ(BytesOf(c->ResultObject()), "first");
  // Disposed by a sweep, the next load reads the file again.
  c->Release();
  EXPECT_EQ(AbstractResourceLoader::CheckGcCollect(), 1);
  auto d = HotBytesLoader::Load(path, LoaderMode::Sync);
  EXPECT_NE(d, a);
  EXPECT_EQ(BytesOf(d->ResultObject()), "second");
}

TEST_F(ByteLoader, sweeps_run_at_most_once_per_interval_and_take_loaders_idle_long_enough) {
  auto first = HotBytesLoader::Load(WriteFile("1.bin", "1"), LoaderMode::Sync);
  auto second = HotBytesLoader::Load(WriteFile("2.bin", "2"), LoaderMode::Sync);
  EXPECT_FLOAT_EQ(AbstractResourceLoader::GcIntervalTime(), 0.1f);  // on this desktop player
  EXPECT_EQ(AbstractResourceLoader::CheckGcCollect(), 0);           // the first check sweeps: nothing idle
  first->Release();
  Step(1, 0.05);
  EXPECT_EQ(AbstractResourceLoader::CheckGcCollect(), 0);  // 0.05 s after the last sweep: skipped
  EXPECT_FALSE(first->IsDisposedFinished());
  // The clock is now 0.11 s past the last real sweep. The skipped check did not restart the
  // interval: counted from that check, only 0.06 s would have passed and this one would be skipped
  // too.
  Step(1, 0.06);
  EXPECT_EQ(AbstractResourceLoader::CheckGcCollect(), 1);
  EXPECT_TRUE(first->IsDisposedFinished());
  // Idle for less than LoaderDisposeTime: kept, until forced.
  AbstractResourceLoader::LoaderDisposeTime = 30;
  second->Release();
  // Ten seconds is far beyond the 0.1 s interval, so the next check does sweep; it takes nothing
  // because 10 s idle is less than 30.
  Step(1, 10);
  EXPECT_EQ(AbstractResourceLoader::CheckGcCollect(), 0);
  EXPECT_EQ(AbstractResourceLoader::IdleCount(), 1u);
  // Makes the idle loader due but leaves the interval alone. The sweep just above ran at this same
  // clock time, so the interval has to be reset separately before a check collects anything.
  AbstractResourceLoader::ForceReleseUnusedLoaders();
  EXPECT_EQ(AbstractResourceLoader::CheckGcCollect(), 0);  // still within the interval
  AbstractResourceLoader::ForceRefreshGCTime();
  EXPECT_EQ(AbstractResourceLoader::CheckGcCollect(), 1);
  EXPECT_TRUE(second->IsDisposedFinished());
}

TEST_F(ByteLoader, sweep_interval_is_one_second_in_the_windows_and_mac_editors) {
  const std::pair<const char*, float> cases[] = {{"WindowsEditor", 1.0f}, {"OSXEditor", 1.0f},
                                                 {"LinuxEditor", 0.1f}, {"Android", 0.1f},
                                                 {"IPhonePlayer", 0.1f}, {"WindowsPlayer", 0.1f}};
  for (const auto& [platform, interval] : cases) {
    // The interval is looked up from the current platform, so changing the name between calls is
    // enough.
    engine.Application().platform = platform;
    EXPECT_FLOAT_EQ(AbstractResourceLoader::GcIntervalTime(), interval) << platform;
  }
}

TEST_F(ByteLoader, force_timeout_and_force_dispose) {
  const std::string path = WriteFile("f.bin", "f");
  auto loader = HotBytesLoader::Load(path, LoaderMode::Sync);
  // Long enough that no sweep here would take the loader by its age; only ForceTimeout can make it
  // due, as the clock is never stepped.
  AbstractResourceLoader::LoaderDisposeTime = 100;
  loader->ForceTimeout();  // in use: nothing
  EXPECT_EQ(AbstractResourceLoader::IdleCount(), 0u);
  int disposed = 0;
  loader->DisposeEvent.AddListener([&] { ++disposed; });
  loader->Release();
  loader->ForceTimeout();
  // Called directly, the collection does not wait for the interval that CheckGcCollect keeps.
  EXPECT_EQ(AbstractResourceLoader::DoGarbageCollect(), 1);
  EXPECT_EQ(disposed, 1);
  // ForceDispose of a loader in use: out of the pool at once, and disposed once only.
  auto other = HotBytesLoader::Load(path, LoaderMode::Sync);
  // Both loaders add to one counter, so 2 means one disposal each.
  other->DisposeEvent.AddListener([&] { ++disposed; });
  other->ForceDispose();
  EXPECT_EQ(disposed, 2);
  EXPECT_EQ(AbstractResourceLoader::FindLoader(path, typeid(HotBytesLoader)), nullptr);
  // The reference from Load is still held after the forced disposal. Giving it back brings the
  // count to zero, which for a live loader would mean turning idle.
  other->Release();
  EXPECT_EQ(AbstractResourceLoader::IdleCount(), 0u) << "a disposed loader never waits for a sweep again";
  other->ForceTimeout();
  EXPECT_EQ(AbstractResourceLoader::DoGarbageCollect(), 0);
  EXPECT_EQ(disposed, 2);
}

TEST_F(ByteLoader, disposing_an_old_loader_leaves_the_newer_pool_entry_of_its_path) {
  const std::string path = WriteFile("g.bin", "g");
  auto old = HotBytesLoader::Load(path, LoaderMode::Sync);
  // Takes the path out of the pool without touching the loader, so the next Load has to make a
  // second one for the same path.
  AbstractResourceLoader::RemoveURL<HotBytesLoader>(path);
  EXPECT_EQ(AbstractResourceLoader::GetCount<HotBytesLoader>(), 0);
  EXPECT_FALSE(old->IsDisposedFinished());  // only the entry went
  EXPECT_EQ(old->RefCount(), 1);
  auto newer = HotBytesLoader::Load(path, LoaderMode::Sync);
  EXPECT_NE(newer, old);
  // Both loaders have the same path and type, so disposal may remove the entry only if it still
  // points to the loader being disposed.
  old->ForceDispose();
  EXPECT_EQ(AbstractResourceLoader::FindLoader(path, typeid(HotBytesLoader)), newer);
}

TEST_F(ByteLoader, releasing_more_often_than_acquiring_keeps_the_count_at_zero) {
  engine::ScopedLogCapture capture;
  auto loader = HotBytesLoader::Load(WriteFile("h.bin", "h"), LoaderMode::Sync);
  loader->Release();
  // The count is already zero here. The extra release warns, and must neither go below zero nor
  // queue the loader for a sweep twice.
  loader->Release(true);
  EXPECT_EQ(loader->RefCount(), 0);
  EXPECT_EQ(AbstractResourceLoader::IdleCount(), 1u);
  EXPECT_EQ(capture.Count(engine::LogLevel::Warning, "released more often"), 1u);
  // Reviving the loader adds one reference. Had the count dropped to -1 above, this would give 0
  // and a loader in use would look idle.
  EXPECT_EQ(HotBytesLoader::Load(loader->Url(), LoaderMode::Sync)->RefCount(), 1);
}

TEST_F(ByteLoader, async_load_takes_the_body_of_its_url_loader_and_releases_it_once_at_disposal) {
  // The same 3000-byte body comes once over HTTP and once from a file URL, so both kinds go
  // through the same checks.
  for (const std::string& url : {server.Url("/bytes/3000"), "file://" + WriteFile("async.bin", Body(3000))}) {
    SCOPED_TRACE(url);
    auto loader = HotBytesLoader::Load(url, LoaderMode::Async);
    EXPECT_FALSE(loader->IsCompleted());
    // This one reference belongs to the byte loader, which asked for the URL loader under the same
    // URL.
    EXPECT_EQ(AbstractResourceLoader::GetRefCount<WWWLoader>(url), 1);
    StepUntil([&] { return loader->IsCompleted(); });
    ASSERT_TRUE(loader->IsSuccess());
    EXPECT_EQ(BytesOf(loader->ResultObject()), Body(3000));
    EXPECT_FLOAT_EQ(loader->Progress(), 1);
    loader->Release();
    loader->ForceTimeout();
    // Only the byte loader goes in this sweep. Its disposal releases the URL loader, which turns
    // idle during the sweep and is left for the next one.
    EXPECT_EQ(AbstractResourceLoader::DoGarbageCollect(), 1);
    EXPECT_EQ(AbstractResourceLoader::GetRefCount<WWWLoader>(url), 0);  // released: idle now
    EXPECT_EQ(AbstractResourceLoader::IdleCount(), 1u);
    EXPECT_EQ(AbstractResourceLoader::DoGarbageCollect(), 1);  // the URL loader goes too
    EXPECT_EQ(AbstractResourceLoader::GetCount<WWWLoader>(), 0);
  }
}

TEST_F(ByteLoader, async_load_of_a_failing_url_fails) {
  auto loader = HotBytesLoader::Load(server.Url("/missing"), LoaderMode::Async);
  StepUntil([&] { return loader->IsCompleted(); });
  EXPECT_TRUE(loader->IsError());
  // The 404 answer does carry a text body, but it must not be handed out as loaded bytes.
  EXPECT_EQ(loader->Bytes, nullptr);
}

TEST_F(ByteLoader, a_byte_loader_disposed_while_loading_releases_its_url_loader_when_the_load_ends) {
  const std::string url = server.Url("/held/bytes");
  auto loader = HotBytesLoader::Load(url, LoaderMode::Async);
  // Waits until the server has the request, so the load is surely under way; the server then holds
  // its answer until LetAll.
  StepUntil([&] { return Hits("/held/bytes") == 1; });
  loader->Release();
  EXPECT_EQ(AbstractResourceLoader::DoGarbageCollect(), 1);  // disposed, its load still running
  EXPECT_TRUE(loader->IsDisposedFinished());
  EXPECT_EQ(AbstractResourceLoader::GetRefCount<WWWLoader>(url), 1);  // still held by the load
  // The held request is now answered with status 200, so the error below comes from the early
  // release and not from the server.
  LetAll();
  StepUntil([&] { return loader->IsCompleted(); });
  EXPECT_TRUE(loader->IsError());  // it became idle while running
  // Disposal could not give this reference back while the load was still using the URL loader, so
  // the end of the load has to do it; otherwise the URL loader would stay in the pool with a count
  // of 1.
  EXPECT_EQ(AbstractResourceLoader::GetRefCount<WWWLoader>(url), 0);
  EXPECT_EQ(AbstractResourceLoader::IdleCount(), 1u);  // the URL loader, due for the next sweep
}

}  // namespace
}  // namespace loadertest
