/*
 * Exercises the resource manager through the fixture's instance: object requests, which wait in a
 * queue for a frame, and other asset types, whose callbacks run inside the call. In the object
 * tests Request queues a recording callback under an id, Step runs the frame that delivers, and
 * the recorded texts show which requests were served and in what order. Many tests also read the
 * manager's tables directly, so they fix its bookkeeping as well as its results. Others cover
 * expiry, cancelling, asynchronous, scene and file loads, the clock, and the package's periodic
 * unload, where simulated time decides the outcome.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/engine/Widgets.h"
#include "support/ContentFixture.h"

namespace {

using contenttest::ContentFixture;

constexpr const char* kPanel = "Prefabs/Panel";
constexpr const char* kCoin = "Prefabs/Coin";

// Records the deliveries of object requests: "<id>:<copy name>", and the copies.
struct Deliveries {
  std::vector<std::string> seen;
  // Runs parallel to seen: the same index is the same delivery, as long as neither vector is
  // cleared alone.
  std::vector<engine::Entity*> copies;
  // The callback keeps a pointer to this recorder, so the recorder must stay in place while a
  // request can still be delivered. A null copy is recorded as "null", which lets a test tell a
  // dropped request from one delivered without an object.
  ResourceCallback<engine::Entity> For(std::int64_t id) {
    return ResourceCallback<engine::Entity>([this, id](engine::Entity* copy) {
      seen.push_back(std::to_string(id) + ":" + (copy ? copy->name() : std::string("null")));
      copies.push_back(copy);
    });
  }
};

class Resources : public ContentFixture {
 protected:
  // The id is used twice: as the label in the recorded text and as the request id that
  // CancelLoading matches.
  void Request(const char* path, std::int64_t id) { resources->Load<engine::Entity>(path, deliveries.For(id), id); }
  Deliveries deliveries;
};

TEST_F(Resources, requests_made_in_one_frame_load_once_and_are_delivered_four_a_frame_newest_first) {
  for (std::int64_t id = 1; id <= 6; ++id) Request(kPanel, id);
  // The template is already cached before any frame has run: the first request loads inside the
  // call, and delivery alone is deferred.
  ASSERT_TRUE(resources->cacheResDic.contains(kPanel));
  const auto loaded = resources->cacheResDic.at(kPanel);
  // The location is listed once although six requests wait for it.
  EXPECT_EQ(resources->callbackDic, std::vector<std::string>{kPanel});
  EXPECT_TRUE(deliveries.seen.empty());  // delivery waits for the per-frame step
  Step();
  // With ids 1 to 6 queued and four deliveries a frame, the first frame serves 6, 5, 4 and 3, and
  // the second serves 2 and 1.
  EXPECT_EQ(deliveries.seen, (std::vector<std::string>{"6:Panel", "5:Panel", "4:Panel", "3:Panel"}));
  Step();
  EXPECT_EQ(deliveries.seen.size(), 6u);
  EXPECT_EQ(deliveries.seen[4], "2:Panel");
  EXPECT_EQ(deliveries.seen[5], "1:Panel");
  EXPECT_EQ(resources->cacheResDic.at(kPanel), loaded);  // the one load served all six
  EXPECT_TRUE(resources->callbackDic.empty());
  EXPECT_TRUE(resources->objcache.empty());
  // Each caller has a copy of its own, in the scene, with the template's children.
  for (std::size_t i = 0; i < deliveries.copies.size(); ++i) {
    engine::Entity* copy = deliveries.copies[i];
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->scene(), nullptr);
    EXPECT_EQ(copy->FindChild("Ok")->GetComponent<engine::Text>()->text, "OK");
    // The copy keeps the inactive state of the template's child.
    EXPECT_FALSE(copy->FindChild("Cancel")->activeSelf());
    // Comparing with the earlier copies covers each pair once: six copies make 15 comparisons.
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(copy, deliveries.copies[j]);
  }
}

TEST_F(Resources, the_cap_of_four_holds_across_locations_in_the_order_they_were_first_queued) {
  Request(kCoin, 1);
  Request(kPanel, 2);
  Request(kCoin, 3);
  Request(kPanel, 4);
  Request(kCoin, 5);
  Step();
  // Coin was queued first, so its requests 5, 3 and 1 take three of the four places. Panel gets
  // the last one for its newest request, 4, and request 2 waits for the next frame.
  EXPECT_EQ(deliveries.seen, (std::vector<std::string>{"5:Coin", "3:Coin", "1:Coin", "4:Panel"}));
  Step();
  EXPECT_EQ(deliveries.seen.back(), "2:Panel");
  EXPECT_EQ(deliveries.seen.size(), 5u);
}

TEST_F(Resources, an_equal_request_is_queued_once_while_loading_and_twice_once_cached) {
  // One callback object is passed to the three calls, so the two requests for the panel agree in
  // path, callback and id.
  const auto same = deliveries.For(9);
  resources->Load<engine::Entity>(kPanel, same, 9);
  resources->Load<engine::Entity>(kPanel, same, 9);  // cached by the first: queued again
  resources->Load<engine::Entity>(kCoin, same, 9);
  EXPECT_EQ(resources->objcache.at(kPanel).size(), 2u);
  Step();
  // The panel's two entries and the coin's one fit under the cap of four, so a single frame
  // delivers them.
  EXPECT_EQ(deliveries.seen, (std::vector<std::string>{"9:Panel", "9:Panel", "9:Coin"}));
}

TEST_F(Resources, a_cached_object_expires_only_when_more_than_30000_ms_passed_since_its_last_request) {
  struct Case {
    double seconds;
    bool cached;
  };
  // The limit itself still counts as fresh: at 30.000 s the object stays, and one millisecond
  // later it is gone.
  const Case cases[] = {{29.999, true}, {30.000, true}, {30.001, false}};
  for (const auto& c : cases) {
    // Each case starts without a cached object or request time. The handle from the case before is
    // left in place.
    resources->cacheResDic.clear();
    resources->cacheResTimeDic.clear();
    Request(kPanel, 1);
    // Delivering with no time passing empties the queue first. Otherwise the waiting request would
    // hold the object, and the next step would not test its age alone.
    Step(1, 0);  // delivered
    Step(1, c.seconds);
    EXPECT_EQ(resources->cacheResDic.contains(kPanel), c.cached) << c.seconds;
    EXPECT_EQ(resources->cacheHandleDic.contains(kPanel), true) << c.seconds;  // the handle stays
  }
  // A request after the expiry loads the asset again and keeps the new handle.
  Request(kPanel, 2);
  EXPECT_TRUE(resources->cacheResDic.contains(kPanel));
  Step(1, 0);
  EXPECT_EQ(deliveries.seen.back(), "2:Panel");
}

TEST_F(Resources, an_object_with_requests_still_queued_waits_for_them_before_it_expires) {
  for (std::int64_t id = 1; id <= 6; ++id) Request(kPanel, id);
  Step(1, 31);  // four delivered; two still queued 31 s after the last request
  EXPECT_TRUE(resources->cacheResDic.contains(kPanel));
  // No time passes here. The age was already over the limit, so delivering the last two requests
  // is what lets the object go, within the same frame.
  Step(1, 0);
  EXPECT_EQ(deliveries.seen.size(), 6u);
  EXPECT_FALSE(resources->cacheResDic.contains(kPanel));  // now nothing waits: it expired
}

TEST_F(Resources, a_failed_object_load_drops_its_requests_and_the_others_keep_delivering) {
  Request(kCoin, 1);
  Request("Prefabs/Missing", 2);
  Request("Prefabs/Missing", 3);
  Request(kPanel, 4);
  EXPECT_FALSE(resources->cacheHandleDic.contains("Prefabs/Missing"));
  // The failed location has left the queue before any frame runs, and the two good ones keep their
  // order.
  EXPECT_EQ(resources->callbackDic, (std::vector<std::string>{kCoin, kPanel}));
  Step();
  // Requests 2 and 3 are not called back at all; a call with a null object would have shown as
  // "2:null".
  EXPECT_EQ(deliveries.seen, (std::vector<std::string>{"1:Coin", "4:Panel"}));
}

TEST_F(Resources, requests_left_without_an_object_are_dropped_and_the_others_keep_delivering) {
  Request(kPanel, 1);
  Request(kCoin, 2);
  // Takes away the object while request 1 still waits for it. The next frame finds nothing to copy
  // and drops the request without calling it.
  resources->UnLoad(kPanel);
  EXPECT_FALSE(resources->cacheHandleDic.contains(kPanel));
  Step();
  EXPECT_EQ(deliveries.seen, std::vector<std::string>{"2:Coin"});
  EXPECT_TRUE(resources->callbackDic.empty());
  Request(kPanel, 3);  // loads again
  Step();
  EXPECT_EQ(deliveries.seen.back(), "3:Panel");
}

TEST_F(Resources, cancel_removes_queued_requests_by_id) {
  struct Case {
    std::int64_t id;
    std::int32_t removed;
    std::vector<std::string> delivered;
  };
  // Ids 0 and -7 remove nothing. Id 7 matches two panel requests and the coin one, so 3 go and 5
  // remains; id 5 matches one. The full set is exactly four, so one frame delivers it, panel first
  // because it was queued first.
  const Case cases[] = {
      {0, 0, {"7:Panel", "5:Panel", "7:Panel", "7:Coin"}},
      {-7, 0, {"7:Panel", "5:Panel", "7:Panel", "7:Coin"}},
      {7, 3, {"5:Panel"}},
      {5, 1, {"7:Panel", "7:Panel", "7:Coin"}},
  };
  for (const auto& c : cases) {
    deliveries.seen.clear();
    Request(kPanel, 7);
    Request(kPanel, 5);
    Request(kPanel, 7);
    Request(kCoin, 7);
    EXPECT_EQ(resources->CancelLoading(c.id), c.removed) << c.id;
    Step();
    EXPECT_EQ(deliveries.seen, c.delivered) << c.id;
    // Cancelling 7 leaves the coin without requests, and cancelling may leave such an empty list
    // behind until the frame clears it away.
    EXPECT_TRUE(resources->objcache.empty()) << c.id;  // emptied lists went with the step
  }
}

TEST_F(Resources, a_cancel_inside_a_callback_keeps_the_entry_being_delivered_and_those_before_it) {
  std::vector<std::string> seen;
  // Holds seen by reference and the name as a bare pointer, so the name must outlive the queued
  // request, as a string literal does.
  const auto plain = [&](const char* name) {
    return ResourceCallback<engine::Entity>([&seen, name](engine::Entity*) { seen.push_back(name); });
  };
  resources->Load<engine::Entity>(kPanel, plain("a"), 5);
  resources->Load<engine::Entity>(kPanel, plain("b"), 5);
  // Starts at -1 so that a callback that never ran cannot be mistaken for a cancel that removed
  // nothing.
  std::int32_t cancelled = -1;
  // Queued last, so it is delivered first, while a and b still wait under the same id 5. The
  // cancel inside it spares itself and those two, and removes just the request added during the
  // delivery, which gives 1.
  resources->Load<engine::Entity>(kPanel, ResourceCallback<engine::Entity>([&](engine::Entity*) {
                                    seen.push_back("c");
                                    resources->Load<engine::Entity>(kPanel, plain("queued in c"), 5);
                                    cancelled = resources->CancelLoading(5);
                                  }),
                                  5);
  Step();
  EXPECT_EQ(cancelled, 1);  // only the request queued after c
  EXPECT_EQ(seen, (std::vector<std::string>{"c", "b", "a"}));
  // The record of the entry being delivered is back to its default value once the frame is over.
  EXPECT_EQ(resources->curLoadCallback, ResourceLoadCallBack{});
}

TEST_F(Resources, other_types_are_delivered_inside_the_call_and_only_their_handle_is_kept) {
  std::string text;
  // No Step follows: the callback has run by the time Load returns, so the text can be checked at
  // once.
  resources->Load<assets::TextAsset>("TextAssets/version",
                                     ResourceCallback<assets::TextAsset>([&](std::shared_ptr<assets::TextAsset> t) {
                                       text = std::string(t->text());
                                     }));
  EXPECT_EQ(text, "first\r\n1.0.7#b88\r\n");
  EXPECT_TRUE(resources->cacheHandleDic.contains("TextAssets/version"));
  EXPECT_FALSE(resources->cacheResDic.contains("TextAssets/version"));
  EXPECT_TRUE(resources->callbackDic.empty());
  bool called = false;
  resources->Load<assets::TextAsset>("TextAssets/missing",
                                     ResourceCallback<assets::TextAsset>([&](std::shared_ptr<assets::TextAsset>) { called = true; }));
  // A missing asset means no callback, not a callback with null; an empty path below behaves the
  // same way.
  EXPECT_FALSE(called);
  resources->Load<assets::TextAsset>("", ResourceCallback<assets::TextAsset>([&](std::shared_ptr<assets::TextAsset>) { called = true; }));
  EXPECT_FALSE(called);
}

TEST_F(Resources, a_sprite_of_a_plain_texture_covers_it_with_its_pivot_at_the_bottom_left) {
  std::shared_ptr<const engine::Sprite> fromTexture, fromSprite;
  resources->Load<engine::Sprite>("Textures/bg", ResourceCallback<engine::Sprite>([&](auto s) { fromTexture = s; }));
  resources->Load<engine::Sprite>("UI/Icons/coin", ResourceCallback<engine::Sprite>([&](auto s) { fromSprite = s; }));
  ASSERT_NE(fromTexture, nullptr);
  // The texture is 4 by 3, so the sprite made from it spans the whole of it from the origin.
  EXPECT_EQ(fromTexture->rect, (engine::Rect{0, 0, 4, 3}));
  EXPECT_EQ(fromTexture->pivot, (engine::Vector2{0, 0}));
  ASSERT_NE(fromTexture->texture, nullptr);
  EXPECT_EQ(fromTexture->texture->width, 4);
  ASSERT_NE(fromSprite, nullptr);
  EXPECT_EQ(fromSprite->rect, (engine::Rect{0, 0, 2, 2}));
}

TEST_F(Resources, an_object_of_another_type_is_an_error_for_the_caller) {
  Request(kPanel, 1);  // cached as an entity template
  // A wrong type is thrown at the caller, unlike a missing asset, which is passed over silently.
  // The first case meets an object already cached, the second an asset that had not been requested
  // before.
  EXPECT_THROW(resources->Load<assets::TextAsset>(kPanel, ResourceCallback<assets::TextAsset>([](auto) {})),
               std::invalid_argument);
  EXPECT_THROW(resources->Load<engine::Sprite>("TextAssets/version", ResourceCallback<engine::Sprite>([](auto) {})),
               std::invalid_argument);
}

TEST_F(Resources, unload_releases_the_handle_and_a_path_without_one_is_an_error) {
  Request(kPanel, 1);
  Step();
  resources->UnLoad(kPanel);
  EXPECT_FALSE(resources->cacheHandleDic.contains(kPanel));
  EXPECT_FALSE(resources->cacheResDic.contains(kPanel));
  EXPECT_FALSE(resources->cacheResTimeDic.contains(kPanel));
  // The first UnLoad removed the handle, so a second one for the same path has nothing to release
  // and throws.
  EXPECT_THROW(resources->UnLoad(kPanel), std::out_of_range);
  // An empty path must return quietly; an exception here would fail the test.
  resources->UnLoad("");  // nothing
}

TEST_F(Resources, an_asynchronous_load_calls_back_once_it_is_done) {
  int started = 0;
  std::string text;
  bool missingCalled = false;
  resources->LoadAssetAsync<assets::TextAsset>(
      "TextAssets/version", core::Callable<void()>([&] { ++started; }), {},
      ResourceCallback<assets::TextAsset>([&](std::shared_ptr<assets::TextAsset> t) { text = std::string(t->text()); }));
  resources->LoadAssetAsync<assets::TextAsset>("TextAssets/missing", {}, {},
                                               ResourceCallback<assets::TextAsset>([&](auto) { missingCalled = true; }));
  // The start callback runs inside the call, before any frame. The second load was given none, so
  // the count stays at 1.
  EXPECT_EQ(started, 1);
  EXPECT_EQ(text, "");  // not before the load is done
  StepUntil([&] { return !text.empty(); });
  EXPECT_EQ(text, "first\r\n1.0.7#b88\r\n");
  // Gives the failed load further frames in which a late callback would show up.
  Step(5);
  EXPECT_FALSE(missingCalled);
}

TEST_F(Resources, a_scene_is_added_to_the_loaded_ones_and_completion_is_reported_also_on_failure) {
  int completed = 0;
  resources->LoadSceneAsync("Scenes/Extra", {}, {}, core::Callable<void()>([&] { ++completed; }));
  resources->LoadSceneAsync("Scenes/Missing", {}, {}, core::Callable<void()>([&] { ++completed; }));
  // Both loads raise the same counter, so reaching 2 proves that the missing scene reported
  // completion too.
  StepUntil([&] { return completed == 2; });
  EXPECT_NE(engine->Find("ExtraRoot"), nullptr);
  EXPECT_NE(engine->Find("Resources"), nullptr);  // additive: the first scene stays
}

TEST_F(Resources, built_in_resources_arrive_a_frame_later) {
  contenttest::WriteFile(scratch / "resources" / "Prefabs" / "Builtin.entity", R"({"name": "Builtin"})");
  contenttest::WriteFile(scratch / "resources" / "Texts" / "hello.txt", "hello");
  engine::Entity* copy = nullptr;
  // Starts as "unset" so that a callback that never came differs from one that brought null, which
  // would store an empty text.
  std::string text = "unset";
  bool missing = false;
  resources->LoadAsync<engine::Entity>("Prefabs/Builtin", ResourceCallback<engine::Entity>([&](engine::Entity* e) { copy = e; }));
  resources->LoadAsync<assets::TextAsset>("Texts/hello", ResourceCallback<assets::TextAsset>([&](auto t) { text = t ? std::string(t->text()) : ""; }));
  // Here a missing asset does call back, with null. Load and LoadAssetAsync leave the callback out
  // in that case.
  resources->LoadAsync<assets::TextAsset>("Texts/none", ResourceCallback<assets::TextAsset>([&](auto t) { missing = !t; }));
  EXPECT_EQ(copy, nullptr);
  Step();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->name(), "Builtin");
  EXPECT_NE(copy->scene(), nullptr);
  EXPECT_EQ(text, "hello");
  EXPECT_TRUE(missing);
}

TEST_F(Resources, local_text_files_get_txt_appended_unless_they_end_in_it) {
  // The two names differ only in the case of the ending, so the test needs a file system that
  // tells them apart. The contents cover a UTF-8 and a UTF-16 little-endian byte order mark, both
  // absent from the expected text.
  contenttest::WriteFile(scratch / "files" / "a" / "b.txt", "\xEF\xBB\xBFplain");
  // The explicit length of 6 is needed because the text contains zero bytes, at which a plain
  // literal would be cut off.
  contenttest::WriteFile(scratch / "files" / "a" / "b.TXT", std::string("\xFF\xFEh\0i\0", 6));
  struct Case {
    std::string path;
    std::optional<std::string> text;
  };
  // "a/b" opens b.txt, while "a/b.TXT" is opened as it stands, so the check for the ending ignores
  // case. A missing file gives nullopt.
  const Case cases[] = {{"a/b", "plain"}, {"a/b.TXT", "hi"}, {"a/none", std::nullopt}};
  for (const auto& c : cases) {
    // Begins with a value, so the nullopt expected for the missing file has to come from the
    // callback.
    std::optional<std::string> got = "unset";
    resources->LoadFileAsync((scratch / "files").string() + "/" + c.path,
                             core::Callable<void(std::optional<std::string>)>([&](std::optional<std::string> t) { got = t; }));
    EXPECT_EQ(got, c.text) << c.path;
  }
}

TEST_F(Resources, the_current_time_is_unix_milliseconds_rounded_half_to_even) {
  using std::chrono::nanoseconds;
  struct Case {
    std::int64_t utcNanoseconds;
    std::int64_t milliseconds;
  };
  // Ties go to the even millisecond: 1000.5 becomes 1000 and 1001.5 becomes 1002. One nanosecond
  // past the tie, 1000.500001, rounds up to 1001.
  const Case cases[] = {{1'000'000'000, 1000}, {1'000'500'000, 1000}, {1'001'500'000, 1002},
                        {1'000'499'999, 1000}, {1'000'500'001, 1001}, {0, 0}};
  for (const auto& c : cases) {
    clock->SetUtc(nanoseconds(c.utcNanoseconds));
    EXPECT_EQ(ResourceManager::GetCurTime(), c.milliseconds) << c.utcNanoseconds;
  }
}

TEST_F(Resources, the_package_unloads_unused_assets_at_15_seconds_and_then_every_30) {
  Step();  // the manager's first frame: the clean-up routine starts
  const double first = engine->Time().time;
  // Frames of 0.05 s overshoot the target by about one frame at most, so stopping 0.1 s before and
  // after each mark keeps the two checks on their own sides of it.
  const auto runTo = [&](double seconds) {
    while (engine->Time().time - first < seconds) Step(1, 0.05);
  };
  // Leaves an asset that is still loaded in the package but no longer held by a handle, and
  // returns the loaded count. The count must be above zero, or the later check for zero would
  // prove nothing.
  const auto loadAndRelease = [&] {
    resources->Load<assets::TextAsset>("TextAssets/version", ResourceCallback<assets::TextAsset>([](auto) {}));
    resources->UnLoad("TextAssets/version");
    return package->LoadedAssetCount();
  };
  ASSERT_GT(loadAndRelease(), 0u);
  runTo(14.9);
  EXPECT_GT(package->LoadedAssetCount(), 0u);
  runTo(15.1);  // the unload started at 15 s and ran in the next scheduler pass
  EXPECT_EQ(package->LoadedAssetCount(), 0u);
  ASSERT_GT(loadAndRelease(), 0u);
  runTo(44.9);  // 30 s was the engine's half of the cycle
  EXPECT_GT(package->LoadedAssetCount(), 0u);
  // The first unload came at 15 s, so the next is due at 15 + 30 = 45 s.
  runTo(45.1);
  EXPECT_EQ(package->LoadedAssetCount(), 0u);
}

TEST_F(Resources, the_first_live_manager_is_the_registered_one) {
  EXPECT_EQ(ResourceManager::Instance(), resources);
  auto& second = engine->CreateEntity("Second").AddComponent<ResourceManager>();
  EXPECT_EQ(ResourceManager::Instance(), resources);
  engine->DestroyImmediate(resources->entity());
  EXPECT_EQ(ResourceManager::Instance(), nullptr);
  // The second manager does not take over by itself when the first is destroyed; it has to be
  // registered explicitly.
  second.RegisterInstance();
  EXPECT_EQ(ResourceManager::Instance(), &second);
}

}  // namespace
