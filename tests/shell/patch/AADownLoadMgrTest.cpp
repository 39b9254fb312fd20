#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/common/EventMId.h"
#include "shell/common/EventMgr.h"
#include "shell/common/ProgressTracker.h"
#include "shell/i18n/I18NModule.h"
#include "shell/patch/AADownLoadMgr.h"
#include "shell/patch/UserEventDefine.h"
#include "support/ContentFixture.h"

namespace {

// The file counts stay at 1 of 3, which matches none of the expected fractions, so progress taken
// from files instead of bytes would fail.
assets::DownloadUpdateData Progress(std::int64_t current, std::int64_t total) {
  assets::DownloadUpdateData data;
  data.totalDownloadCount = 3;
  data.currentDownloadCount = 1;
  data.totalDownloadBytes = total;
  data.currentDownloadBytes = current;
  return data;
}

TEST(DownloadProgress, records_follow_the_last_callback_in_32_bit_floats) {
  AADownLoadMgr& manager = AADownLoadMgr::Instance();
  EXPECT_EQ(manager.DonwLoadShowTipsSize, 2.0f);
  struct Case {
    std::int64_t current, total;
    float progress, downloaded, totalBytes;
  };
  // With a total of 0 the progress is 0 and no division shows through, even when 5 bytes have
  // arrived. In the last case 16,777,217 is 2^24 + 1, which a 32-bit float cannot hold. It becomes
  // 16,777,216, the total becomes 33,554,432, and the quotient is exactly 0.5.
  const Case cases[] = {
      {0, 0, 0, 0, 0},
      {5, 0, 0, 5, 0},
      {52'428'800, 104'857'600, 0.5f, 52'428'800.0f, 104'857'600.0f},
      {3'670'016, 10'485'760, 0.35f, 3'670'016.0f, 10'485'760.0f},
      {16'777'217, 33'554'433, 0.5f, 16'777'216.0f, 33'554'432.0f},  // rounded as floats first
  };
  // Must come before the first callback of the whole process, because the manager keeps the last
  // one it was given.
  DownloadInfo before = manager.GetDownLoadProgress();  // no callback yet: all zero
  EXPECT_EQ(before.progress, 0.0f);
  EXPECT_EQ(before.downloadedBytes, 0.0f);
  EXPECT_EQ(before.totalBytes, 0.0f);
  for (const auto& c : cases) {
    manager.GetDownLoadProgress(Progress(c.current, c.total));
    const DownloadInfo info = manager.GetDownLoadProgress();
    EXPECT_EQ(info.progress, c.progress) << c.current << "/" << c.total;
    EXPECT_EQ(info.downloadedBytes, c.downloaded) << c.current;
    EXPECT_EQ(info.totalBytes, c.totalBytes) << c.total;
  }
  DownloadInfo a = manager.GetDownLoadProgress(), b = manager.GetDownLoadProgress();
  EXPECT_NE(&a, &b);
  EXPECT_EQ(a.progress, b.progress);
}

TEST(DownloadProgress, a_tracker_reports_mib_and_completes_to_its_total) {
  ProgressTracker tracker(50);
  EXPECT_EQ(tracker.GetProgress(), 0.0f);
  // The fraction is stored as given, while the byte count is converted: 1,048,576 bytes read back
  // as 1.0. The total of 50 is already in that larger unit.
  tracker.UpdateProgress(0.3f, 1'048'576);
  EXPECT_EQ(tracker.GetProgress(), 0.3f);
  EXPECT_EQ(tracker.GetCurrentDownloadSize(), 1.0f);
  EXPECT_EQ(tracker.GetAssetTotalSize(), 50.0f);
  tracker.Complete();
  EXPECT_EQ(tracker.GetProgress(), 50.0f);
}

// Collects the text of every tip the manager raises while a test runs.
class DownloadService : public contenttest::ContentFixture {
 protected:
  DownloadService() { EventMgr::Event().addEventListener(EventMId::OnOpenGameDualTipUI, _listener); }
  // The bus outlives the test: a listener left on it would write into the next test's freed tips.
  ~DownloadService() override { EventMgr::Event().removeEventListener(EventMId::OnOpenGameDualTipUI, _listener); }
  std::vector<std::string> tips;

