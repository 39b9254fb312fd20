// AssetDecrypt over GameTools' bundle cipher: both loads, the cipher's and the file's errors, one
// asset read alone, the refused raw reads, and a package whose encrypted bundles it opens.
#include <gtest/gtest.h>

#include <algorithm>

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

// The bytes the package offers are taken, not copied, and come out as the bundle; a large one
// too, whose pieces are decrypted at once on the workers.
TEST_F(AssetDecryptTest, the_bytes_given_are_taken_and_decrypted_in_place) {
  assets::BundleWriter writer;
  std::vector<std::uint8_t> big((3u << 20) + 11);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
  writer.Add("Data/big", assets::AssetType::Text, big);
  writer.Add("Data/small", assets::AssetType::Text, {1, 2, 3});
  const auto stored = GameTools::AssetBundleEncrypt(writer.Finish());
  for (const bool async : {false, true}) {
    SCOPED_TRACE(async ? "asynchronous" : "synchronous");
    auto bytes = stored;
    const auto* where = bytes.data();
    assets::DecryptFileInfo info{"big", (scratch / "unused").string(), 0, bytes, &bytes};
    auto result = async ? hook.LoadAssetBundleAsync(info) : hook.LoadAssetBundle(info);
    EXPECT_TRUE(bytes.empty());
    if (async) {
      ASSERT_TRUE(result.createRequest);
      result.createRequest->WaitForCompletion();
      result.result = result.createRequest->assetBundle();
    }
    ASSERT_TRUE(result.result);
    const auto* entry = result.result->Find("Data/big");
    ASSERT_TRUE(entry);
    const auto payload = result.result->Payload(*entry);
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), big.begin(), big.end()));
    EXPECT_EQ(payload.data() - entry->offset, where);  // the same buffer, decrypted where it was
  }
}

// One asset comes out of the encrypted file (or the bytes given) as the whole bundle holds it.
TEST_F(AssetDecryptTest, one_asset_reads_alone_from_the_file_or_the_bytes) {
  const auto stored = GameTools::AssetBundleEncrypt(PlainBundle());
  const auto file = Write("code.bundle", stored);
  const std::string text = "HotUpdate bytes";
  const std::vector<std::uint8_t> expected(text.begin(), text.end());
  EXPECT_EQ(hook.ReadAsset(Info(file), "Scripts/HotUpdate.dll"), expected);
  EXPECT_EQ(hook.ReadAsset({"code", "", 0, stored}, "Scripts/HotUpdate.dll"), expected);
  EXPECT_THROW(hook.ReadAsset(Info(file), "Scripts/Other.dll"), std::runtime_error);
  EXPECT_THROW(hook.ReadAsset(Info(Write("plain.bundle", PlainBundle())), "Scripts/HotUpdate.dll"), std::runtime_error);
  EXPECT_THROW(hook.ReadAsset(Info(scratch / "missing.bundle"), "Scripts/HotUpdate.dll"), std::runtime_error);
}

// The synchronous load raises; the asynchronous one returns at once and its request fails.
TEST_F(AssetDecryptTest, the_ciphers_and_the_files_errors_reach_the_caller) {
  const auto fifteen = Write("fifteen.bundle", std::vector<std::uint8_t>(15, 0x41));
  EXPECT_THROW(hook.LoadAssetBundle(Info(fifteen)), crypto::Error);
  for (const auto& refused : {fifteen, scratch / "missing.bundle"}) {
    auto request = hook.LoadAssetBundleAsync(Info(refused)).createRequest;
    ASSERT_TRUE(request);
    request->WaitForCompletion();
    EXPECT_FALSE(request->assetBundle());
    EXPECT_FALSE(request->error().empty());
  }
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
