// Test support for the shell's content services: an engine on a manual clock whose built-in
// resources are a scratch folder, the asset system up with a fresh signing key, and the package
// "DefaultPackage" built by the content builder from a content source written here, shipped as
// the built-in copy and opened offline as the default package. A ResourceManager component
// lives in the first scene.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/assets/AssetSystem.h"
#include "platform/assets/ContentBuild.h"
#include "platform/crypto/Crypto.h"
#include "platform/crypto/Keys.h"
#include "platform/engine/Engine.h"
#include "shell/resources/ResourceManager.h"
// The asset system's test support (tests/platform/assets): WriteFile, MakePng.
#include "platform/assets/AssetsFixture.h"

namespace contenttest {

namespace fs = std::filesystem;

// Files and PNG images made the way the asset system's own tests make them.
using assetstest::MakePng;
using assetstest::WriteFile;

// The content the tests load: templates, text, a texture, a sprite, an atlas, language tables
// and a scene.
inline void WriteContent(const fs::path& folder) {
  WriteFile(folder / assets::kRulesFileName, R"({
    "package": "DefaultPackage",
    "bundles": [ { "name": "scenes", "include": ["Scenes/*"] }, { "name": "main", "include": ["*"] } ],
    "sprites": ["UI/Icons/*"] })");
  WriteFile(folder / "Prefabs/Panel.entity",
            R"({"name": "Panel", "children": [ {"name": "Ok", "components": [{"type": "Text", "text": "OK"}]},
                                             {"name": "Cancel", "active": false} ]})");
  WriteFile(folder / "Prefabs/Coin.entity", R"({"name": "Coin"})");
  WriteFile(folder / "TextAssets/version.txt", "first\r\n1.0.7#b88\r\n");
  WriteFile(folder / "Textures/bg.png", MakePng(4, 3));
  WriteFile(folder / "UI/Icons/coin.png", MakePng(2, 2));
  WriteFile(folder / "Atlas/ui.atlas",
            R"({"texture": "ui_sheet.png", "sprites": [ {"name": "icon_1", "rect": [0, 0, 4, 4]},
                {"name": "icon_2", "rect": [4, 0, 4, 4], "pivot": [0, 0]} ]})");
  WriteFile(folder / "Atlas/ui_sheet.png", MakePng(8, 4));
  WriteFile(folder / "I18N/lang.txt", "en\r\nzh");
  WriteFile(folder / "I18N/en.txt", "100267\tFrom the package\tc\t\n100268\tChecking\tc\t\n");
  WriteFile(folder / "I18N/zh.txt", "100267\t来自资源包\tc\t\n");
  WriteFile(folder / "Scenes/Extra.scene", R"({"entities": [ {"name": "ExtraRoot"} ]})");
}

class ContentFixture : public ::testing::Test {
 protected:
  ContentFixture() : key(crypto::Ed25519PrivateKey::Generate()) {
    std::string pattern = (fs::temp_directory_path() / "content-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    scratch = pattern;
    WriteContent(scratch / "source");
    engine::EngineOptions options;
    options.clock = clock;
    options.resourcesDirectory = scratch / "resources";
    options.dataDirectory = scratch / "data";
    engine = std::make_unique<engine::Engine>(std::move(options));
    assets::AssetSystem::Initialize({.manifestPublicKey = crypto::Base64Encode(key.PublicKey().Raw())});

    assets::BuildOptions build;
    build.sourceFolder = scratch / "source";
    build.version = "1.0.0";
    build.outputFolder = scratch / "resources" / "Packages" / "DefaultPackage";
    build.signingKey = &key;
    assets::BuildPackage(build);

    package = assets::AssetSystem::CreatePackage("DefaultPackage");
    Await(package->InitializeAsync(
        assets::InitializeParameters::Offline(assets::FileSystemParameters::CreateDefaultBuiltinFileSystemParameters())));
    auto version = package->RequestPackageVersionAsync();
    Await(version);
    Await(package->UpdatePackageManifestAsync(version->PackageVersion()));
    assets::AssetSystem::SetDefaultPackage(package);

    resources = &engine->CreateEntity("Resources").AddComponent<ResourceManager>();
  }
  ~ContentFixture() override {
    assets::AssetSystem::Destroy();
    engine.reset();
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
  }

  // Advances the clock by `seconds` and runs one frame, `frames` times.
  void Step(int frames = 1, double seconds = 1.0 / 60) {
    for (int i = 0; i < frames; ++i) {
      clock->Advance(seconds);
      engine->Frame();
    }
  }
  // Steps frames until `done()` holds; the asset system's worker runs in real time, so the bound
  // is real time. Fails the test (and returns false) when the bound passes.
  bool StepUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "condition not reached within " << bound.count() << " ms";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      Step();
    }
    return true;
  }
  // Steps until the operation is done; fails the test when it does not succeed.
  template <class Op>
  void Await(const std::shared_ptr<Op>& operation) {
    StepUntil([&] { return operation->IsDone(); });
    ASSERT_EQ(operation->Status(), assets::OperationStatus::Succeed) << operation->Error();
  }

  crypto::Ed25519PrivateKey key;
  fs::path scratch;
  std::shared_ptr<engine::ManualClock> clock = std::make_shared<engine::ManualClock>();
  std::unique_ptr<engine::Engine> engine;
  std::shared_ptr<assets::Package> package;
  ResourceManager* resources = nullptr;
};

}  // namespace contenttest
