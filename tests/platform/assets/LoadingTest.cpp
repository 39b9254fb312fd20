// Packages opened offline from a built-in copy made by the content builder, and in editor
// simulation: versions, manifests, every asset type, plain and encrypted bundles, scenes into
// the engine, reference-counted bundles and the unload of unused assets.
#include <gtest/gtest.h>

#include "support/AssetsFixture.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"

namespace {

using namespace assets;
using assetstest::AssetsFixture;

// Base for the tests against a package opened offline from its own freshly built copy of the
// sample content. GoogleTest makes a new fixture object for each test, so the hook's call counters
// start afresh, and exact counts such as "one synchronous call" hold whatever ran before.
class OfflinePackage : public AssetsFixture {
 protected:
  // The order matters: Build reads the content folder, and OpenOffline reads the folder Build has
  // filled. Version "1.0.7" is the one the first test expects back.
  void SetUp() override {
    assetstest::WriteSampleContent(scratch / "content");
    built = Build(scratch / "content", "1.0.7", scratch / "builtin");
    package = OpenOffline(scratch / "builtin", hook);
  }
  // Created by the member initialiser, so it exists before SetUp passes it to OpenOffline. The
  // test keeps its own pointer to read the counters while the package uses the same object.
  std::shared_ptr<assetstest::DesHook> hook = std::make_shared<assetstest::DesHook>();
  BuildResult built;
  std::shared_ptr<Package> package;
};

TEST_F(OfflinePackage, version_and_manifest_come_from_the_builtin_copy_and_nothing_is_downloaded) {
  EXPECT_EQ(package->InitializeStatus(), OperationStatus::Succeed);
  EXPECT_EQ(package->GetPackageVersion(), "1.0.7");
  // Offline, the built-in copy already holds each bundle the manifest names, so a downloader can
  // be created but has nothing to fetch.
  auto downloader = package->CreateResourceDownloader(10, 3, 60);
  EXPECT_EQ(downloader->TotalDownloadCount(), 0);
  EXPECT_EQ(downloader->TotalDownloadBytes(), 0);
  EXPECT_TRUE(package->CheckLocationValid("Scenes/Main"));
  EXPECT_FALSE(package->CheckLocationValid("Scenes/Nowhere"));
}

TEST_F(OfflinePackage, every_asset_type_loads_synchronously) {
  auto text = package->LoadAssetSync<TextAsset>("TextAssets/version");
  ASSERT_EQ(text.Status(), OperationStatus::Succeed) << text.LastError();
  // The \r\n line ends come back as written: neither the builder nor the loader normalises text.
  EXPECT_EQ(text.GetAssetObject<TextAsset>()->text(), "first\r\n1.0.7#b88\r\n");

  // The handle is a temporary here. From the next line on, the test works with the asset object
  // alone.
  auto texture = package->LoadAssetSync<TextureAsset>("Textures/bg").GetAssetObject<TextureAsset>();
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->width(), 4);
  EXPECT_EQ(texture->height(), 3);
  // Rows follow each other without padding, four bytes a pixel: (2 * 4 + 3) * 4 = 44, the last
  // pixel of the 48 bytes. Byte 44 is red = x = 3 and byte 45 is green = y = 2. Rows stored upside
  // down would give 0 for green, so this also pins the row order.
  EXPECT_EQ(texture->texture()->rgba[(2 * 4 + 3) * 4 + 0], 3);  // pixel (3, 2) is (3, 2, 7, 255)
  EXPECT_EQ(texture->texture()->rgba[(2 * 4 + 3) * 4 + 1], 2);

  auto sprite = package->LoadAssetSync<SpriteAsset>("UI/Icons/coin").GetAssetObject<SpriteAsset>();
  ASSERT_TRUE(sprite);
  EXPECT_EQ(sprite->sprite()->rect, (engine::Rect{0, 0, 2, 2}));

