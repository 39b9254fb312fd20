// Host mode against a real content server on loopback: the whole update, downloads with their
// limits, tries, checks and resumption, and manifests that must be refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include "support/AssetsFixture.h"
#include "support/SmallFileSystem.h"
#include "ContentServer.h"
#include "platform/engine/Log.h"
#include "platform/web/Client.h"

namespace {

using namespace assets;
using assetstest::ContentServer;
using assetstest::ServedFile;

// Drives the package update against a content server: the constructor builds version 1.0.7 and
// serves it, Open() goes from creating the package through the version request to the manifest,
// and Download() runs a downloader to its end. Tests change what the server answers or what lies
// in the scratch folders between these steps, then look at statuses, recorded requests and the
// cache folder. The callbacks of Download() pile up in progress and errors, and the server's
// request list keeps growing, so repeated rounds clear errors or count from a remembered start. A
// second Open() needs the package destroyed first, because its name is fixed.
class HostPackage : public assetstest::AssetsFixture {
 protected:
  HostPackage() {
    assetstest::WriteSampleContent(scratch / "content");
    built = Build(scratch / "content", "1.0.7", scratch / "served");
    // Every test that later builds another version into this folder calls ServeFolder() again
    // before it opens the package, so the server offers the new build. Keep that order when adding
    // a test.
    server.ServeFolder(scratch / "served");
    std::filesystem::create_directories(scratch / "builtin");
  }
  // The client was given the main queue of the engine, which belongs to the base class. Resetting
  // it here ends it before the other members go, the server among them, and while the engine still
  // exists.
  ~HostPackage() override { web.reset(); }

  // Opens the host-mode package; false (and the failing operation's error) when a step fails.
  std::shared_ptr<Package> Open(std::string* error = nullptr) {
    // The name is the same on each call, so a test that opens again destroys the earlier package
    // first. When a later step fails and null is returned, the package stays registered: the test
    // of the tampered manifest fetches it with GetPackage() to look at its state.
    auto package = AssetSystem::CreatePackage("DefaultPackage");
    auto builtin = FileSystemParameters::CreateDefaultBuiltinFileSystemParameters(hook);
    builtin.rootDirectory = scratch / "builtin";
    auto cache = FileSystemParameters::CreateDefaultCacheFileSystemParameters(
        std::make_shared<BaseUrlRemoteServices>(server.Base()), hook);
    cache.rootDirectory = scratch / "cache";
    cache.fetchAgainOnLoad = fetchAgainOnLoad;
    auto init = package->InitializeAsync(InitializeParameters::Host(builtin, cache));
    StepUntil([&] { return init->IsDone(); });
    auto version = package->RequestPackageVersionAsync(true, 60);
    StepUntil([&] { return version->IsDone(); });
    if (version->Status() != OperationStatus::Succeed) {
      if (error) *error = version->Error();
      return nullptr;
    }
    // The version just received names the manifest to fetch, so this cannot start before the
    // version request has succeeded. A failure here is told apart from a failed version request
    // only by the text in error.
    auto manifest = package->UpdatePackageManifestAsync(version->PackageVersion(), 60);
    StepUntil([&] { return manifest->IsDone(); });
    if (manifest->Status() != OperationStatus::Succeed) {
      if (error) *error = manifest->Error();
      return nullptr;
    }
    return package;
  }
  // A device that never ran the package: no cache, no package, no errors heard.
  void StartOver() {
    // The cache folder goes as well as the package, since the package alone would leave the
    // downloaded bundles for the next Open(). The server's edits and its request list stay, and so
    // does progress: a test that reads progress after a second round would see the first round's
    // entries too.
    std::filesystem::remove_all(scratch / "cache");
    AssetSystem::DestroyPackage("DefaultPackage");
    errors.clear();
  }
  // Runs a downloader to its end, collecting its callbacks.
  void Download(const std::shared_ptr<Downloader>& downloader) {
    // Both callbacks are set before BeginDownload(), so nothing that happens early is missed. They
    // append, so a test that downloads more than once and counts errors has to clear the list in
    // between.
    downloader->onDownloadProgressCallback = [this](const DownloadUpdateData& d) { progress.push_back(d); };
    downloader->onDownloadErrorCallback = [this](const DownloadErrorData& e) { errors.push_back(e); };
    downloader->BeginDownload();
    // The result of the wait is not looked at, so a downloader that is still running after 30
    // seconds simply returns to the caller. Callers therefore check Status() themselves.
    StepUntil([&] { return downloader->IsDone(); }, std::chrono::seconds(30));
  }
  // Looks only in the build of the constructor, version 1.0.7. A test that builds another version
  // must take file names from that build's own result, and the bundle must exist because the
  // lookup is used without a check.
  std::string FileOf(const std::string& bundle) const { return built.manifest.FindBundle(bundle)->file; }
  std::filesystem::path Cached(const std::string& bundle) const { return scratch / "cache/bundles" / FileOf(bundle); }
  // Version "2" of a package of 60 bundles of one 100-byte file each (b0 to b59), served.
  BuildResult ServeSixtySmallBundles() {
    std::string rules = R"({"package": "DefaultPackage", "bundles": [)";
    for (int i = 0; i < 60; ++i) {
      // The comma comes before each entry but the first, which keeps the list valid JSON. The
      // patterns have no star: "F/f1*" would also match f10.txt to f19.txt and break the rule of
      // one file per bundle.
      rules += std::string(i ? "," : "") + R"({"name": "b)" + std::to_string(i) + R"(", "include": ["F/f)" +
               std::to_string(i) + R"("]})";
      // The letter repeats after 26 files: f1 and f27 both hold 100 times 'b'. The bundles are
      // therefore told apart by name, not by what their text says.
      assetstest::WriteFile(scratch / "many/F" / ("f" + std::to_string(i) + ".txt"), std::string(100, 'a' + i % 26));
    }
    assetstest::WriteFile(scratch / "many" / kRulesFileName, rules + "]}");
    auto result = Build(scratch / "many", "2", scratch / "served");
    server.ServeFolder(scratch / "served");
    return result;
  }
  std::size_t TempFiles() const {
    std::size_t n = 0;
    // Counts whatever lies directly in the folder, not only partial files, so a left-over date
    // file shows up too. The folder must exist, because the iterator throws on a missing one; call
    // this after a package has been opened.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(scratch / "cache/temp")) ++n;
    return n;
  }

  // One hook serves the built-in and the cache file system of each Open(), so its call count runs
  // over all packages a test opens.
  std::shared_ptr<assetstest::DesHook> hook = std::make_shared<assetstest::DesHook>();
  ContentServer server;
  // Optional so that the destructor can end the client at a moment of its choosing. The base class
  // is constructed before the members, so the engine's main queue is there to be handed over.
  std::optional<web::Client> web{std::in_place, engine.MainQueue()};
  BuildResult built;
  std::vector<DownloadUpdateData> progress;
  std::vector<DownloadErrorData> errors;
  bool fetchAgainOnLoad = false;  // the cache file system's setting for Open()
};

