// Test support for the asset system: an engine on a manual clock with the asset system up, a
// scratch folder, content source folders written by the tests, packages made from them by the
// content builder's library, a real DES decryption hook, and PNG images made with libpng.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "platform/assets/AssetSystem.h"
#include "platform/assets/ContentBuild.h"
#include "platform/crypto/Crypto.h"
#include "platform/crypto/Keys.h"
#include "support/ResultValue.h"
#include "support/EngineFixture.h"
#include "support/OfflineContent.h"

namespace assetstest {

namespace fs = std::filesystem;

// A fresh folder for one test, removed at the end.
struct Scratch {
  fs::path path;
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "assets-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path operator/(const std::string& name) const { return path / name; }
};

using testing_support::WriteFile;

inline std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A PNG of `width` x `height` whose pixel (x, y) is (x, y, 7, 255).
inline std::string MakePng(int width, int height) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width * height * 4));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      auto* p = &rgba[static_cast<std::size_t>((y * width + x) * 4)];
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = 7;
      p[3] = 255;
    }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) throw std::runtime_error("png size");
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) throw std::runtime_error("png write");
  out.resize(size);
  return out;
}

// The test bundle cipher: DES-CBC under fixed test texts, as the program's cipher is.
inline const std::string kTestKey = "TestKey1";
inline const std::string kTestIv = "TestIv01";
inline std::vector<std::uint8_t> TestEncrypt(std::span<const std::uint8_t> plain) {
  return crypto::DesCbcEncrypt(crypto::AsBytes(kTestKey), crypto::AsBytes(kTestIv), plain);
}

// A real decryption hook over the test cipher; counts its calls.
class DesHook : public assets::IDecryptionServices {
 public:
  int syncCalls = 0, asyncCalls = 0;
  assets::DecryptResult LoadAssetBundle(const assets::DecryptFileInfo& info) override {
    ++syncCalls;
    auto opened = assets::AssetBundle::LoadFromMemory(Decrypt(info));
    return {opened ? std::move(*opened) : nullptr, nullptr, nullptr};
  }
  assets::DecryptResult LoadAssetBundleAsync(const assets::DecryptFileInfo& info) override {
    ++asyncCalls;
    return {nullptr, assets::AssetBundle::LoadFromMemoryAsync(Decrypt(info)), nullptr};
  }
  std::vector<std::uint8_t> ReadFileData(const assets::DecryptFileInfo&) override { throw std::logic_error("raw"); }
  std::string ReadFileText(const assets::DecryptFileInfo&) override { throw std::logic_error("raw"); }

 private:
  static std::vector<std::uint8_t> Decrypt(const assets::DecryptFileInfo& info) {
    if (!info.fileData.empty()) return crypto::DesCbcDecrypt(crypto::AsBytes(kTestKey), crypto::AsBytes(kTestIv), info.fileData);
    auto bytes = assets::ReadWholeFile(info.fileLoadPath);
    if (!bytes) throw std::runtime_error(bytes.error());
    return crypto::DesCbcDecrypt(crypto::AsBytes(kTestKey), crypto::AsBytes(kTestIv), *bytes);
  }
};

// The images of the sample contents: a texture "Textures/bg.png" (4 x 3), a sprite
// "UI/Icons/coin.png" (2 x 2) and the atlas "Atlas/ui" of two sprites on an 8 x 4 sheet.
inline void WriteImagesAndAtlas(const fs::path& folder) {
  WriteFile(folder / "Textures/bg.png", MakePng(4, 3));
  WriteFile(folder / "UI/Icons/coin.png", MakePng(2, 2));
  WriteFile(folder / "Atlas/ui.atlas",
            R"({"texture": "ui_sheet.png", "sprites": [ {"name": "icon_1", "rect": [0, 0, 4, 4]},
                {"name": "icon_2", "rect": [4, 0, 4, 4], "pivot": [0, 0]} ]})");
  WriteFile(folder / "Atlas/ui_sheet.png", MakePng(8, 4));
}