  auto atlas = package->LoadAssetSync<SpriteAtlas>("Atlas/ui").GetAssetObject<SpriteAtlas>();
  ASSERT_TRUE(atlas);
  EXPECT_EQ(atlas->spriteCount(), 2);
  ASSERT_TRUE(atlas->GetSprite("icon_2"));
  EXPECT_EQ(atlas->GetSprite("icon_2")->rect, (engine::Rect{4, 0, 4, 4}));
  EXPECT_EQ(atlas->GetSprite("icon_2")->pivot, (engine::Vector2{0, 0}));
  // A sprite cut from the atlas refers to the atlas's own texture instead of carrying another one.
  EXPECT_EQ(atlas->GetSprite("icon_2")->texture, atlas->texture());
  // An unknown sprite name gives an empty result, so callers have to test it before use.
  EXPECT_FALSE(atlas->GetSprite("icon_9"));

  auto panel = package->LoadAssetSync<EntityTemplate>("Prefabs/Panel").GetAssetObject<EntityTemplate>();
  ASSERT_TRUE(panel);
  // The asset is a template: Instantiate makes an entity in the engine from its root, and the
  // checks below look at that copy.
  auto& copy = engine.Instantiate(panel->root());
  EXPECT_EQ(copy.name(), "Panel");
  ASSERT_TRUE(copy.FindChild("Cancel"));
  // An inactive child is still found by FindChild, and its inactive flag survives both the bundle
  // and the copying.
  EXPECT_FALSE(copy.FindChild("Cancel")->activeSelf());
}

TEST_F(OfflinePackage, encrypted_bundle_opens_through_the_hook_and_plain_ones_do_not) {
  auto code = package->LoadAssetSync("Scripts/HotUpdate.dll");
  ASSERT_EQ(code.Status(), OperationStatus::Succeed) << code.LastError();
  EXPECT_EQ(code.GetAssetObject<TextAsset>()->bytes().size(), 21u);
  // A blocking load takes the hook's synchronous entry. The asynchronous one is counted apart.
  EXPECT_EQ(hook->syncCalls, 1);
  package->LoadAssetSync("TextAssets/version");
  // The sum of both counters stays at 1, so the plain bundle reached the hook through neither
  // entry.
  EXPECT_EQ(hook->syncCalls + hook->asyncCalls, 1);
  // The stored file is ciphertext: the plain bundle mark is not in it.
  const auto* info = package->ActiveManifest()->FindBundle("code");
  // Guards the use of info below: FindBundle's result is a pointer, and a null one must end the
  // test here.
  ASSERT_TRUE(info && info->encrypted);
  EXPECT_NE(assetstest::ReadFile(scratch / "builtin" / info->file).substr(0, 4), "ASB1");
}

TEST_F(OfflinePackage, asynchronous_loads_finish_in_later_frames_and_waiters_see_them) {
  // This location lies in the encrypted bundle, so the load has two stages to pass through:
  // reading and checking the file, then decrypting it.
  auto handle = package->LoadAssetAsync<TextAsset>("Scripts/HotUpdate.dll");
  EXPECT_FALSE(handle.IsDone());
  // The encrypted file is read and checked on the worker: the hook is not called in this frame.
  EXPECT_EQ(hook->asyncCalls, 0);
  bool notified = false;
  // Registered while the load is still pending. The callback writes to a local by reference, so
  // the local has to outlive the stepping below.
  handle.OnCompleted([&](AssetHandle& h) { notified = h.Status() == OperationStatus::Succeed; });
  StepUntil([&] { return handle.IsDone(); });
  EXPECT_TRUE(notified);
  EXPECT_EQ(hook->asyncCalls, 1);
  ASSERT_TRUE(handle.GetAssetObject<TextAsset>());

  // Blocking completion finishes an asynchronous load on the calling frame.
  auto second = package->LoadAssetAsync<TextureAsset>("Textures/bg");
  // No frame is stepped between the request and the checks, so this call alone has to bring the
  // load to its end.
  second.WaitForAsyncComplete();
  EXPECT_EQ(second.Status(), OperationStatus::Succeed) << second.LastError();
}

TEST_F(OfflinePackage, wrong_type_or_unknown_location_fails_the_handle) {
  // The location is valid and the asset readable. The load fails because the requested type
  // differs from the stored one, and the message names both.
  auto wrong = package->LoadAssetSync<TextureAsset>("TextAssets/version");
  EXPECT_EQ(wrong.Status(), OperationStatus::Failed);
  EXPECT_NE(wrong.LastError().find("is a text, not a texture"), std::string::npos) << wrong.LastError();
  // An unknown location still returns a handle. The failure shows in its status and null object,
  // so callers must check before using the asset.
  auto missing = package->LoadAssetSync("Nope/none");
  EXPECT_EQ(missing.Status(), OperationStatus::Failed);
  EXPECT_FALSE(missing.AssetObject());
}

