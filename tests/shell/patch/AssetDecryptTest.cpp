// AssetDecrypt over GameTools' bundle cipher: both loads, the cipher's and the file's errors, the
// refused raw reads, and a package whose encrypted bundles it opens.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/assets/AssetSystem.h"
#include "platform/assets/Bundle.h"
#include "platform/assets/ContentBuild.h"
#include "platform/crypto/Crypto.h"
#include "platform/crypto/Keys.h"
#include "platform/engine/Log.h"
#include "shell/launch/GameTools.h"
#include "shell/patch/AssetDecrypt.h"
#include "support/EngineFixture.h"

namespace {

namespace fs = std::filesystem;

class AssetDecryptTest : public testing_support::EngineFixture {
 protected:
  AssetDecryptTest() {
    std::string pattern = (fs::temp_directory_path() / "asset-decrypt-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    dir = pattern;
  }
  ~AssetDecryptTest() override {
    assets::AssetSystem::Destroy();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  fs::path Write(const std::string& name, std::span<const std::uint8_t> bytes) {
    const auto file = dir / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return file;
  }
  static std::vector<std::uint8_t> PlainBundle() {
    assets::BundleWriter writer;
    const std::string text = "HotUpdate bytes";
    writer.Add("Scripts/HotUpdate.dll", assets::AssetType::Text, {text.begin(), text.end()});
    return writer.Finish();
  }
  assets::DecryptFileInfo Info(const fs::path& file) { return {"code", file.string(), 0}; }

  // Steps frames until the operation is done (the asset system's worker runs in real time), within 20 s.
  void AwaitOperation(const assets::AsyncOperation& op) {
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !op.IsDone() && std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      Step();
    }
  }
  fs::path dir;
  AssetDecrypt hook;
};

TEST_F(AssetDecryptTest, both_loads_open_a_bundle_encrypted_by_the_bundle_cipher) {
  const auto file = Write("code.bundle", GameTools::AssetBundleEncrypt(PlainBundle()));
  const auto sync = hook.LoadAssetBundle(Info(file));
  ASSERT_TRUE(sync.result);
  EXPECT_FALSE(sync.createRequest);
  EXPECT_FALSE(sync.managedStream);
  EXPECT_TRUE(sync.result->Contains("Scripts/HotUpdate.dll"));

  const auto async = hook.LoadAssetBundleAsync(Info(file));
  EXPECT_FALSE(async.result);
  ASSERT_TRUE(async.createRequest);
  async.createRequest->WaitForCompletion();
  ASSERT_TRUE(async.createRequest->assetBundle());
  EXPECT_TRUE(async.createRequest->assetBundle()->Contains("Scripts/HotUpdate.dll"));
}

TEST_F(AssetDecryptTest, the_ciphers_and_the_files_errors_reach_the_caller) {
  const auto fifteen = Write("fifteen.bundle", std::vector<std::uint8_t>(15, 0x41));
  EXPECT_THROW(hook.LoadAssetBundle(Info(fifteen)), crypto::Error);
  EXPECT_THROW(hook.LoadAssetBundleAsync(Info(fifteen)), crypto::Error);
  // Not encrypted at all: the padding of the last block is not valid.
  const auto plain = Write("plain.bundle", PlainBundle());
  EXPECT_THROW(hook.LoadAssetBundle(Info(plain)), crypto::Error);
  try {
    hook.LoadAssetBundle(Info(dir / "missing.bundle"));
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("missing.bundle"), std::string::npos) << e.what();
  }
  // Decrypts, but what comes out is no bundle: the load yields nothing.
  const std::string junk = "just some text";
  const auto notBundle = Write("junk.bundle", GameTools::AssetBundleEncrypt({reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()}));
  EXPECT_FALSE(hook.LoadAssetBundle(Info(notBundle)).result);
  auto request = hook.LoadAssetBundleAsync(Info(notBundle)).createRequest;
  ASSERT_TRUE(request);
  request->WaitForCompletion();
  EXPECT_FALSE(request->assetBundle());
}

TEST_F(AssetDecryptTest, raw_file_reads_are_not_implemented) {
  EXPECT_THROW(hook.ReadFileText(Info(dir / "any")), std::logic_error);
  EXPECT_THROW(hook.ReadFileData(Info(dir / "any")), std::logic_error);
}

TEST_F(AssetDecryptTest, a_package_opens_its_encrypted_bundles_through_the_hook) {
  const auto key = crypto::Ed25519PrivateKey::Generate();
  Write("content/" + std::string(assets::kRulesFileName),
        crypto::AsBytes(R"({"package": "DefaultPackage", "bundles": [{"name": "code", "include": ["Scripts/*"], "encrypted": true}, {"name": "rest", "include": ["*"]}]})"));
  Write("content/Scripts/HotUpdate.dll.bytes", crypto::AsBytes("module"));
  Write("content/TextAssets/version.txt", crypto::AsBytes("x\r\n1.2.3\r\n"));
  assets::BuildOptions options;
  options.sourceFolder = dir / "content";
  options.version = "1";
  options.outputFolder = dir / "builtin";
  options.signingKey = &key;
  options.encrypt = [](std::span<const std::uint8_t> plain) { return GameTools::AssetBundleEncrypt(plain); };
  assets::BuildPackage(options);

  assets::AssetSystem::Initialize({.manifestPublicKey = crypto::Base64Encode(key.PublicKey().Raw())});
  auto package = assets::AssetSystem::CreatePackage("DefaultPackage");
  auto builtin = assets::FileSystemParameters::CreateDefaultBuiltinFileSystemParameters(std::make_shared<AssetDecrypt>());
  builtin.rootDirectory = dir / "builtin";
  AwaitOperation(*package->InitializeAsync(assets::InitializeParameters::Offline(builtin)));
  auto manifest = package->UpdatePackageManifestAsync("1");
  AwaitOperation(*manifest);
  ASSERT_EQ(manifest->Status(), assets::OperationStatus::Succeed) << manifest->Error();
  auto code = package->LoadAssetSync<assets::TextAsset>("Scripts/HotUpdate.dll");
  ASSERT_EQ(code.Status(), assets::OperationStatus::Succeed) << code.LastError();
  EXPECT_EQ(code.GetAssetObject<assets::TextAsset>()->text(), "module");
  auto text = package->LoadAssetSync<assets::TextAsset>("TextAssets/version");
  EXPECT_EQ(text.GetAssetObject<assets::TextAsset>()->text(), "x\r\n1.2.3\r\n");
}

}  // namespace