// The demo-like content of most tests: text, images, an atlas, an entity template, two scenes;
// "code" is encrypted, the rest is not.
inline void WriteSampleContent(const fs::path& folder) {
  WriteFile(folder / assets::kRulesFileName, R"({
    "package": "DefaultPackage",
    "bundles": [ { "name": "code", "include": ["Scripts/*"], "encrypted": true },
                 { "name": "scenes", "include": ["Scenes/*"] },
                 { "name": "main", "include": ["*"] } ],
    "sprites": ["UI/Icons/*"] })");
  WriteFile(folder / "TextAssets/version.txt", "first\r\n1.0.7#b88\r\n");
  WriteFile(folder / "Scripts/HotUpdate.dll.bytes", std::string("\x7f" "ELF module bytes\0\1\2", 21));
  WriteImagesAndAtlas(folder);
  WriteFile(folder / "Prefabs/Panel.entity",
            R"({"name": "Panel", "children": [ {"name": "Ok"}, {"name": "Cancel", "active": false} ]})");
  WriteFile(folder / "Scenes/Main.scene", R"({"entities": [ {"name": "MainRoot"} ]})");
  WriteFile(folder / "Scenes/Extra.scene", R"({"entities": [ {"name": "ExtraRoot"} ]})");
}

class AssetsFixture : public testing_support::EngineFixture {
 protected:
  AssetsFixture() : key(crypto::Ed25519PrivateKey::Generate()) {
    assets::AssetSystem::Initialize({.manifestPublicKey = crypto::Base64Encode(key.PublicKey().Raw())});
  }
  ~AssetsFixture() override { assets::AssetSystem::Destroy(); }

  // Builds the content of `source` as version `version` into `output` (and `copies`).
  assets::BuildResult Build(const fs::path& source, const std::string& version, const fs::path& output,
                            std::vector<fs::path> copies = {}) {
    assets::BuildOptions options;
    options.sourceFolder = source;
    options.version = version;
    options.outputFolder = output;
    options.copies = std::move(copies);
    options.signingKey = &key;
    options.encrypt = encrypt;
    options.chunks = packChunks;
    return ValueOf(assets::BuildPackage(options));
  }

  // Steps frames until `done()` holds, within a bound of real time (workers run in real time).
  bool StepUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    return EngineFixture::StepUntil(done, bound, std::chrono::microseconds(500));
  }
  // Steps until the operation is done; true when it succeeded.
  template <class Op>
  bool Run(const Op& op) {
    StepUntil([&] { return op->IsDone(); });
    if (op->Status() != assets::OperationStatus::Succeed) ADD_FAILURE() << "operation failed: " << op->Error();
    return op->Status() == assets::OperationStatus::Succeed;
  }

  // Host mode against the content server at `serverBase`: the built-in copy in scratch/builtin,
  // the cache in scratch/cache.
  assets::InitializeParameters HostParameters(const std::string& serverBase,
                                              std::shared_ptr<assets::IDecryptionServices> hook) const {
    auto builtin = assets::FileSystemParameters::CreateDefaultBuiltinFileSystemParameters(hook);
    builtin.rootDirectory = scratch / "builtin";
    auto cache = assets::FileSystemParameters::CreateDefaultCacheFileSystemParameters(
        std::make_shared<assets::BaseUrlRemoteServices>(serverBase), hook);
    cache.rootDirectory = scratch / "cache";
    return assets::InitializeParameters::Host(builtin, cache);
  }

  // A package opened offline from `builtin`, its version and manifest active.
  std::shared_ptr<assets::Package> OpenOffline(const fs::path& builtin, std::shared_ptr<assets::IDecryptionServices> hook) {
    auto package = assets::AssetSystem::CreatePackage("DefaultPackage");
    auto fs = assets::FileSystemParameters::CreateDefaultBuiltinFileSystemParameters(std::move(hook));
    fs.rootDirectory = builtin;
    testing_support::OpenOffline(*package, std::move(fs), [this](const auto& op) { return Run(op); });
    return package;
  }

  crypto::Ed25519PrivateKey key;
  // Whether Build() writes packed files and chunk indexes (the downloads of whole files are what
  // most tests look at).
  bool packChunks = false;
  // The bundle cipher that Build() encrypts with.
  std::function<std::vector<std::uint8_t>(std::span<const std::uint8_t>)> encrypt = TestEncrypt;
  Scratch scratch;
};

}  // namespace assetstest