TEST_F(OfflinePackage, bundles_stay_open_while_an_asset_is_held_and_unload_frees_the_rest) {
  auto a = package->LoadAssetSync("Textures/bg");
  auto b = package->LoadAssetSync("TextAssets/version");  // same bundle "main"
  auto c = package->LoadAssetSync("Scenes/Main");          // bundle "scenes"
  // Three handles but two bundles: a and b share "main", c opens "scenes".
  EXPECT_EQ(package->LoadedBundleCount(), 2u);
  // Taken before the release, since a released handle is no longer valid. It shows that an asset
  // object can outlive the package's record of it.
  auto object = a.AssetObject();
  a.Release();
  c.Release();
  // The handle is invalid as soon as it is released. Closing bundles is a separate step, done by
  // the unload below.
  EXPECT_FALSE(a.IsValid());
  Run(package->UnloadUnusedAssetsAsync());
  EXPECT_EQ(package->LoadedBundleCount(), 1u);  // "main" is still needed by b
  // The one asset left is the text held by b. The texture was dropped although its bundle stays
  // open, so assets and bundles are counted separately.
  EXPECT_EQ(package->LoadedAssetCount(), 1u);
  EXPECT_EQ(object->name(), "bg");              // a holder of the object keeps it
  b.Release();
  bool completed = false;
  auto unload = package->UnloadUnusedAssetsAsync();
  // Registered before the operation is run, so the callback is in place when it completes.
  unload->OnCompleted([&](AsyncOperation&) { completed = true; });
  Run(unload);
  EXPECT_TRUE(completed);
  EXPECT_EQ(package->LoadedBundleCount(), 0u);
  EXPECT_EQ(package->LoadedAssetCount(), 0u);
}

TEST_F(OfflinePackage, scenes_load_single_and_additive_into_the_engine) {
  // Single mode, and not suspended: the fourth argument is the one the suspension test below sets
  // to true.
  auto main = package->LoadSceneAsync("Scenes/Main", LoadSceneMode::Single, LocalPhysicsMode::None, false, 100);
  StepUntil([&] { return main.IsDone(); });
  ASSERT_EQ(main.Status(), OperationStatus::Succeed) << main.LastError();
  ASSERT_TRUE(main.SceneObject());
  EXPECT_EQ(main.SceneObject()->name(), "Scenes/Main");
  Step();
  EXPECT_TRUE(engine.Find("MainRoot"));

  bool notified = false;
  auto extra = package->LoadSceneAsync("Scenes/Extra", LoadSceneMode::Additive);
  extra.OnCompleted([&](SceneHandle& h) { notified = h.Status() == OperationStatus::Succeed; });
  StepUntil([&] { return extra.IsDone(); });
  Step();
  EXPECT_TRUE(notified);
  // Additive loading leaves the first scene's entities in place, so both roots are found.
  EXPECT_TRUE(engine.Find("MainRoot"));
  EXPECT_TRUE(engine.Find("ExtraRoot"));

  // Loading in Single mode replaces what is there, the additively loaded scene included, so
  // ExtraRoot must be gone afterwards.
  auto again = package->LoadSceneAsync("Scenes/Main", LoadSceneMode::Single);
  StepUntil([&] { return again.IsDone(); });
  Step();
  EXPECT_FALSE(engine.Find("ExtraRoot"));
}

TEST_F(OfflinePackage, a_suspended_scene_waits_to_be_let_go_and_a_missing_one_fails) {
  auto scene = package->LoadSceneAsync("Scenes/Extra", LoadSceneMode::Additive, LocalPhysicsMode::None, true);
  // Steps a fixed number of frames, because a wait for IsDone would not end while the scene is
  // suspended. Neither the handle nor the engine may show the scene yet.
  Step(10);
  EXPECT_FALSE(scene.IsDone());
  EXPECT_FALSE(engine.Find("ExtraRoot"));
  // Lets the load go on. The handle can become done from here, and the scene's entities appear in
  // the engine.
  scene.UnSuspend();
  StepUntil([&] { return scene.IsDone(); });
  Step();
  EXPECT_TRUE(engine.Find("ExtraRoot"));

  engine::ScopedLogCapture log;
  auto missing = package->LoadSceneAsync("Scenes/Nowhere");
  StepUntil([&] { return missing.IsDone(); });
  EXPECT_EQ(missing.Status(), OperationStatus::Failed);
}

