// Test support for the shell's content services: an engine on a manual clock whose built-in
// resources are a scratch folder, the asset system up with a fresh signing key, and the package
// "DefaultPackage" built by the content builder from a content source written here, shipped as
// the built-in copy and opened offline as the default package. A ResourceManager component
// lives in the first scene.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "platform/assets/AssetSystem.h"
#include "shell/resources/ResourceManager.h"
#include "support/EngineFixture.h"
#include "support/OfflineContent.h"
// The asset system's test support (tests/platform/assets): WriteFile, MakePng, WriteImagesAndAtlas.
#include "support/AssetsFixture.h"

namespace contenttest {

namespace fs = std::filesystem;

// Files and PNG images made the way the asset system's own tests make them.
using assetstest::MakePng;
using assetstest::WriteFile;
using assetstest::WriteImagesAndAtlas;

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
  WriteImagesAndAtlas(folder);
  WriteFile(folder / "I18N/lang.txt", "en\r\nzh");
  WriteFile(folder / "I18N/en.txt", "100267\tFrom the package\tc\t\n100268\tChecking\tc\t\n");
  WriteFile(folder / "I18N/zh.txt", "100267\t来自资源包\tc\t\n");
  WriteFile(folder / "Scenes/Extra.scene", R"({"entities": [ {"name": "ExtraRoot"} ]})");
}

class ContentFixture : public ::testing::Test, protected testing_support::OfflineContent {
 protected:
  ContentFixture() : OfflineContent("content-test") {
    WriteContent(scratch / "source");
    BuildAndOpen(scratch / "source");
    resources = &engine->CreateEntity("Resources").AddComponent<ResourceManager>();
  }

  // Steps frames until `done()` holds; the asset system's worker runs in real time, so the bound
  // is real time. Fails the test (and returns false) when the bound passes.
  bool StepUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    return testing_support::StepUntil(done, [this] { Step(); }, bound, std::chrono::microseconds(200));
  }

  ResourceManager* resources = nullptr;
};

}  // namespace contenttest