TEST_F(HostPackage, whole_update_downloads_what_is_missing_and_a_second_start_downloads_nothing) {
  auto package = Open();
  ASSERT_TRUE(package);
  EXPECT_EQ(package->GetPackageVersion(), "1.0.7");
  // Only the version file carries a time stamp; the manifest is saved in the cache.
  auto versionRequests = server.RequestsFor("DefaultPackage.version");
  // Asserted rather than expected, because the next line reads the first element, which must
  // exist.
  ASSERT_EQ(versionRequests.size(), 1u);
  // A prefix test: searching backwards from position 0 can match only at 0, so the result is 0
  // when the query starts with "t=" and npos otherwise. The value after it differs from run to run
  // and is left open.
  EXPECT_EQ(versionRequests[0].query.rfind("t=", 0), 0u) << versionRequests[0].query;
  EXPECT_EQ(server.RequestsFor("DefaultPackage_1.0.7.manifest").at(0).query, "");
  EXPECT_TRUE(std::filesystem::exists(scratch / "cache/manifests/DefaultPackage_1.0.7.manifest"));

  // The first argument is how many files may be in transfer at once and the second how many tries
  // a file gets. With ten allowed and three bundles in the sample content, the limit plays no part
  // here.
  auto downloader = package->CreateResourceDownloader(10, 3, 60);
  EXPECT_EQ(downloader->TotalDownloadCount(), 3);
  std::int64_t total = 0;
  // The cache and the built-in folder are empty at this point, so the downloader's total must be
  // the plain sum over the manifest's bundles.
  for (const auto& b : built.manifest.bundles) total += static_cast<std::int64_t>(b.size);
  EXPECT_EQ(downloader->TotalDownloadBytes(), total);
  Download(downloader);
  ASSERT_EQ(downloader->Status(), OperationStatus::Succeed) << downloader->Error();
  // Guards the calls of back() below, which are undefined on an empty vector. The last report must
  // show the full totals, and the loop after it shows that the byte count never falls on the way
  // there.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().currentDownloadCount, 3);
  EXPECT_EQ(progress.back().totalDownloadCount, 3);
  EXPECT_EQ(progress.back().currentDownloadBytes, total);
  EXPECT_EQ(progress.back().totalDownloadBytes, total);
  for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i].currentDownloadBytes, progress[i - 1].currentDownloadBytes);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(TempFiles(), 0u);
  for (const auto& b : built.manifest.bundles)
    EXPECT_EQ(assetstest::ReadFile(scratch / "cache/bundles" / b.file), assetstest::ReadFile(scratch / "served" / b.file));
  for (const auto& r : server.Requests()) {  // everything but the version file is immutable under its name
    if (r.path != "DefaultPackage.version") {
      EXPECT_EQ(r.query, "") << r.path;
    }
  }

  // Plain and encrypted bundles load from the cache.
  auto code = package->LoadAssetSync<TextAsset>("Scripts/HotUpdate.dll");
  ASSERT_EQ(code.Status(), OperationStatus::Succeed) << code.LastError();
  // The count is still 1 after three bundles were downloaded and one encrypted asset was loaded,
  // so storing and checking the downloads made no synchronous call of the hook; only the load did.
  EXPECT_EQ(hook->syncCalls, 1);
  EXPECT_EQ(package->LoadAssetSync<SpriteAtlas>("Atlas/ui").Status(), OperationStatus::Succeed);

  // The next start: the manifest comes from the cache, and nothing is missing.
  AssetSystem::DestroyPackage("DefaultPackage");
  auto again = Open();
  ASSERT_TRUE(again);
  EXPECT_EQ(server.RequestsFor("DefaultPackage_1.0.7.manifest").size(), 1u);
  EXPECT_EQ(again->CreateResourceDownloader(10, 3, 60)->TotalDownloadCount(), 0);
}

TEST_F(HostPackage, bundles_of_the_builtin_copy_are_not_downloaded_and_a_cached_file_of_the_wrong_size_is_fetched_again) {
  // The built-in copy holds version 1.0.7; the server offers 1.0.8, in which only a text changed.
  Build(scratch / "content", "1.0.7", scratch / "builtin");
  assetstest::WriteFile(scratch / "content/TextAssets/version.txt", "first\r\n1.0.8\r\n");
  auto next = Build(scratch / "content", "1.0.8", scratch / "served");
  server.ServeFolder(scratch / "served");
  // The cache is listed by name alone, so a cached file of the wrong size is found by the read
  // that checks it: refused, removed, and then the one file the next downloader fetches.
  const std::string changed = next.manifest.FindBundle("main")->file;
  assetstest::WriteFile(scratch / "cache/bundles" / changed, "short");
  auto package = Open();
  ASSERT_TRUE(package);
  EXPECT_EQ(package->GetPackageVersion(), "1.0.8");
  {
    // Catches the log only for the one load that is meant to fail. The count of 1 below also shows
    // that the damage is reported once and not again on the way out.
    engine::ScopedLogCapture log;
    EXPECT_EQ(package->LoadAssetSync<TextAsset>("TextAssets/version").Status(), OperationStatus::Failed);
    EXPECT_EQ(log.Count(engine::LogLevel::Error, "the cached " + changed), 1u);
  }
  EXPECT_FALSE(std::filesystem::exists(scratch / "cache/bundles" / changed));
  auto downloader = package->CreateResourceDownloader(10, 3, 60);
  // The unchanged bundles come from the built-in copy of 1.0.7 and the damaged file is gone from
  // the cache, which leaves just the new "main". Without the failed load above, the cached file of
  // 5 bytes would still be taken as present.
  ASSERT_EQ(downloader->TotalDownloadCount(), 1);
  Download(downloader);
  ASSERT_EQ(downloader->Status(), OperationStatus::Succeed) << downloader->Error();
  EXPECT_EQ(package->LoadAssetSync<TextAsset>("TextAssets/version").GetAssetObject<TextAsset>()->text(), "first\r\n1.0.8\r\n");
  EXPECT_EQ(package->LoadAssetSync("Scripts/HotUpdate.dll").Status(), OperationStatus::Succeed);  // built-in
}

TEST_F(HostPackage, the_downloader_keeps_to_its_concurrency_limit) {
  // Twelve files that take a while each.
  assetstest::WriteFile(scratch / "many" / kRulesFileName, R"({"package": "DefaultPackage", "bundles": [)"
                        R"({"name": "b0", "include": ["F/f0*"]}, {"name": "b1", "include": ["F/f1*"]},)"
                        R"({"name": "b2", "include": ["F/f2*"]}, {"name": "b3", "include": ["F/f3*"]},)"
                        R"({"name": "b4", "include": ["F/f4*"]}, {"name": "b5", "include": ["F/f5*"]},)"
                        R"({"name": "b6", "include": ["F/f6*"]}, {"name": "b7", "include": ["F/f7*"]},)"
                        R"({"name": "b8", "include": ["F/f8*"]}, {"name": "b9", "include": ["F/f9*"]},)"
                        R"({"name": "ba", "include": ["F/fa*"]}, {"name": "bb", "include": ["F/fb*"]}]})");
  for (const char c : std::string("0123456789ab")) assetstest::WriteFile(scratch / "many/F" / (std::string("f") + c + ".txt"), std::string(5000, c));
  auto many = Build(scratch / "many", "2", scratch / "served");
  server.ServeFolder(scratch / "served");
  // The delay makes the answers overlap. Without it a file could be finished before the next one
  // was asked for, and the server might never see three requests at once, as the last check
  // demands.
  for (const auto& b : many.manifest.bundles) server.Edit(b.file, [](ServedFile& f) { f.delayMs = 60; });
  auto package = Open();
  ASSERT_TRUE(package);
  auto downloader = package->CreateResourceDownloader(3, 3, 60);
  ASSERT_EQ(downloader->TotalDownloadCount(), 12);
  int most = 0;
  // The running count is sampled in the callback and once per step, which can miss a short peak,
  // so this figure is only held to at most 3. The peaks kept by the downloader and by the server
  // miss nothing and must be exactly 3.
  downloader->onDownloadProgressCallback = [&](const DownloadUpdateData&) { most = std::max(most, downloader->RunningCount()); };
  downloader->BeginDownload();
  StepUntil([&] {
    most = std::max(most, downloader->RunningCount());
    return downloader->IsDone();
  });
  EXPECT_EQ(downloader->Status(), OperationStatus::Succeed) << downloader->Error();
  EXPECT_EQ(downloader->PeakRunningCount(), 3);
  EXPECT_LE(most, 3);
  EXPECT_EQ(server.PeakActive(), 3);
}