TEST_F(OfflinePackage, the_default_package_serves_the_engines_scene_loading_by_name) {
  // The engine knows no such scene by itself, and without a default package nobody resolves the
  // name, so the result is null. The same call succeeds once the default is set.
  EXPECT_EQ(engine.LoadScene("Scenes/Main", engine::SceneMode::Additive), nullptr);  // no default yet
  AssetSystem::SetDefaultPackage(package);
  ASSERT_TRUE(engine.LoadScene("Scenes/Main", engine::SceneMode::Additive));
  Step();
  EXPECT_TRUE(engine.Find("MainRoot"));
  // The static load functions go through the default package as well, so this needs no package
  // pointer.
  auto handle = AssetSystem::LoadAssetSync("TextAssets/version");
  EXPECT_EQ(handle.Status(), OperationStatus::Succeed);
}

TEST_F(OfflinePackage, destroying_the_package_invalidates_its_handles) {
  auto held = package->LoadAssetSync("TextAssets/version");
  auto object = held.AssetObject();
  // Deliberately left unfinished, so that the package is destroyed with a load under way.
  auto pending = package->LoadAssetAsync("Textures/bg");
  EXPECT_TRUE(AssetSystem::DestroyPackage("DefaultPackage"));
  EXPECT_FALSE(AssetSystem::ContainsPackage("DefaultPackage"));
  EXPECT_FALSE(held.IsValid());
  EXPECT_FALSE(pending.IsValid());
  // An abandoned load counts as done although its handle is invalid. Otherwise code that waits for
  // IsDone would never stop waiting.
  EXPECT_TRUE(pending.IsDone());
  // The object was fetched before the package went away and keeps its contents: whoever holds the
  // pointer keeps the asset alive.
  EXPECT_EQ(std::dynamic_pointer_cast<TextAsset>(object)->text().substr(0, 5), "first");
  // The name is already gone, so a second call reports false and does nothing harmful.
  EXPECT_FALSE(AssetSystem::DestroyPackage("DefaultPackage"));
  Step(3);  // nothing of the package runs any more
}

TEST_F(OfflinePackage, a_builtin_bundle_that_fails_its_check_is_not_used_and_is_listed) {
  // One encrypted bundle and one plain bundle, since both kinds must pass the same check before
  // they are opened.
  for (const auto& [bundle, location] : {std::pair{"code", "Scripts/HotUpdate.dll"}, std::pair{"main", "Textures/bg"}}) {
    SCOPED_TRACE(bundle);
    const auto file = scratch / "builtin" / package->ActiveManifest()->FindBundle(bundle)->file;
    std::string bytes = assetstest::ReadFile(file);
    // Flips one bit in the middle. The size stays the same, so a comparison of lengths would not
    // notice and the hash has to.
    bytes[bytes.size() / 2] ^= 0x20;
    assetstest::WriteFile(file, bytes);
    // Declared inside the loop, so each round counts its own bundle's messages and the expected
    // count stays at 1.
    engine::ScopedLogCapture log;
    auto handle = package->LoadAssetAsync(location);
    StepUntil([&] { return handle.IsDone(); });
    EXPECT_EQ(handle.Status(), OperationStatus::Failed);
    EXPECT_NE(handle.LastError().find("SHA-256 mismatch"), std::string::npos) << handle.LastError();
    EXPECT_EQ(log.Count(engine::LogLevel::Error, "the built-in copy's " + file.filename().string()), 1u);
    EXPECT_EQ(assetstest::ReadFile(file), bytes);  // the shipped copy is never changed
    // Must stop the test when the list is empty, because back() on an empty vector is undefined.
    // The newest entry is last, so it belongs to this round's bundle.
    ASSERT_FALSE(package->DamagedFiles().empty());
    EXPECT_EQ(package->DamagedFiles().back().file, file.filename().string());
    EXPECT_TRUE(package->DamagedFiles().back().builtin);
    EXPECT_EQ(package->LoadAssetSync(location).Status(), OperationStatus::Failed);  // not tried again
  }
  EXPECT_EQ(hook->syncCalls + hook->asyncCalls, 0);  // damaged bytes never reach the hook
}