 private:
  // Kept as a member so that the destructor removes the same handler the constructor added. It
  // captures `this`, which ties it to the fixture's lifetime.
  DataEventHandlerFunction _listener{[this](CEvent& e) { tips.push_back(e.data().ToString()); }};
};

TEST_F(DownloadService, a_failed_file_shows_the_same_tip_whatever_the_error_says) {
  for (const char* error : {"timeout", "hash mismatch"}) {
    assets::DownloadErrorData data;
    data.fileName = "main_ab12.bundle";
    data.errorInfo = error;
    AADownLoadMgr::Instance().DownLoadFail(data);
  }
  // Neither the file name nor the error text appears in the tip, and the second failure raises its
  // own tip instead of being merged with the first.
  const std::string tip = "[Tips, Download failed, check the network, click the OK button to download again., DownLoadError]";
  EXPECT_EQ(tips, (std::vector<std::string>{tip, tip}));
}

TEST_F(DownloadService, a_download_the_storage_failed_names_the_storage_with_the_room_in_megabytes) {
  I18NFramework::I18NModule::InitStrDict({{"70000190", "Not enough storage: {0} MB needed, {1} MB free."},
                                          {"70000191", "The storage is full or cannot be written."},
                                          {"70000192", "The data folder cannot be written."}});
  struct Case {
    std::uint64_t needed, free;
    const char* message;
    bool readOnly = false;
  };
  // Needed rounds up and free rounds down: a download is never shown as fitting.
  for (const Case c : {Case{20 * 1048576 + 1, 7 * 1048576 + 1048575, "Not enough storage: 21 MB needed, 7 MB free."},
                       Case{16 * 1048576, 0, "Not enough storage: 16 MB needed, 0 MB free."},
                       Case{0, 0, "The storage is full or cannot be written."},
                       // A read-only folder on a roomy file system: named as such, not as room.
                       Case{20 * 1048576, 68858ull * 1048576, "The data folder cannot be written.", true}}) {
    SCOPED_TRACE(c.message);
    tips.clear();
    assets::DownloadErrorData data;
    data.errorInfo = "No space left on device";
    data.storage = true;
    data.neededBytes = c.needed;
    data.freeBytes = c.free;
    data.readOnly = c.readOnly;
    AADownLoadMgr::Instance().DownLoadFail(data);
    EXPECT_EQ(tips, (std::vector<std::string>{std::string("[Tips, ") + c.message + ", DownLoadError]"}));
  }
}

TEST_F(DownloadService, load_asset_returns_the_object_at_once_or_nothing) {
  // The manager returns a general asset pointer, so a null here means either a missing asset or
  // one of another type.
  auto text = std::dynamic_pointer_cast<assets::TextAsset>(AADownLoadMgr::Instance().LoadAsset("TextAssets/version"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), "first\r\n1.0.7#b88\r\n");
  EXPECT_EQ(AADownLoadMgr::Instance().LoadAsset("TextAssets/none"), nullptr);
  AADownLoadMgr::Instance().UnloadAsset(text);  // does nothing: the asset stays loaded
  package->UnloadUnusedAssetsAsync();
  // Gives the asynchronous unload frames to run in. Checking the count straight after the call
  // would prove nothing.
  Step(2);
  EXPECT_GT(package->LoadedAssetCount(), 0u);
}

TEST_F(DownloadService, download_assets_tells_the_update_to_begin_and_ends_a_frame_later) {
  int begun = 0;
  fsm::ListenerGroup group;
  group.AddListener<UserEventDefine::UserBeginDownloadWebFiles>([&](const fsm::Message&) { ++begun; });
  // Starting a routine runs it up to its first wait, which is why the message has already arrived
  // on the next line.
  const engine::RoutineHandle running = resources->StartRoutine(AADownLoadMgr::Instance().DownLoadAssets());
  EXPECT_EQ(begun, 1);  // inside the call
  EXPECT_TRUE(running);  // waiting for its frame
  Step();
  Step();
  // Still 1 after two more frames: the message is sent once, not on every frame.
  EXPECT_EQ(begun, 1);
}

TEST_F(DownloadService, change_scene_replaces_the_loaded_scenes_and_then_calls_back) {
  int called = 0;
  engine::MarkSurviveSceneChange(resources->entity());  // the routine's host outlives the change
  resources->StartRoutine(AADownLoadMgr::Instance().ChangeScene("Scenes/Extra", core::Callable<void()>([&] { ++called; })));
  // Created before any frame is stepped, so it belongs to the scenes being replaced, and its
  // absence afterwards shows they were unloaded.
  engine->CreateEntity("Launcher");
  StepUntil([&] { return called == 1; });
  EXPECT_NE(engine->Find("ExtraRoot"), nullptr);
  EXPECT_EQ(engine->Find("Launcher"), nullptr);
  resources->StartRoutine(AADownLoadMgr::Instance().ChangeScene("Scenes/Missing", core::Callable<void()>([&] { ++called; })));
  StepUntil([&] { return called == 2; });  // a failed load still calls back
}

}  // namespace