TEST_F(HostPackage, a_file_gets_three_tries_and_fails_the_downloader_with_the_error_callback_after_them) {
  engine::ScopedLogCapture log;
  // Both rounds make three requests: with 2 failures the third try succeeds, with 3 failures the
  // third is the last one allowed. The request count alone cannot tell them apart, so status,
  // callback and cached file are checked for each.
  for (const int failures : {2, 3}) {
    SCOPED_TRACE(failures);
    StartOver();
    // StartOver() does not empty the server's list, so the second round would otherwise count the
    // first round's requests as well.
    const auto before = server.RequestsFor(FileOf("main")).size();
    server.Edit(FileOf("main"), [&](ServedFile& f) { f.failures = failures; });
    auto package = Open();
    ASSERT_TRUE(package);
    auto downloader = package->CreateResourceDownloader(10, 3, 60);
    Download(downloader);
    EXPECT_EQ(server.RequestsFor(FileOf("main")).size() - before, 3u);
    if (failures == 2) {
      EXPECT_EQ(downloader->Status(), OperationStatus::Succeed) << downloader->Error();
      EXPECT_TRUE(errors.empty());
      EXPECT_TRUE(std::filesystem::exists(Cached("main")));
    } else {
      EXPECT_EQ(downloader->Status(), OperationStatus::Failed);
      // One error for one file: the tries that failed before the last one are not reported through
      // the callback, as the round with 2 failures also shows.
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].fileName, FileOf("main"));
      EXPECT_EQ(errors[0].packageName, "DefaultPackage");
      EXPECT_NE(errors[0].errorInfo.find("ProtocolError"), std::string::npos) << errors[0].errorInfo;
      EXPECT_FALSE(std::filesystem::exists(Cached("main")));
    }
  }
}

TEST_F(HostPackage, a_try_that_moved_the_file_on_does_not_count_and_a_file_that_stops_moving_fails_after_three) {
  // A 3 MB file whose connection drops again and again.
  std::string big(3'000'000, '\0');
  // The bytes vary along the file, beginning 0, 187, 119. In a file of equal bytes, a piece
  // continued at the wrong offset could still give the right content and pass the hash.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  assetstest::WriteFile(scratch / "content/Data/big.bytes", big);
  auto grown = Build(scratch / "content", "2", scratch / "served");
  server.ServeFolder(scratch / "served");
  const std::string name = grown.manifest.FindBundle("main")->file;
  struct Case {
    const char* what;
    // Two ways to drop the connection: after a fixed amount in each answer, or at one fixed place
    // in the file. A case uses one and switches the other off, with 0 for cutEvery or npos for
    // cutAt.
    std::size_t cutEvery, cutAt;
    bool completes;
    std::size_t requests;
  };
  // In the first case 3,000,000 bytes in steps of 262,144 need 11 full steps and a twelfth request
  // for the rest. In the second, the first request reaches byte 1,048,576 and the next three add
  // nothing; those three are the tries that count, which makes four requests.
  const Case cases[] = {
      // Twelve tries, each a step further: no tip for a file that keeps arriving.
      {"reset every 256 KiB", 256 << 10, std::string::npos, true, 12},
      // The first try moves the file on; the three after it get no further.
      {"reset at the same byte every time", 0, 1 << 20, false, 4},
  };
  engine::ScopedLogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartOver();
    server.Edit(name, [&](ServedFile& f) {
      // Both fields are written in each round, so the cut of the case before does not stay in
      // force.
      f.cutEvery = c.cutEvery;
      f.cutAt = c.cutAt;
    });
    const auto before = server.RequestsFor(name).size();
    auto package = Open();
    ASSERT_TRUE(package);
    auto downloader = package->CreateResourceDownloader(10, 3, 60);
    Download(downloader);
    EXPECT_EQ(server.RequestsFor(name).size() - before, c.requests);
    if (c.completes) {
      EXPECT_EQ(downloader->Status(), OperationStatus::Succeed) << downloader->Error();
      EXPECT_TRUE(errors.empty());
      EXPECT_EQ(assetstest::ReadFile(scratch / "cache/bundles" / name).size(), grown.manifest.FindBundle("main")->size);
    } else {
      EXPECT_EQ(downloader->Status(), OperationStatus::Failed);
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].fileName, name);
    }
  }
}