TEST_F(AssetsFixture, a_new_manifest_drops_what_the_old_one_loaded_differently_and_keeps_the_rest) {
  const auto content = scratch / "content";
  // The pattern "*" of "texts" matches the scene too, yet the scene has to land in "scenes". That
  // bundle is then identical in both versions, while "texts" changes.
  assetstest::WriteFile(content / kRulesFileName, R"({"package": "DefaultPackage", "bundles": [
      {"name": "scenes", "include": ["Scenes/*"]}, {"name": "texts", "include": ["*"]}]})");
  assetstest::WriteFile(content / "Scenes/Main.scene", R"({"entities": []})");
  assetstest::WriteFile(content / "Texts/changed.txt", "version 1");
  assetstest::WriteFile(content / "Texts/removed.txt", "only in 1");
  Build(content, "1", scratch / "builtin");
  // As long as the old text, so the difference lies in the content and not in the length.
  assetstest::WriteFile(content / "Texts/changed.txt", "version 2");
  std::filesystem::remove(content / "Texts/removed.txt");
  assetstest::WriteFile(content / "Texts/added.txt", "new in 2");
  // Built into the same folder as version 1, so both manifests and their bundles lie side by side
  // and the package can switch between them.
  Build(content, "2", scratch / "builtin");
  auto package = OpenOffline(scratch / "builtin", nullptr);
  // Selects version 1 explicitly, whatever version the package had active after opening.
  ASSERT_TRUE(Run(package->UpdatePackageManifestAsync("1")));
  auto changed = package->LoadAssetSync<TextAsset>("Texts/changed");
  auto removed = package->LoadAssetSync<TextAsset>("Texts/removed");
  auto scene = package->LoadAssetSync<SceneAsset>("Scenes/Main");
  ASSERT_EQ(changed.GetAssetObject<TextAsset>()->text(), "version 1");

  ASSERT_TRUE(Run(package->UpdatePackageManifestAsync("2")));
  EXPECT_FALSE(changed.IsValid());  // held under version 1's bundle file
  EXPECT_FALSE(removed.IsValid());
  EXPECT_TRUE(scene.IsValid());  // its bundle file is the same in both
  engine::ScopedLogCapture log;
  EXPECT_EQ(package->LoadAssetSync<TextAsset>("Texts/changed").GetAssetObject<TextAsset>()->text(), "version 2");
  EXPECT_EQ(package->LoadAssetSync<TextAsset>("Texts/added").GetAssetObject<TextAsset>()->text(), "new in 2");
  EXPECT_EQ(package->LoadAssetSync<TextAsset>("Texts/removed").Status(), OperationStatus::Failed);
  // The same object comes back, not merely an equal one: the unchanged bundle and its asset were
  // carried over to the new manifest.
  EXPECT_EQ(package->LoadAssetSync<SceneAsset>("Scenes/Main").AssetObject(), scene.AssetObject());
}

