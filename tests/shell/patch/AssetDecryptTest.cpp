// AssetDecrypt over GameTools' bundle cipher: both loads, the cipher's and the file's errors, the
// refused raw reads, and a package whose encrypted bundles it opens.
#include <gtest/gtest.h>

#include "platform/assets/Bundle.h"
#include "shell/common/GameTools.h"
#include "shell/patch/AssetDecrypt.h"
#include "support/AssetsFixture.h"

namespace {

namespace fs = std::filesystem;

class AssetDecryptTest : public assetstest::AssetsFixture {
 protected:
  AssetDecryptTest() { encrypt = [](std::span<const std::uint8_t> plain) { return GameTools::AssetBundleEncrypt(plain); }; }
  fs::path Write(const std::string& name, std::span<const std::uint8_t> bytes) {
    assetstest::WriteFile(scratch / name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return scratch / name;
  }
  static std::vector<std::uint8_t> PlainBundle() {
    assets::BundleWriter writer;
    const std::string text = "HotUpdate bytes";
    writer.Add("Scripts/HotUpdate.dll", assets::AssetType::Text, {text.begin(), text.end()});
    return writer.Finish();
  }
  static assets::DecryptFileInfo Info(const fs::path& file) { return {"code", file.string(), 0}; }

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
    hook.LoadAssetBundle(Info(scratch / "missing.bundle"));
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("missing.bundle"), std::string::npos) << e.what();
  }
  // Decrypts, but what comes out is no bundle: the load yields nothing.
  const auto notBundle = Write("junk.bundle", GameTools::AssetBundleEncrypt(crypto::AsBytes("just some text")));
  EXPECT_FALSE(hook.LoadAssetBundle(Info(notBundle)).result);
  auto request = hook.LoadAssetBundleAsync(Info(notBundle)).createRequest;
  ASSERT_TRUE(request);
  request->WaitForCompletion();
  EXPECT_FALSE(request->assetBundle());
}

TEST_F(AssetDecryptTest, raw_file_reads_are_not_implemented) {
  EXPECT_THROW(hook.ReadFileText(Info(scratch / "any")), std::logic_error);
  EXPECT_THROW(hook.ReadFileData(Info(scratch / "any")), std::logic_error);
}

TEST_F(AssetDecryptTest, a_package_opens_its_encrypted_bundles_through_the_hook) {
  assetstest::WriteSampleContent(scratch / "content");
  Build(scratch / "content", "1", scratch / "builtin");
  auto package = OpenOffline(scratch / "builtin", std::make_shared<AssetDecrypt>());
  auto code = package->LoadAssetSync<assets::TextAsset>("Scripts/HotUpdate.dll");
  ASSERT_EQ(code.Status(), assets::OperationStatus::Succeed) << code.LastError();
  EXPECT_EQ(code.GetAssetObject<assets::TextAsset>()->bytes().size(), 21u);
  EXPECT_EQ(package->LoadAssetSync<assets::TextAsset>("TextAssets/version").Status(), assets::OperationStatus::Succeed);
}

}  // namespace