TEST_F(HostPackage, between_two_frames_the_client_keeps_starting_files_beyond_twice_the_concurrency) {
  ServeSixtySmallBundles();
  auto package = Open();
  ASSERT_TRUE(package);
  auto downloader = package->CreateResourceDownloader(3, 3, 60);
  ASSERT_EQ(downloader->TotalDownloadCount(), 60);
  // Taken after Open(), so the version and manifest requests are not counted as downloads.
  const auto before = server.Requests().size();
  downloader->BeginDownload();
  Step();  // one frame sends; the files after it start on the I/O thread alone
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Only sleeps and never steps, so requests beyond the first batch cannot come from a frame. Six
  // is twice the limit of 3. The loop also ends at the deadline, which is why the count is checked
  // again after it.
  while (server.Requests().size() - before <= 6 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_GT(server.Requests().size() - before, 6u);
  StepUntil([&] { return downloader->IsDone(); });
  EXPECT_EQ(downloader->Status(), OperationStatus::Succeed) << downloader->Error();
  // Starting files without a frame must not loosen the limit: the server still never sees more
  // than three at once.
  EXPECT_LE(server.PeakActive(), 3);
}

TEST_F(HostPackage, between_frames_the_downloader_takes_what_ended_and_sends_on_and_succeeds_in_the_next_frame) {
  const auto many = ServeSixtySmallBundles();
  auto package = Open();
  ASSERT_TRUE(package);
  auto downloader = package->CreateResourceDownloader(3, 3, 60);
  ASSERT_EQ(downloader->TotalDownloadCount(), 60);
  const auto before = server.Requests().size();
  downloader->BeginDownload();
  Step();  // the frame that sends the first files (as many as the lead, well under 60)
  // No frame from here: only what a paced host runs between frames.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (server.Requests().size() - before < 60 && std::chrono::steady_clock::now() < deadline) {
    // Runs only what has arrived, without a frame. It is needed in the loop because ended files
    // have to be taken before more are sent; the frame before sent only a part of the 60.
    engine.RunArrived();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Exactly 60, so each file was asked for once and none was tried again.
  EXPECT_EQ(server.Requests().size() - before, 60u);
  // All files have been requested by now, but the last ones may still be arriving. Up to 200
  // rounds of 5 ms give them about a second to be taken, still without a frame.
  for (int i = 0; i < 200 && downloader->CurrentDownloadCount() < 60; ++i) {
    engine.RunArrived();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(downloader->CurrentDownloadCount(), 60);
  EXPECT_FALSE(downloader->IsDone()) << "the download ends in a frame, not between frames";
  // A single frame must be enough to finish, since all 60 files are already counted.
  Step();
  EXPECT_EQ(downloader->Status(), OperationStatus::Succeed) << downloader->Error();
  EXPECT_TRUE(std::filesystem::exists(scratch / "cache/bundles" / many.manifest.FindBundle("b59")->file));
  EXPECT_LE(server.PeakActive(), 3);
}

TEST_F(HostPackage, an_endless_version_file_or_manifest_ends_at_its_cap_and_a_local_file_address_is_refused) {
  engine::ScopedLogCapture log;
  struct Case {
    const char* what;
    std::string endless;  // the served file that never ends, if any
    std::string base;     // the content address, when not the server's
    std::string error;
  };
  // An empty endless leaves all served files as they are, and an empty base means the server's own
  // address. The version file stops at 4096 bytes and the manifest at 67,108,864, which is 64 MiB.
  // The third case fails at the version request, as no address but http or https is accepted.
  const Case cases[] = {
      {"endless version file", VersionFileName("DefaultPackage"), "", "limit of 4096 bytes"},
      {"endless manifest", ManifestFileName("DefaultPackage", "1.0.7"), "", "larger than the 67108864 bytes its file may hold"},
      {"file:// content address", "", "file://" + (scratch / "served").string(), "only http:// and https://"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AssetSystem::DestroyPackage("DefaultPackage");
    if (!c.endless.empty()) server.Edit(c.endless, [](ServedFile& f) { f.endless = true; });
    // The steps of Open() are written out here because the content address changes from case to
    // case, while Open() always uses the server's.
    auto package = AssetSystem::CreatePackage("DefaultPackage");
    auto builtin = FileSystemParameters::CreateDefaultBuiltinFileSystemParameters(hook);
    builtin.rootDirectory = scratch / "builtin";
    auto cache = FileSystemParameters::CreateDefaultCacheFileSystemParameters(
        std::make_shared<BaseUrlRemoteServices>(c.base.empty() ? server.Base() : c.base), hook);
    cache.rootDirectory = scratch / "cache";
    auto init = package->InitializeAsync(InitializeParameters::Host(builtin, cache));
    StepUntil([&] { return init->IsDone(); });
    std::string error;
    auto version = package->RequestPackageVersionAsync(true, 60);
    StepUntil([&] { return version->IsDone(); });
    // The endless manifest can only be reached once the version request has succeeded, so that
    // case fails one step later than the others. The error is taken from whichever step failed.
    if (version->Status() == OperationStatus::Succeed) {
      auto manifest = package->UpdatePackageManifestAsync(version->PackageVersion(), 60);
      StepUntil([&] { return manifest->IsDone(); });
      EXPECT_EQ(manifest->Status(), OperationStatus::Failed);
      error = manifest->Error();
    } else {
      error = version->Error();
    }
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(scratch / "cache/temp" / (ManifestFileName("DefaultPackage", "1.0.7") + ".download")));
    // Undone before the next case: with an endless version file still in place, the manifest case
    // would stop at the version request and never reach its own cap.
    if (!c.endless.empty()) server.Edit(c.endless, [](ServedFile& f) { f.endless = false; });
  }
  EXPECT_EQ(log.Count(engine::LogLevel::Error, "is refused: only http:// and https://"), 1u);
}

TEST_F(HostPackage, wrong_bytes_or_more_bytes_than_the_manifest_says_never_enter_the_cache) {
  const std::string name = FileOf("main");
  const std::string original = assetstest::ReadFile(scratch / "served" / name);
  std::string tenfold;
  for (int i = 0; i < 10; ++i) tenfold += original;
  struct Case {
    const char* what;
    ServedFile served;
    std::string error;  // in the error callback's text
  };
  // The changed file keeps its length, so the size cannot give it away and only the hash can. The
  // tenfold file is the opposite case, stopped by its size before a hash matters.
  ServedFile changed{original};
  changed.wrongBytes = true;
  // Ten times the bytes are cut off as they arrive (no file grows past its manifest size).
  const Case cases[] = {
      {"one byte changed", changed, "SHA-256 mismatch"},
      {"ten times the bytes", ServedFile{tenfold}, "larger than the " + std::to_string(original.size())},
  };
  engine::ScopedLogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartOver();
    // Replaces the whole served entry, not just its bytes, so nothing set for the case before
    // remains.
    server.Edit(name, [&](ServedFile& f) { f = c.served; });
    const auto before = server.RequestsFor(name).size();
    auto package = Open();
    ASSERT_TRUE(package);
    auto downloader = package->CreateResourceDownloader(10, 3, 60);
    Download(downloader);
    EXPECT_EQ(downloader->Status(), OperationStatus::Failed);
    // Bytes did arrive in each of these tries, yet each counts against the three. Moving a file on
    // excuses a dropped connection, not content that is refused.
    EXPECT_EQ(server.RequestsFor(name).size() - before, 3u);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].errorInfo.find(c.error), std::string::npos) << errors[0].errorInfo;
    EXPECT_FALSE(std::filesystem::exists(Cached("main")));
    // A partial file left here would be continued by the next download, which would then build on
    // bytes already known to be wrong.
    EXPECT_FALSE(std::filesystem::exists(scratch / "cache/temp" / (name + ".part")));
    EXPECT_EQ(package->LoadAssetSync("TextAssets/version").Status(), OperationStatus::Failed);
  }
}

// Ways a file can be damaged on the device after a package listed it.
struct Damage {
  const char* what;
  // A plain function pointer, which the lambdas in the table below convert to because they capture
  // nothing. An entry that captures a variable would not compile.
  void (*apply)(const std::filesystem::path& file);
};

void FlipByte(const std::filesystem::path& file, std::uintmax_t at) {
  // Changes one bit and keeps the length, so a check of the size alone would not notice. The
  // offset must lie inside the file: past the end the read fails, the stream stays in its failed
  // state and nothing is written.
  std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
  io.seekg(static_cast<std::streamoff>(at));
  const char byte = static_cast<char>(io.get() ^ 0x01);
  // The stream has one position for reading and writing, and the read moved it on by one, so it
  // must go back. A file stream also needs a seek between reading and writing.
  io.seekp(static_cast<std::streamoff>(at));
  io.put(byte);
}

// The first two entries keep the file's size, truncation changes it, and the last two leave no
// regular file under the name. The first needs a file of at least 3 bytes.
const Damage kDamages[] = {
    {"a flipped byte near the end", [](const auto& f) { FlipByte(f, std::filesystem::file_size(f) - 3); }},
    {"a flipped byte in the bundle table", [](const auto& f) { FlipByte(f, 10); }},
    {"truncated", [](const auto& f) { std::filesystem::resize_file(f, std::filesystem::file_size(f) / 2); }},
    {"removed", [](const auto& f) { std::filesystem::remove(f); }},
    {"replaced by a directory", [](const auto& f) {
       std::filesystem::remove(f);
       // The folder inside makes the directory non-empty, so a plain remove() of the path would
       // fail. The tests expect the path to be gone, which takes a removal with all contents.
       std::filesystem::create_directories(f / "inside");
     }},
};

TEST_F(HostPackage, a_cached_bundle_that_fails_its_check_is_removed_and_the_next_downloader_fetches_it_again) {
  struct Target {
    const char* bundle;
    const char* location;
    const char* source;  // the asset's file in the content source
    bool async;          // read and checked on the worker, else on the calling frame
  };
  for (const Target target : {Target{"code", "Scripts/HotUpdate.dll", "Scripts/HotUpdate.dll.bytes", false},
                              Target{"code", "Scripts/HotUpdate.dll", "Scripts/HotUpdate.dll.bytes", true},
                              Target{"main", "TextAssets/version", "TextAssets/version.txt", true}}) {
    const std::string served = assetstest::ReadFile(scratch / "content" / target.source);
    for (const auto& damage : kDamages) {
      SCOPED_TRACE(std::string(target.bundle) + (target.async ? " async, " : ", ") + damage.what);
      std::filesystem::remove_all(scratch / "cache");
      AssetSystem::DestroyPackage("DefaultPackage");
      auto package = Open();
      ASSERT_TRUE(package);
      // The bundles are first downloaded whole and only then damaged, so the package has already
      // counted the file as present. Damage done before Open() would test the listing instead.
      Download(package->CreateResourceDownloader(10, 3, 60));
      damage.apply(Cached(target.bundle));

      // Begins after the download, so the error count below covers the load alone.
      engine::ScopedLogCapture log;
      auto handle = target.async ? package->LoadAssetAsync(target.location) : package->LoadAssetSync(target.location);
      StepUntil([&] { return handle.IsDone(); });
      EXPECT_EQ(handle.Status(), OperationStatus::Failed);
      EXPECT_FALSE(std::filesystem::exists(Cached(target.bundle)));
      ASSERT_EQ(package->DamagedFiles().size(), 1u);
      EXPECT_EQ(package->DamagedFiles()[0].file, FileOf(target.bundle));
      EXPECT_FALSE(package->DamagedFiles()[0].builtin);
      EXPECT_EQ(log.Count(engine::LogLevel::Error, "the cached " + FileOf(target.bundle)), 1u);

      auto downloader = package->CreateResourceDownloader(10, 3, 60);
      // Just the one file: removing the damaged bundle must leave the other cached bundles alone.
      EXPECT_EQ(downloader->TotalDownloadCount(), 1);
      Download(downloader);
      ASSERT_EQ(downloader->Status(), OperationStatus::Succeed) << downloader->Error();
      // The same package loads the same location again, so the earlier failure must not be
      // remembered. The text is compared with the content source, which for the encrypted bundle
      // shows that it was decrypted as well.
      auto again = package->LoadAssetSync<TextAsset>(target.location);
      ASSERT_EQ(again.Status(), OperationStatus::Succeed) << again.LastError();
      EXPECT_EQ(again.GetAssetObject<TextAsset>()->text(), served);
    }
  }
}