TEST_F(AssetsFixture, a_ciphertext_the_cipher_refuses_fails_its_bundle_without_a_crash) {
  assetstest::WriteSampleContent(scratch / "content");
  auto built = Build(scratch / "content", "1", scratch / "builtin");
  // Replace the encrypted bundle by 15 bytes and re-sign a manifest that names them.
  auto manifest = built.manifest;
  for (auto& b : manifest.bundles)
    if (b.encrypted) {
      // DES works on blocks of 8 bytes, and 15 = 8 + 7 leaves an incomplete block, so the cipher
      // cannot accept it.
      const std::string junk(15, 'x');
      // Hash, file name and size are all made to fit the junk. If one were left as it was, the
      // load could fail at the file check and never reach the cipher.
      b.sha256 = crypto::HexEncode(crypto::Sha256Digest(crypto::AsBytes(junk)));
      b.file = b.name + "_" + b.sha256 + ".bundle";
      b.size = 15;
      assetstest::WriteFile(scratch / "builtin" / b.file, junk);
    }
  // The edited entries must still form a valid manifest before it is signed and written.
  ASSERT_TRUE(manifest.Index().ok());
  // Overwrites the manifest of version 1. It is signed with the fixture's key, because a foreign
  // signature would already fail the manifest update.
  assetstest::WriteFile(scratch / "builtin" / ManifestFileName("DefaultPackage", "1"), SignManifest(manifest, key));
  auto package = OpenOffline(scratch / "builtin", std::make_shared<assetstest::DesHook>());
  engine::ScopedLogCapture log;
  auto sync = package->LoadAssetSync("Scripts/HotUpdate.dll");
  EXPECT_EQ(sync.Status(), OperationStatus::Failed);
  // The message names the cipher, which shows that the junk passed the hash check and was refused
  // during decryption.
  EXPECT_NE(sync.LastError().find("DES"), std::string::npos) << sync.LastError();
  // The asynchronous path must end in a failure as well, and not leave the handle waiting.
  auto async = package->LoadAssetAsync("Scripts/HotUpdate.dll");
  StepUntil([&] { return async.IsDone(); });
  EXPECT_EQ(async.Status(), OperationStatus::Failed);
  // The other bundles are unaffected.
  EXPECT_EQ(package->LoadAssetSync("TextAssets/version").Status(), OperationStatus::Succeed);
}

TEST_F(AssetsFixture, an_encrypted_bundle_without_a_hook_fails_and_a_foreign_signature_fails_the_update) {
  assetstest::WriteSampleContent(scratch / "content");
  Build(scratch / "content", "1", scratch / "builtin");
  // A missing hook does not prevent opening the package. The failure comes later, when the
  // encrypted bundle is needed.
  auto package = OpenOffline(scratch / "builtin", nullptr);
  engine::ScopedLogCapture log;
  auto code = package->LoadAssetSync("Scripts/HotUpdate.dll");
  EXPECT_NE(code.LastError().find("no decryption hook"), std::string::npos) << code.LastError();

  // Frees the name, so that a second package can read the same built-in copy under another key.
  AssetSystem::DestroyPackage("DefaultPackage");
  // The public half of a newly generated key pair, which cannot match the key that signed the
  // manifest.
  AssetSystem::SetManifestPublicKey(crypto::Base64Encode(crypto::Ed25519PrivateKey::Generate().PublicKey().Raw()));
  auto other = AssetSystem::CreatePackage("DefaultPackage");
  auto fs = FileSystemParameters::CreateDefaultBuiltinFileSystemParameters();
  fs.rootDirectory = scratch / "builtin";
  // The opening steps are written out here because the manifest update that follows is expected to
  // fail, while initialising is not where the signature matters.
  Run(other->InitializeAsync(InitializeParameters::Offline(fs)));
  auto update = other->UpdatePackageManifestAsync("1");
  StepUntil([&] { return update->IsDone(); });
  EXPECT_EQ(update->Status(), OperationStatus::Failed);
  EXPECT_NE(update->Error().find("signature"), std::string::npos) << update->Error();
  // A refused manifest does not become active: the version stays empty, and loads fail instead of
  // running on unverified data.
  EXPECT_EQ(other->GetPackageVersion(), "");
  EXPECT_EQ(other->LoadAssetSync("TextAssets/version").Status(), OperationStatus::Failed);
}

TEST_F(AssetsFixture, an_unusable_manifest_public_key_is_logged_and_fails_the_update) {
  assetstest::WriteSampleContent(scratch / "content");
  Build(scratch / "content", "1", scratch / "builtin");
  // Contains spaces, so it is not valid Base64. The setter returns nothing to check here, and the
  // problem surfaces at the update.
  AssetSystem::SetManifestPublicKey("not a key");
  auto package = AssetSystem::CreatePackage("DefaultPackage");
  auto fs = FileSystemParameters::CreateDefaultBuiltinFileSystemParameters();
  fs.rootDirectory = scratch / "builtin";
  Run(package->InitializeAsync(InitializeParameters::Offline(fs)));
  // Starts after the key was set and the package initialised, so the one warning counted below is
  // logged from the update onwards.
  engine::ScopedLogCapture log;
  auto update = package->UpdatePackageManifestAsync("1");
  StepUntil([&] { return update->IsDone(); });
  EXPECT_EQ(update->Status(), OperationStatus::Failed);
  EXPECT_NE(update->Error().find("no usable manifest public key"), std::string::npos) << update->Error();
  EXPECT_EQ(log.Count(engine::LogLevel::Warning, "the manifest public key is unusable"), 1u);
  EXPECT_EQ(package->GetPackageVersion(), "");
}