TEST_F(HostPackage, with_fetch_again_on_load_a_load_that_finds_its_file_damaged_fetches_it_and_completes) {
  // The built-in copy holds the same version as the server: a damaged built-in file is fetched
  // into the cache like a damaged cached one.
  Build(scratch / "content", "1.0.7", scratch / "builtin-whole");
  // Read by Open() when it fills in the cache parameters, so it has to be set before the package
  // is opened.
  fetchAgainOnLoad = true;
  struct Target {
    const char* what;
    const char* bundle;
    const char* location;
    const char* source;
    bool builtin;  // the file damaged is the built-in copy's (else the cache's)
  };
  const Target targets[] = {
      {"cached encrypted", "code", "Scripts/HotUpdate.dll", "Scripts/HotUpdate.dll.bytes", false},
      {"cached plain", "main", "TextAssets/version", "TextAssets/version.txt", false},
      {"built-in encrypted", "code", "Scripts/HotUpdate.dll", "Scripts/HotUpdate.dll.bytes", true},
      {"built-in plain", "main", "TextAssets/version", "TextAssets/version.txt", true},
  };
  for (const Target& target : targets) {
    const std::string served = assetstest::ReadFile(scratch / "content" / target.source);
    for (const bool async : {false, true}) {
      for (const auto& damage : kDamages) {
        SCOPED_TRACE(std::string(target.what) + (async ? " async, " : ", ") + damage.what);
        std::filesystem::remove_all(scratch / "cache");
        std::filesystem::remove_all(scratch / "builtin");
        AssetSystem::DestroyPackage("DefaultPackage");
        // Each round needs a fresh copy because the damage is done to it. For the cached targets
        // the built-in folder stays away altogether, so all bundles are missing there and the
        // downloader puts them into the cache.
        if (target.builtin) std::filesystem::copy(scratch / "builtin-whole", scratch / "builtin");
        auto package = Open();
        ASSERT_TRUE(package);
        // With a whole built-in copy there is nothing to download, so the cache has no bundles
        // when a built-in file is damaged. The copy found there later can only come from the load.
        if (!target.builtin) Download(package->CreateResourceDownloader(10, 3, 60));
        const std::filesystem::path damaged =
            (target.builtin ? scratch / "builtin" : scratch / "cache/bundles") / FileOf(target.bundle);
        damage.apply(damaged);

        engine::ScopedLogCapture log;
        auto handle = async ? package->LoadAssetAsync(target.location) : package->LoadAssetSync(target.location);
        // A synchronous load must be finished when it returns, even though it had to fetch the
        // file from the server on the way.
        EXPECT_TRUE(async || handle.IsDone());
        StepUntil([&] { return handle.IsDone(); });
        ASSERT_EQ(handle.Status(), OperationStatus::Succeed) << handle.LastError();
        EXPECT_EQ(handle.GetAssetObject<TextAsset>()->text(), served);
        EXPECT_EQ(assetstest::ReadFile(Cached(target.bundle)), assetstest::ReadFile(scratch / "served" / FileOf(target.bundle)));
        // The file is still listed as damaged, because the damage was found, but not as
        // unrepaired, because the fetch worked. The two lists answer different questions.
        EXPECT_TRUE(package->UnrepairedFiles().empty());
        ASSERT_EQ(package->DamagedFiles().size(), 1u);
        EXPECT_EQ(package->DamagedFiles()[0].builtin, target.builtin);
        EXPECT_EQ(log.Count(engine::LogLevel::Info, FileOf(target.bundle) + " (bundle " + target.bundle + ") fetched again"), 1u);
      }
    }
  }
}

TEST_F(HostPackage, a_load_whose_file_cannot_be_fetched_again_fails_and_names_it_unrepaired) {
  fetchAgainOnLoad = true;
  auto package = Open();
  ASSERT_TRUE(package);
  Download(package->CreateResourceDownloader(10, 3, 60));
  FlipByte(Cached("main"), 10);
  // Set only after the first download, which has to succeed. 100 failures are far more than the
  // fetch of one load uses up, so no try can get through.
  server.Edit(FileOf("main"), [](ServedFile& file) { file.failures = 100; });
  engine::ScopedLogCapture log;
  auto handle = package->LoadAssetSync("TextAssets/version");
  ASSERT_EQ(handle.Status(), OperationStatus::Failed);
  EXPECT_NE(handle.LastError().find("could not be fetched again"), std::string::npos) << handle.LastError();
  EXPECT_EQ(package->UnrepairedFiles(), std::vector<std::string>{FileOf("main")});
  // The damaged file goes even though nothing replaces it, which lets a later downloader see it as
  // missing.
  EXPECT_FALSE(std::filesystem::exists(Cached("main")));
}

TEST_F(HostPackage, the_file_check_takes_the_bundles_asked_first_and_removes_what_fails_for_the_next_downloader) {
  Build(scratch / "content", "1.0.7", scratch / "builtin");
  auto package = Open();
  ASSERT_TRUE(package);
  // Everything is built in: the cache gets the two bundles the built-in copy is made to lack.
  for (const char* bundle : {"scenes", "main"}) std::filesystem::remove(scratch / "builtin" / FileOf(bundle));
  // The package open so far saw a complete built-in folder. Opening it anew makes it list the
  // folder without the two files, and only then does the downloader fetch them.
  AssetSystem::DestroyPackage("DefaultPackage");
  package = Open();
  Download(package->CreateResourceDownloader(10, 3, 60));
  FlipByte(Cached("main"), 10);
  FlipByte(Cached("scenes"), std::filesystem::file_size(Cached("scenes")) / 2);
  // The third damaged file lies in the built-in copy and belongs to a bundle the check below is
  // not asked to take first, so it should be found last.
  FlipByte(scratch / "builtin" / FileOf("code"), 10);

  engine::ScopedLogCapture log;
  // One lane, so the order in which the damage is found is the order of the check.
  auto check = package->CheckFilesAsync({"TextAssets/version", "Scenes/"}, 1);
  ASSERT_TRUE(StepUntil([&] { return check->IsDone(); }));
  ASSERT_EQ(check->Status(), OperationStatus::Succeed) << check->Error();
  // The locations passed in set the order, not the extent: the check covers all bundles of the
  // manifest.
  EXPECT_EQ(check->TotalCount(), built.manifest.bundles.size());
  EXPECT_EQ(check->CheckedCount(), check->TotalCount());
  EXPECT_EQ(check->DamagedCount(), 3u);
  std::vector<std::string> found;
  for (const auto& damaged : package->DamagedFiles()) {
    EXPECT_TRUE(damaged.byCheck);
    found.push_back(damaged.file);
  }
  // "main" comes first through "TextAssets/version", "scenes" second through "Scenes/", and
  // "code", which was not asked for, last. With more than one lane the files would be read side by
  // side and this order could vary.
  EXPECT_EQ(found, (std::vector<std::string>{FileOf("main"), FileOf("scenes"), FileOf("code")}));
  EXPECT_EQ(log.Count(engine::LogLevel::Error, "the built-in copy's " + FileOf("code")), 1u);
  EXPECT_FALSE(std::filesystem::exists(Cached("main")));

  auto downloader = package->CreateResourceDownloader(10, 3, 60);
  // The two cached files were removed, and the built-in one counts as missing too, so its
  // replacement goes into the cache.
  EXPECT_EQ(downloader->TotalDownloadCount(), 3);
  Download(downloader);
  ASSERT_EQ(downloader->Status(), OperationStatus::Succeed) << downloader->Error();
  auto again = package->CheckFilesAsync();
  ASSERT_TRUE(StepUntil([&] { return again->IsDone(); }));
  // The built-in "code" is still the damaged one on disk, yet nothing is found: once a good copy
  // is cached, that copy is the one that counts.
  EXPECT_EQ(again->DamagedCount(), 0u);
  EXPECT_EQ(package->LoadAssetSync<TextAsset>("Scripts/HotUpdate.dll").Status(), OperationStatus::Succeed);
}