TEST_F(AssetsFixture, play_mode_web_and_unknown_modes_are_refused_with_their_reason) {
  engine::ScopedLogCapture log;
  for (const auto& [mode, reason] : std::vector<std::pair<PlayMode, std::string>>{
           {PlayMode::Web, "play mode 3 (Web) is not supported"}, {static_cast<PlayMode>(7), "unknown play mode 7"}}) {
    // The mode number makes the names differ ("P3", "P7"), so the second round does not meet the
    // first round's package.
    auto package = AssetSystem::CreatePackage("P" + std::to_string(static_cast<int>(mode)));
    InitializeParameters parameters;
    parameters.playMode = mode;
    auto init = package->InitializeAsync(parameters);
    StepUntil([&] { return init->IsDone(); });
    EXPECT_EQ(init->Status(), OperationStatus::Failed);
    // Compared as a whole. An unknown mode has no name to print, so its message carries the bare
    // number.
    EXPECT_EQ(init->Error(), reason);
    EXPECT_EQ(package->InitializeStatus(), OperationStatus::Failed);
  }
}

TEST_F(AssetsFixture, editor_simulation_loads_straight_from_the_content_source_folder) {
  assetstest::WriteSampleContent(scratch / "content");
  // Has to come before SimulateBuild, which looks up the folder by package name and returns the
  // root for the parameters below.
  AssetSystem::SetContentSourceFolder("DefaultPackage", scratch / "content");
  auto package = AssetSystem::CreatePackage("DefaultPackage");
  const auto root = AssetSystem::SimulateBuild("DefaultPackage");
  Run(package->InitializeAsync(
      InitializeParameters::EditorSimulation(FileSystemParameters::CreateDefaultEditorFileSystemParameters(root))));
  auto version = package->RequestPackageVersionAsync();
  Run(version);
  // The test does not choose a version here: it asks for the current one and passes it on, so the
  // request must have finished before its result is read.
  Run(package->UpdatePackageManifestAsync(version->PackageVersion()));
  EXPECT_EQ(package->CreateResourceDownloader(10, 3, 60)->TotalDownloadCount(), 0);
  auto code = package->LoadAssetSync("Scripts/HotUpdate.dll");
  ASSERT_EQ(code.Status(), OperationStatus::Succeed) << code.LastError();
  EXPECT_EQ(code.GetAssetObject<TextAsset>()->bytes().size(), 21u);  // no cipher in editor simulation
  // An edit of the source is seen by the next load once the old one is unloaded.
  assetstest::WriteFile(scratch / "content/TextAssets/version.txt", "x\r\n2.0.0\r\n");
  // The unload keeps whatever a handle still holds, so the release has to come first.
  code.Release();
  Run(package->UnloadUnusedAssetsAsync());
  // The new text is seen without another manifest update.
  EXPECT_EQ(package->LoadAssetSync<TextAsset>("TextAssets/version").GetAssetObject<TextAsset>()->text(), "x\r\n2.0.0\r\n");
  auto scene = package->LoadSceneAsync("Scenes/Main");
  StepUntil([&] { return scene.IsDone(); });
  Step();
  EXPECT_TRUE(engine.Find("MainRoot"));

  // Without a content source folder the initialisation fails (the update's failure path).
  engine::ScopedLogCapture log;
  // No content source folder was set for this name. SimulateBuild still returns a value, and the
  // error is reported by the initialisation.
  auto other = AssetSystem::CreatePackage("Other");
  auto init = other->InitializeAsync(InitializeParameters::EditorSimulation(
      FileSystemParameters::CreateDefaultEditorFileSystemParameters(AssetSystem::SimulateBuild("Other"))));
  StepUntil([&] { return init->IsDone(); });
  EXPECT_EQ(init->Status(), OperationStatus::Failed);
  EXPECT_EQ(init->Error(), "editor simulation has no content source folder");
}

}  // namespace