// The names of the files and folders in a folder.
std::set<std::string> Names(const std::filesystem::path& folder) {
  // Takes only what lies directly in the folder and does not tell files from folders, so a stray
  // folder would make the comparisons below fail. A missing folder throws.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST_F(HostPackage, the_cache_lets_go_of_older_versions_only_once_the_current_one_is_complete) {
  auto package = Open();
  ASSERT_TRUE(package);
  Download(package->CreateResourceDownloader(10, 3, 60));
  const auto old = Names(scratch / "cache/bundles");
  // 1.0.8 changes one bundle; the built-in copy has a file whose name the cache also holds.
  assetstest::WriteFile(scratch / "content/TextAssets/version.txt", "first\r\n1.0.8\r\n");
  auto next = Build(scratch / "content", "1.0.8", scratch / "served");
  server.ServeFolder(scratch / "served");
  assetstest::WriteFile(scratch / "builtin/leftover.bundle", "shipped");
  // The name exists in the built-in folder as well, and that is what lets it stay, though no
  // manifest lists it. The stray folder and the partial file written next have no such tie and
  // must go.
  assetstest::WriteFile(scratch / "cache/bundles/leftover.bundle", "kept");
  std::filesystem::create_directories(scratch / "cache/bundles/stray-folder/inside");
  assetstest::WriteFile(scratch / "cache/temp/gone_0000.bundle.part", "partial of a version no longer offered");
  AssetSystem::DestroyPackage("DefaultPackage");
  package = Open();
  ASSERT_TRUE(package);
  ASSERT_EQ(package->GetPackageVersion(), "1.0.8");

  engine::ScopedLogCapture log;
  auto refused = package->ClearUnusedCacheFilesAsync();
  StepUntil([&] { return refused->IsDone(); });
  EXPECT_EQ(refused->Status(), OperationStatus::Failed);
  // One file is lacking because only "main" differs between the versions; the others are already
  // cached under the same names.
  EXPECT_NE(refused->Error().find("lacks 1 files"), std::string::npos) << refused->Error();
  // A refused clearing removes nothing, not even the old "main" that 1.0.8 no longer uses.
  for (const auto& name : old) EXPECT_TRUE(std::filesystem::exists(scratch / "cache/bundles" / name)) << name;

  Download(package->CreateResourceDownloader(10, 3, 60));
  ASSERT_TRUE(Run(package->ClearUnusedCacheFilesAsync()));
  // The bundles of 1.0.8 and the one name shared with the built-in folder, nothing else. The old
  // "main" is absent from this set, so the comparison also proves that it was removed.
  std::set<std::string> expected = {"leftover.bundle"};
  for (const auto& b : next.manifest.bundles) expected.insert(b.file);
  EXPECT_EQ(Names(scratch / "cache/bundles"), expected);
  EXPECT_EQ(Names(scratch / "cache/manifests"), std::set<std::string>{"DefaultPackage_1.0.8.manifest"});
  EXPECT_TRUE(Names(scratch / "cache/temp").empty());
  EXPECT_EQ(package->LoadAssetSync<TextAsset>("TextAssets/version").GetAssetObject<TextAsset>()->text(), "first\r\n1.0.8\r\n");
}

// [SECTION] Storage

TEST_F(HostPackage, a_download_without_room_or_into_a_read_only_cache_fails_before_writing_and_names_the_storage) {
  testing_support::SmallFileSystem disk(scratch / "cache", 8 << 20);  // less than the margin alone
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  auto package = Open();
  ASSERT_TRUE(package);
  engine::ScopedLogCapture log;
  for (const bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only" : "too small");
    if (readOnly) {
      // The disk is first made larger, to 64 MiB, so that room is no longer a reason to fail and
      // being read-only is the only one left.
      ASSERT_TRUE(disk.Resize(64 << 20) && disk.SetReadOnly(true)) << disk.Why();
    }
    errors.clear();
    auto downloader = package->CreateResourceDownloader(10, 3, 60);
    Download(downloader);
    EXPECT_EQ(downloader->Status(), OperationStatus::Failed);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].storage);
    // The name is empty because the fault is the storage's and not that of one file. For the same
    // reason there is one error and not one per bundle.
    EXPECT_EQ(errors[0].fileName, "");
    EXPECT_EQ(errors[0].readOnly, readOnly);  // told apart, so the tip can name which it is
    if (readOnly) {
      EXPECT_NE(errors[0].errorInfo.find("cannot be written"), std::string::npos) << errors[0].errorInfo;
    } else {
      // A disk of 8 MiB cannot meet a need that includes a margin of 16 MiB, however small the
      // bundles are.
      EXPECT_GT(errors[0].neededBytes, errors[0].freeBytes);
      EXPECT_GE(errors[0].neededBytes, 16u << 20);  // the margin
      EXPECT_EQ(errors[0].freeBytes, disk.Free());
    }
    // The request list covers both rounds, so this also shows that the room is looked at before
    // anything is asked of the server.
    EXPECT_TRUE(server.RequestsFor(FileOf("main")).empty());
    EXPECT_EQ(TempFiles(), 0u);
  }
  ASSERT_TRUE(disk.SetReadOnly(false)) << disk.Why();
  // The same package goes on once the disk can be written, without being opened again; the earlier
  // failures leave nothing behind that blocks it.
  auto downloader = package->CreateResourceDownloader(10, 3, 60);
  Download(downloader);
  EXPECT_EQ(downloader->Status(), OperationStatus::Succeed) << downloader->Error();
}

TEST_F(HostPackage, a_write_the_storage_refuses_midway_ends_the_download_at_once_and_removes_that_partial) {
  // 24 MiB leaves room for the 16 MiB margin and the small bundles, so the check before the
  // download passes and the failure has to come from a write.
  testing_support::SmallFileSystem disk(scratch / "cache", 24 << 20);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  engine::ScopedLogCapture log;
  for (const bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only" : "full");
    // Only the folders inside are removed, since the cache folder itself is where the small disk
    // is mounted.
    for (const char* folder : {"cache/bundles", "cache/temp"}) std::filesystem::remove_all(scratch / folder);
    std::filesystem::remove(scratch / "cache/.filler");
    AssetSystem::DestroyPackage("DefaultPackage");
    auto package = Open();
    ASSERT_TRUE(package);
    // The answers wait, so the storage fails after the room was measured and before any byte.
    for (const auto& b : built.manifest.bundles) server.Edit(b.file, [](ServedFile& f) { f.delayMs = 300; });
    errors.clear();
    const std::size_t before = server.Requests().size();
    auto downloader = package->CreateResourceDownloader(10, 3, 60);
    downloader->onDownloadErrorCallback = [this](const DownloadErrorData& e) { errors.push_back(e); };
    // Download() is not used here, because the storage has to fail between the first frame and the
    // end.
    downloader->BeginDownload();
    Step();
    ASSERT_EQ(downloader->RunningCount(), 3);
    ASSERT_TRUE(readOnly ? disk.SetReadOnly(true) : disk.Fill(0)) << disk.Why();
    StepUntil([&] { return downloader->IsDone(); });
    EXPECT_EQ(downloader->Status(), OperationStatus::Failed);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].storage);
    EXPECT_NE(errors[0].fileName, "");
    // No amount is given for a write that fails midway. Together with a file name that is not
    // empty, this sets it apart from the failure found before the download starts.
    EXPECT_EQ(errors[0].neededBytes, 0u);
    EXPECT_FALSE(std::filesystem::exists(scratch / "cache/temp" / (errors[0].fileName + ".part")));
    EXPECT_FALSE(std::filesystem::exists(scratch / "cache/bundles" / errors[0].fileName));
    // Waits until the server is done, so that a request sent late would still be counted by the
    // next line.
    StepUntil([&] { return server.Idle(); });
    EXPECT_EQ(server.Requests().size() - before, 3u);  // no file was tried again
    ASSERT_TRUE(disk.SetReadOnly(false)) << disk.Why();
  }
}

TEST_F(HostPackage, a_truncated_transfer_continues_by_a_conditional_range) {
  const auto size = built.manifest.FindBundle("main")->size;
  server.Edit(FileOf("main"), [&](ServedFile& f) { f.cutAfter = size / 2; });
  auto package = Open();
  ASSERT_TRUE(package);
  engine::ScopedLogCapture log;
  auto downloader = package->CreateResourceDownloader(10, 3, 60);
  Download(downloader);
  ASSERT_EQ(downloader->Status(), OperationStatus::Succeed) << downloader->Error();
  const auto requests = server.RequestsFor(FileOf("main"));
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].range, "");
  // Offsets start at 0, so with 1001 bytes the first answer ends after 500 and the rest starts at
  // byte 500. Nothing is fetched twice and no byte is left out.
  EXPECT_EQ(requests[1].range, "bytes=" + std::to_string(size / 2) + "-");
  // The validator of the first answer goes along as If-Range: the server continues the file only
  // if it is unchanged and otherwise sends it whole. Status 206 confirms that it continued.
  EXPECT_EQ(requests[1].ifRange, "\"" + FileOf("main") + "-v1\"");
  EXPECT_EQ(requests[1].status, 206);
  EXPECT_EQ(assetstest::ReadFile(Cached("main")), assetstest::ReadFile(scratch / "served" / FileOf("main")));
}

TEST_F(HostPackage, a_range_the_server_will_not_continue_starts_the_file_over) {
  const auto size = built.manifest.FindBundle("main")->size;
  for (const auto ranges : {ServedFile::Ranges::Ignore, ServedFile::Ranges::WrongOffset}) {
    std::filesystem::remove_all(scratch / "cache");
    AssetSystem::DestroyPackage("DefaultPackage");
    server.Edit(FileOf("main"), [&](ServedFile& f) {
      f.cutAfter = size / 2;
      f.ranges = ranges;
    });
    auto package = Open();
    ASSERT_TRUE(package);
    engine::ScopedLogCapture log;
    errors.clear();
    auto downloader = package->CreateResourceDownloader(10, 3, 60);
    Download(downloader);
    ASSERT_EQ(downloader->Status(), OperationStatus::Succeed) << downloader->Error();
    // Cut, then an answer that does not continue (nothing appended), then the whole file again.
    const auto requests = server.RequestsFor(FileOf("main"));
    ASSERT_GE(requests.size(), 3u);
    // The last request asks for no range, so the finished file came from one whole answer and not
    // from joining pieces that do not fit together.
    EXPECT_EQ(requests[requests.size() - 1].range, "");
    EXPECT_EQ(assetstest::ReadFile(Cached("main")), assetstest::ReadFile(scratch / "served" / FileOf("main")));
  }
}

TEST_F(HostPackage, bytes_an_earlier_try_left_are_checked_with_the_rest_and_a_damaged_one_starts_the_file_over) {
  const std::string name = FileOf("main");
  const std::string served = assetstest::ReadFile(scratch / "served" / name);
  struct Case {
    const char* what;
    std::size_t left;     // bytes in the partial file when the download begins
    std::size_t flipped;  // the byte changed in them (npos: none)
    bool dated;           // with the date their download began
    std::vector<std::string> ranges;  // of the requests for the file, in order
  };
  const std::size_t half = served.size() / 2;
  const std::string rest = "bytes=" + std::to_string(half) + "-";
  // With the first half changed, the rest is fetched, the hash over both parts fails and the file
  // is asked for whole: two requests. When all bytes are there but one is wrong, nothing is left
  // to fetch, the check fails at once and a single whole request follows. Without a date the old
  // bytes are not continued at all.
  const Case cases[] = {
      {"an intact first half", half, std::string::npos, true, {rest}},
      {"an intact first half of unknown date", half, std::string::npos, false, {""}},
      {"a first half with a changed byte", half, 3, true, {rest, ""}},
      {"the whole file with a changed byte", served.size(), half + 1, true, {""}},
  };
  engine::ScopedLogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(scratch / "cache");
    AssetSystem::DestroyPackage("DefaultPackage");
    // As a program that ended in the middle of the download leaves them: the bytes and the date
    // the download began (which makes the range request conditional; without it, no range).
    std::string left = served.substr(0, c.left);
    if (c.flipped != std::string::npos) left[c.flipped] ^= 0x20;
    // Written after the package is destroyed and before Open(), so the new package meets these
    // bytes as a fresh start of the program would.
    assetstest::WriteFile(scratch / "cache/temp" / (name + ".part"), left);
    if (c.dated) assetstest::WriteFile(scratch / "cache/temp/download.started", "Sat, 01 Jan 2022 00:00:00 GMT\n");
    const auto before = server.RequestsFor(name).size();
    // One capture spans all cases, so the warnings are counted as a difference, like the requests.
    const auto mismatches = log.Count(engine::LogLevel::Warning, "SHA-256 mismatch");
    auto package = Open();
    ASSERT_TRUE(package);
    auto downloader = package->CreateResourceDownloader(10, 3, 60);
    Download(downloader);
    ASSERT_EQ(downloader->Status(), OperationStatus::Succeed) << downloader->Error();
    const auto requests = server.RequestsFor(name);
    std::vector<std::string> ranges;
    for (std::size_t i = before; i < requests.size(); ++i) ranges.push_back(requests[i].range);
    EXPECT_EQ(ranges, c.ranges);
    EXPECT_EQ(log.Count(engine::LogLevel::Warning, "SHA-256 mismatch") - mismatches, c.flipped != std::string::npos ? 1u : 0u);
    EXPECT_EQ(assetstest::ReadFile(Cached("main")), served);
    // The date file lies in the same folder, so it too must be gone once the download has ended.
    EXPECT_EQ(TempFiles(), 0u);
  }
}

TEST_F(HostPackage, a_tampered_manifest_fails_the_update_and_is_not_kept) {
  const std::string name = "DefaultPackage_1.0.7.manifest";
  // The searched text is 7 characters long, so this hits the first character after the colon.
  // Flipping the lowest bit turns a digit into another digit, '4' into '5', which keeps the text
  // well formed and leaves it to the signature to notice.
  server.Edit(name, [](ServedFile& f) { f.bytes[f.bytes.find("\"size\":") + 7] ^= 1; });
  engine::ScopedLogCapture log;
  std::string error;
  EXPECT_FALSE(Open(&error));
  EXPECT_NE(error.find("signature does not verify"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(scratch / "cache/manifests" / name));
  // The package exists though Open() returned null. It has taken no manifest, hence the empty
  // version and nothing to download.
  auto package = AssetSystem::GetPackage("DefaultPackage");
  EXPECT_EQ(package->GetPackageVersion(), "");
  EXPECT_EQ(package->CreateResourceDownloader(10, 3, 60)->TotalDownloadCount(), 0);
}

TEST_F(HostPackage, a_manifest_naming_a_file_outside_the_cache_is_refused_and_nothing_is_written_there) {
  // A correctly signed manifest (the attacker has the key in this test) whose bundle file is "../x".
  auto manifest = built.manifest;
  manifest.bundles[0].file = "../x";
  // A well-formed hash of 64 hex digits, so the file name remains the reason for the refusal.
  // Signing with the fixture's key below gets the manifest past the signature check, which would
  // otherwise stop it earlier.
  manifest.bundles[0].sha256 = std::string(64, 'a');
  const std::string name = "DefaultPackage_1.0.7.manifest";
  server.Edit(name, [&](ServedFile& f) { f.bytes = SignManifest(manifest, key); });
  // The server does offer the file, so the absence of a request at the end is the client's doing.
  server.Edit("../x", [](ServedFile& f) { f.bytes = "evil"; });
  engine::ScopedLogCapture log;
  std::string error;
  EXPECT_FALSE(Open(&error));
  EXPECT_NE(error.find("unusable file"), std::string::npos) << error;
  // "../x" leads here from the bundles folder, and to the scratch folder itself from the cache
  // folder. Both places are checked.
  EXPECT_FALSE(std::filesystem::exists(scratch / "cache/x"));
  EXPECT_FALSE(std::filesystem::exists(scratch / "x"));
  EXPECT_TRUE(server.RequestsFor("../x").empty());
}

TEST_F(HostPackage, an_older_manifest_is_refused_when_the_deployment_asks_and_a_rollback_signed_anew_is_taken) {
  const std::string publicKey = crypto::Base64Encode(key.PublicKey().Raw());
  assetstest::WriteFile(scratch / "content/TextAssets/version.txt", "first\r\n1.0.8\r\n");
  Build(scratch / "content", "1.0.8", scratch / "served");  // sequence 2, after 1.0.7's 1
  server.ServeFolder(scratch / "served");
  ASSERT_TRUE(Open());
  EXPECT_EQ(assetstest::ReadFile(scratch / "cache/sequence"), "2\n");
  // The server goes back to 1.0.7 (an unsigned version file can name any version).
  server.Edit("DefaultPackage.version", [](ServedFile& f) { f.bytes = "1.0.7\n"; });
  struct Case {
    bool refuseOlder;
    bool opens;
  };
  engine::ScopedLogCapture log;
  // The lenient case runs first: 1.0.7 is opened, yet the recorded sequence must stay at 2.
  // Otherwise the strict case after it would compare 1 with 1 and have nothing to refuse.
  for (const Case c : {Case{false, true}, Case{true, false}}) {
    SCOPED_TRACE(c.refuseOlder);
    AssetSystem::Initialize({.manifestPublicKey = publicKey, .refuseOlderManifest = c.refuseOlder});
    AssetSystem::DestroyPackage("DefaultPackage");
    std::string error;
    auto package = Open(&error);
    EXPECT_EQ(package != nullptr, c.opens) << error;
    if (!c.opens) {
      EXPECT_NE(error.find("has sequence 1, older than the accepted sequence 2"), std::string::npos) << error;
      EXPECT_GE(log.Count(engine::LogLevel::Error, "DefaultPackage 1.0.7 has sequence 1"), 1u);
    }
    EXPECT_EQ(assetstest::ReadFile(scratch / "cache/sequence"), "2\n");  // an older one never lowers it
  }
  // A deliberate rollback: 1.0.7 signed again with a higher sequence, which replaces the cached copy.
  ASSERT_TRUE(ResignManifest(scratch / "served", "DefaultPackage", "1.0.7", key).ok());
  server.ServeFolder(scratch / "served");
  AssetSystem::DestroyPackage("DefaultPackage");
  auto package = Open();
  ASSERT_TRUE(package);
  // Signing again gives the next number after 2. The strict setting of the last case is still in
  // force, so this opening passes because of the new sequence and not because the rule was lifted.
  EXPECT_EQ(package->ActiveManifest()->sequence, 3u);
  EXPECT_EQ(assetstest::ReadFile(scratch / "cache/sequence"), "3\n");
}

TEST_F(HostPackage, a_version_request_that_fails_is_an_update_failure) {
  server.Edit("DefaultPackage.version", [](ServedFile& f) { f.failures = 5; });
  engine::ScopedLogCapture log;
  std::string error;
  EXPECT_FALSE(Open(&error));
  EXPECT_NE(error.find("version request failed"), std::string::npos) << error;
}

#ifdef DOWNLOAD_CHILD
TEST_F(HostPackage, a_download_killed_midway_leaves_a_cache_the_next_start_accepts) {
  // A big bundle, served slowly, so the child process is killed in the middle of it.
  assetstest::WriteFile(scratch / "big" / kRulesFileName, R"({"package": "DefaultPackage", "bundles": [{"name": "big", "include": ["*"]}]})");
  std::string large(1 << 20, '\0');
  // A pattern instead of equal bytes, so that a download continued at the wrong place cannot end
  // up with the right content.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 2654435761u) >> 24);
  assetstest::WriteFile(scratch / "big/Data/large.bytes", large);
  assetstest::WriteFile(scratch / "big/Data/small.txt", "small");
  auto big = Build(scratch / "big", "3", scratch / "served");
  server.ServeFolder(scratch / "served");
  const std::string file = big.manifest.FindBundle("big")->file;
  // Slows the answer down so that the partial file can be seen growing and the child can be
  // stopped before it is complete.
  server.Edit(file, [](ServedFile& f) { f.chunkDelayMs = 10; });

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string publicKey = crypto::Base64Encode(key.PublicKey().Raw());
    ::execl(DOWNLOAD_CHILD, DOWNLOAD_CHILD, (scratch / "cache").c_str(), server.Base().c_str(), publicKey.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto partial = scratch / "cache/temp" / (file + ".part");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::error_code ignored;
  // Waits until more than 100,000 bytes are on disk, so that there is something worth continuing.
  // The deadline covers a child that never gets that far, which the assertions after the kill then
  // report.
  while (!(std::filesystem::exists(partial) && std::filesystem::file_size(partial, ignored) > 100000) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Waiting for the child first means the partial file no longer changes when its size is read. An
  // end by signal shows that the child was still at work; one that finished or could not be
  // started would have exited by itself.
  ASSERT_TRUE(WIFSIGNALED(status));
  const auto before = std::filesystem::file_size(partial, ignored);
  ASSERT_GT(before, 100000u);
  ASSERT_LT(before, big.manifest.FindBundle("big")->size);
  EXPECT_FALSE(std::filesystem::exists(scratch / "cache/bundles" / file));  // never a half file in the cache

  server.Edit(file, [](ServedFile& f) { f.chunkDelayMs = 0; });
  auto package = Open();
  ASSERT_TRUE(package);
  auto downloader = package->CreateResourceDownloader(10, 3, 60);
  EXPECT_EQ(downloader->TotalDownloadCount(), 1);
  Download(downloader);
  ASSERT_EQ(downloader->Status(), OperationStatus::Succeed) << downloader->Error();
  const auto requests = server.RequestsFor(file);
  ASSERT_GE(requests.size(), 2u);
  const auto& resumed = requests.back();
  EXPECT_EQ(resumed.range.rfind("bytes=", 0), 0u);
  // "bytes=0-" would also be a range request, but one for the whole file, so the bytes of the
  // killed process would have been of no use.
  EXPECT_NE(resumed.range, "bytes=0-");
  // The date the download began takes the place of the validator: the server may continue only if
  // the file has not changed since then.
  EXPECT_FALSE(resumed.ifUnmodifiedSince.empty());  // no validator was saved before the kill
  EXPECT_EQ(resumed.status, 206);
  EXPECT_EQ(assetstest::ReadFile(scratch / "cache/bundles" / file), assetstest::ReadFile(scratch / "served" / file));
  auto handle = package->LoadAssetSync<TextAsset>("Data/large");
  ASSERT_EQ(handle.Status(), OperationStatus::Succeed) << handle.LastError();
  EXPECT_EQ(handle.GetAssetObject<TextAsset>()->bytes().size(), large.size());
  EXPECT_EQ(TempFiles(), 0u);
}
#endif

}  // namespace
