// Bundle files, signed manifests, version files and content rules: what is accepted, what is
// refused, and that refusing never reads past the bytes given.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "support/AssetsFixture.h"
#include "platform/assets/Bundle.h"
#include "platform/assets/ContentBuild.h"
#include "platform/assets/Manifest.h"
#include "platform/crypto/Crypto.h"

namespace {

using namespace assets;
using assetstest::Scratch;
using assetstest::WriteFile;

// Checks the content formats mostly by round trip: sample builders make a good bundle or manifest,
// the test writes or signs it, reads it back, and then damages one part to see the refusal. Bundle
// openings report failure in their result or request, while the manifest, version and rules
// readers throw ManifestError or ContentError. The encrypted tests compare what is decrypted with
// the plain bundle it was made from. Random data comes from generators with fixed seeds, whereas
// signing keys are generated anew in each test.
std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The damage cases below count byte positions in this bundle, so the first asset's place and the
// length of its location matter, as does the two-byte scene payload near the end.
std::vector<std::uint8_t> SampleBundle() {
  BundleWriter writer;
  writer.Add("TextAssets/a", AssetType::Text, Bytes("alpha"));
  writer.Add("Scenes/Main", AssetType::Scene, Bytes("{}"));
  writer.Add("Empty", AssetType::Text, {});
  return writer.Finish();
}

TEST(BundleFile, written_bundle_opens_with_every_payload) {
  const auto opened = AssetBundle::LoadFromMemory(SampleBundle());
  const std::string& error = opened.error();
  // A failed opening becomes null here, so the assertion can print the reason instead of the test
  // dereferencing a result that holds no bundle.
  const auto bundle = opened ? *opened : nullptr;
  ASSERT_TRUE(bundle) << error;
  // Names come back in the order they were added; sorted, Empty would be first.
  EXPECT_EQ(bundle->GetAllAssetNames(), (std::vector<std::string>{"TextAssets/a", "Scenes/Main", "Empty"}));
  const auto* a = bundle->Find("TextAssets/a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->type, AssetType::Text);
  const auto payload = bundle->Payload(*a);
  EXPECT_EQ(std::string(payload.begin(), payload.end()), "alpha");
  // An empty payload still has an entry, unlike a missing location, for which Find gives null.
  EXPECT_EQ(bundle->Payload(*bundle->Find("Empty")).size(), 0u);
  EXPECT_FALSE(bundle->Find("missing"));
}

TEST(BundleFile, damaged_bytes_are_refused_with_a_reason) {
  const auto good = SampleBundle();
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
  };
  // Positions follow the first entry: byte 7 belongs to the count, byte 8 is the type, and the
  // location starts at 8 + 3 = 11. TextAssets/a has 12 characters, so the offset field starts at
  // 23 and the case for it changes byte 30. Cutting to 20 bytes ends inside that location, and
  // overwriting its first three characters turns it into ../tAssets/a.
  const std::vector<Case> cases{
      {"empty", [](auto& b) { b.clear(); }},
      {"wrong mark", [](auto& b) { b[0] = 'X'; }},
      {"cut in the table", [](auto& b) { b.resize(20); }},
      {"count beyond the file", [](auto& b) { b[7] = 0x7f; }},
      {"unknown type", [](auto& b) { b[8] = 99; }},
      {"offset beyond the file", [](auto& b) { b[8 + 3 + 12 + 7] = 0x40; }},
      {"payload cut off", [](auto& b) { b.pop_back(); b.pop_back(); }},
      {"location with ..", [](auto& b) { b[8 + 3] = '.'; b[8 + 4] = '.'; b[8 + 5] = '/'; }},
  };
  for (const auto& c : cases) {
    // Each case damages a fresh copy, so no damage carries over into the next one.
    auto bytes = good;
    c.damage(bytes);
    const auto opened = AssetBundle::LoadFromMemory(bytes);
    const std::string& error = opened.error();
    EXPECT_FALSE(opened) << c.what;
    EXPECT_NE(error.find("not a bundle"), std::string::npos) << c.what;
  }
}

TEST(BundleFile, random_damage_never_reads_past_the_bytes) {
  // Under AddressSanitizer this catches any read outside the buffer.
  const auto good = SampleBundle();
  // The fixed seed makes a failing round repeat on the next run.
  std::mt19937 random(12345);
  for (int i = 0; i < 3000; ++i) {
    auto bytes = good;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
    // About one round in five is also cut short, possibly to nothing. This comes after the edits,
    // whose modulo needs a size above zero.
    if (random() % 5 == 0) bytes.resize(random() % bytes.size());
    // Opening may succeed, for instance when only payload bytes changed. Then every payload is
    // touched too, since a wrong offset or size would show there.
    if (const auto opened = AssetBundle::LoadFromMemory(bytes)) {
      const auto& bundle = *opened;
      for (const auto& name : bundle->GetAllAssetNames()) (void)bundle->Payload(*bundle->Find(name));
    }
  }
}

// The refusal comes from Add itself, before Finish: a location already taken, one that climbs out
// with .. and an absolute one.
TEST(BundleFile, writer_refuses_repeated_and_unusable_locations) {
  BundleWriter writer;
  writer.Add("a/b", AssetType::Text, {});
  EXPECT_THROW(writer.Add("a/b", AssetType::Text, {}), std::invalid_argument);
  EXPECT_THROW(writer.Add("../x", AssetType::Text, {}), std::invalid_argument);
  EXPECT_THROW(writer.Add("/abs", AssetType::Text, {}), std::invalid_argument);
}

TEST(BundleFile, asynchronous_opening_ends_with_the_bundle) {
  auto request = AssetBundle::LoadFromMemoryAsync(SampleBundle());
  request->WaitForCompletion();
  EXPECT_TRUE(request->IsDone());
  ASSERT_TRUE(request->assetBundle());
  EXPECT_TRUE(request->assetBundle()->Contains("Scenes/Main"));
  // A failed opening also completes: waiting returns, the bundle is null and the error says why.
  auto bad = AssetBundle::LoadFromMemoryAsync(Bytes("nonsense"));
  bad->WaitForCompletion();
  EXPECT_FALSE(bad->assetBundle());
  EXPECT_FALSE(bad->error().empty());
}

// The test bundle cipher applied in place on the workers, as a decoding step of an opening.
void DecryptOnWorkers(std::vector<std::uint8_t>& bytes) {
  // The cipher returns the length without its padding, and the resize drops those last bytes.
  // RunOnWorkers is passed in although this function itself runs on a worker, which is the nesting
  // the test of many openings exercises.
  bytes.resize(crypto::DesCbcDecryptInPlace(crypto::AsBytes(assetstest::kTestKey), crypto::AsBytes(assetstest::kTestIv),
                                            bytes, RunOnWorkers));
}

// A bundle of several MiB whose payloads start and end anywhere within the cipher's blocks, with
// an empty one and a table longer than a first guess of its size.
std::vector<std::uint8_t> LargeBundle() {
  BundleWriter writer;
  std::mt19937 random(17);
  for (int i = 0; i < 300; ++i) {
    // Parts 0, 50, 100, 150, 200 and 250 get 1 MiB plus up to 998 bytes, part 7 is empty, and the
    // rest stay below 300 bytes. The odd sizes move the payload borders around within the 8-byte
    // blocks.
    const std::size_t size = i % 50 == 0 ? (std::size_t{1} << 20) + random() % 999 : i == 7 ? 0 : random() % 300;
    std::vector<std::uint8_t> payload(size);
    for (auto& b : payload) b = static_cast<std::uint8_t>(random());
    // The location has 35 characters before its number, so 300 of them take over 10,500 bytes,
    // well past the 4096 that the limit on decrypted bytes below allows for a small table.
    writer.Add("Data/a-rather-long-folder-name/part" + std::to_string(i), AssetType::Text, std::move(payload));
  }
  return writer.Finish();
}

// The decoding step runs on a worker and may spread its work over every worker at once: many
// such openings at the same time (more than there are workers) all end with their bundles.
TEST(BundleFile, openings_that_decrypt_on_the_workers_all_end_with_their_bundles) {
  const auto plain = LargeBundle();
  const auto stored = assetstest::TestEncrypt(plain);
  std::vector<std::shared_ptr<BundleCreateRequest>> requests;
  // All 40 are started before the first wait, so their decoding steps compete for the workers. If
  // a step held its worker while waiting for work that no free worker could take, the test would
  // hang here rather than fail an expectation.
  for (int i = 0; i < 40; ++i) requests.push_back(AssetBundle::LoadFromMemoryAsync(stored, DecryptOnWorkers));
  for (auto& request : requests) {
    request->WaitForCompletion();
    ASSERT_TRUE(request->assetBundle()) << request->error();
    // Equal sizes show that the padding was removed; the encrypted file is longer.
    EXPECT_EQ(request->assetBundle()->FileSize(), plain.size());
    const auto* entry = request->assetBundle()->Find("Data/a-rather-long-folder-name/part250");
    ASSERT_TRUE(entry);
    const auto payload = request->assetBundle()->Payload(*entry);
    // The entry's offset counts from the start of the file, so it can be used directly on the
    // plain bytes.
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), plain.begin() + static_cast<std::ptrdiff_t>(entry->offset)));
  }
  // A decoding step that fails (another key) fails the opening with the cipher's reason; a file
  // to read there that is missing, with the reading's.
  auto foreign = crypto::DesCbcEncrypt(crypto::AsBytes("OtherKey"), crypto::AsBytes(assetstest::kTestIv), plain);
  // Decrypting with the wrong key still yields bytes, and it is the padding at their end that
  // gives the mismatch away.
  auto refused = AssetBundle::LoadFromMemoryAsync(std::move(foreign), DecryptOnWorkers);
  refused->WaitForCompletion();
  EXPECT_FALSE(refused->assetBundle());
  EXPECT_NE(refused->error().find("padding"), std::string::npos) << refused->error();
  // With empty bytes and a path, the file is read as part of the opening, so a missing file
  // surfaces in the request's error and not at this call.
  auto missing = AssetBundle::LoadFromMemoryAsync({}, DecryptOnWorkers, Scratch() / "missing.bundle");
  missing->WaitForCompletion();
  EXPECT_NE(missing->error().find("missing.bundle"), std::string::npos) << missing->error();
}

// One asset of an encrypted bundle, read without decrypting the rest, is the payload the whole
// bundle holds, wherever it lies; what is not such a bundle, or holds no such asset, is an error.
TEST(EncryptedBundle, one_asset_reads_alone_as_the_whole_bundle_holds_it) {
  CbcBundleCipher cipher;
  cipher.iv.assign(assetstest::kTestIv.begin(), assetstest::kTestIv.end());
  int decryptedBytes = 0;
  // In CBC a block needs only the key and the encrypted block before it, so decryption can start
  // at any block when that one is passed as previous. The counter is captured by reference and
  // sums the bytes of every call.
  cipher.decryptBlocks = [&](std::span<const std::uint8_t> previous, std::span<std::uint8_t> blocks) {
    decryptedBytes += static_cast<int>(blocks.size());
    crypto::DesCbcDecryptBlocks(crypto::AsBytes(assetstest::kTestKey), previous, blocks);
  };
  for (const auto& plain : {LargeBundle(), SampleBundle()}) {
    const auto stored = assetstest::TestEncrypt(plain);
    const auto whole = AssetBundle::LoadFromMemory(plain);
    ASSERT_TRUE(whole);
    // The first payload starts where the table ends, so its offset is the table's size.
    const auto tableSize = (*whole)->Find((*whole)->GetAllAssetNames().front())->offset;
    for (const auto& location : (*whole)->GetAllAssetNames()) {
      SCOPED_TRACE(location);
      const auto* entry = (*whole)->Find(location);
      const auto payload = (*whole)->Payload(*entry);
      AssetType type = AssetType::Any;
      // Reset per asset, so the limit below measures a single read. A 100-byte payload in the
      // large bundle may cost 124 bytes plus twice the table, out of a file of more than 6 MiB.
      decryptedBytes = 0;
      const auto alone = ReadEncryptedAsset(stored, cipher, location, &type);
      ASSERT_TRUE(alone) << alone.error();
      // Comparing both ranges by their ends also catches a result of the wrong length.
      EXPECT_TRUE(std::equal(alone->begin(), alone->end(), payload.begin(), payload.end()));
      EXPECT_EQ(type, entry->type);
      // The payload's blocks, the last block, and the table read in at most twice its size.
      EXPECT_LE(static_cast<std::size_t>(decryptedBytes), payload.size() + 16 + 8 + std::max<std::size_t>(4096, 2 * tableSize));
    }
    EXPECT_FALSE(ReadEncryptedAsset(stored, cipher, "Nowhere/else"));
  }
  const auto stored = assetstest::TestEncrypt(SampleBundle());
  // The copy keeps the right start vector; only the key differs.
  CbcBundleCipher otherKey = cipher;
  otherKey.decryptBlocks = [](std::span<const std::uint8_t> previous, std::span<std::uint8_t> blocks) {
    crypto::DesCbcDecryptBlocks(crypto::AsBytes("OtherKey"), previous, blocks);
  };
  // Dropping one byte breaks the multiple of 8, but dropping 8 keeps whole blocks, so the length
  // alone cannot reveal that case. The last entry decrypts properly and is refused for what it
  // contains.
  const std::pair<const char*, std::vector<std::uint8_t>> refused[] = {
      {"empty", {}},
      {"not whole blocks", std::vector<std::uint8_t>(stored.begin(), stored.end() - 1)},
      {"last block cut off", std::vector<std::uint8_t>(stored.begin(), stored.end() - 8)},
      {"not encrypted", SampleBundle()},
      {"no bundle inside", assetstest::TestEncrypt(Bytes("just some text, no bundle"))},
  };
  for (const auto& [what, file] : refused) {
    SCOPED_TRACE(what);
    // The location exists in the sample bundle, so the refusal is due to the file and not to the
    // name.
    EXPECT_FALSE(ReadEncryptedAsset(file, cipher, "TextAssets/a"));
  }
  EXPECT_FALSE(ReadEncryptedAsset(stored, otherKey, "TextAssets/a"));
}

// The bundle's file name carries the hash, which the reader demands, and the size 10 is the text
// that the tampering test looks for. Index() runs last, once both lists are filled.
Manifest SampleManifest() {
  Manifest m;
  m.package = "DefaultPackage";
  m.version = "1.0.3";
  const std::string hash(64, 'a');
  m.bundles.push_back({"main", "main_" + hash + ".bundle", 10, hash, false, {"TextAssets/a"}});
  m.assets.push_back({"TextAssets/a", AssetType::Text, "main"});
  m.Index();
  return m;
}

TEST(ManifestFile, signed_manifest_reads_back) {
  const auto key = crypto::Ed25519PrivateKey::Generate();
  Manifest sample = SampleManifest();
  sample.sequence = 41;
  const auto read = ReadManifest(SignManifest(sample, key), key.PublicKey());
  EXPECT_EQ(read.package, "DefaultPackage");
  EXPECT_EQ(read.version, "1.0.3");
  EXPECT_EQ(read.sequence, 41u);
  // A manifest from before sequences were written counts as sequence 0.
  EXPECT_EQ(ReadManifestJson(R"({"format":1,"package":"P","version":"1","bundles":[],"assets":[]})").sequence, 0u);
  ASSERT_EQ(read.bundles.size(), 1u);
  EXPECT_EQ(read.bundles[0].size, 10u);
  ASSERT_TRUE(read.FindAsset("TextAssets/a"));
  EXPECT_EQ(read.FindAsset("TextAssets/a")->bundle, "main");
}

TEST(ManifestFile, tampered_or_foreign_manifest_is_refused) {
  const auto key = crypto::Ed25519PrivateKey::Generate();
  const std::string good = SignManifest(SampleManifest(), key);
  std::string tampered = good;
  // The match is nine characters long and index 8 is the zero, so the size 10 becomes 19. The text
  // stays valid JSON of the same length, leaving the signature to expose the change.
  tampered[tampered.find("\"size\":10") + 8] = '9';
  EXPECT_THROW(ReadManifest(tampered, key.PublicKey()), ManifestError);
  EXPECT_THROW(ReadManifest(good, crypto::Ed25519PrivateKey::Generate().PublicKey()), ManifestError);
  // Removing everything up to the first line break takes the signature line away and leaves bare
  // JSON.
  EXPECT_THROW(ReadManifest(good.substr(good.find('\n') + 1), key.PublicKey()), ManifestError);
  EXPECT_THROW(ReadManifest("ed25519 !!!\n{}", key.PublicKey()), ManifestError);
}

TEST(ManifestFile, file_names_that_could_leave_the_cache_are_refused) {
  const auto key = crypto::Ed25519PrivateKey::Generate();
  const std::string hash(64, 'a');
  // Most of these names contain the full hash, so they must be refused for their slash, backslash,
  // leading dot or line break and not for a missing hash.
  const std::vector<std::string> files{"../x", "../" + hash, "/tmp/" + hash, "a/" + hash, "a\\" + hash, "..",
                                       "." + hash, hash + "\n", "main.bundle" /* no hash */};
  for (const auto& file : files) {
    Manifest m = SampleManifest();
    m.bundles[0].file = file;
    // The manifest is signed with the matching key after the change, so the signature is no reason
    // to refuse it.
    EXPECT_THROW(ReadManifest(SignManifest(m, key), key.PublicKey()), ManifestError) << file;
  }
  Manifest m = SampleManifest();
  m.version = "../1";
  EXPECT_THROW(ReadManifest(SignManifest(m, key), key.PublicKey()), ManifestError);
}

TEST(ManifestFile, inconsistent_references_are_refused) {
  // These go straight to the JSON reader, with no signature needed. A missing sequence counts as
  // 0, but a negative one or one given as a string is an error.
  for (const char* json : {
           R"({"format":1,"package":"P","version":"1","bundles":[],"assets":[{"location":"a","type":"text","bundle":"none"}]})",
           R"({"format":1,"package":"P","version":"1","bundles":[],"assets":[{"location":"a","type":"wobble","bundle":"x"}]})",
           R"({"format":2,"package":"P","version":"1","bundles":[],"assets":[]})",
           R"({"format":1,"package":"P","version":"1","sequence":-3,"bundles":[],"assets":[]})",
           R"({"format":1,"package":"P","version":"1","sequence":"7","bundles":[],"assets":[]})",
           R"({"format":1,"package":"P","version":"1","bundles":[{"name":"m","file":"f","size":-1,"sha256":"","encrypted":false,"assets":[]}],"assets":[]})",
           R"([1,2])",
       })
    EXPECT_THROW(ReadManifestJson(json), ManifestError) << json;
}

TEST(VersionFile, first_line_is_the_version_and_must_be_a_safe_name) {
  EXPECT_EQ(ReadVersionText("1.0.4\n"), "1.0.4");
  // Only the first line counts: the spaces and the carriage return around 2026-12-23.1 are
  // trimmed, and the word after the line break is ignored.
  EXPECT_EQ(ReadVersionText("  2026-12-23.1 \r\nmore"), "2026-12-23.1");
  EXPECT_THROW(ReadVersionText("../../etc"), ManifestError);
  EXPECT_THROW(ReadVersionText(""), ManifestError);
  EXPECT_THROW(ReadVersionText("a/b"), ManifestError);
}

TEST(ContentSource, locations_and_types_follow_paths_and_extensions) {
  Scratch scratch;
  assetstest::WriteSampleContent(scratch.path);
  const auto assets = ScanContentSource(scratch.path, LoadContentRules(scratch.path));
  // Looking up a missing location with [] would insert an empty entry, so the size is checked
  // before any lookup, and the absent atlas image is tested with count.
  std::map<std::string, std::pair<AssetType, std::string>> found;
  for (const auto& a : assets) found[a.location] = {a.type, a.bundle};
  EXPECT_EQ(found.size(), 8u);  // the atlas's image is part of the atlas
  EXPECT_EQ(found["TextAssets/version"], std::make_pair(AssetType::Text, std::string("main")));
  EXPECT_EQ(found["Scripts/HotUpdate.dll"], std::make_pair(AssetType::Text, std::string("code")));
  EXPECT_EQ(found["Textures/bg"].first, AssetType::Texture);
  EXPECT_EQ(found["UI/Icons/coin"].first, AssetType::Sprite);
  EXPECT_EQ(found["Atlas/ui"].first, AssetType::Atlas);
  EXPECT_FALSE(found.count("Atlas/ui_sheet"));
  EXPECT_EQ(found["Prefabs/Panel"].first, AssetType::Entity);
  EXPECT_EQ(found["Scenes/Main"], std::make_pair(AssetType::Scene, std::string("scenes")));
}

TEST(ContentSource, problems_are_listed_together) {
  Scratch scratch;
  WriteFile(scratch / kRulesFileName, R"({"bundles": [{"name": "text", "include": ["TextAssets/*"]}]})");
  WriteFile(scratch / "TextAssets/a.txt", "a");
  // Without their extensions both files become TextAssets/a, which is a clash; Other/b.txt matches
  // no include pattern.
  WriteFile(scratch / "TextAssets/a.bytes", "b");
  WriteFile(scratch / "Other/b.txt", "b");
  // The exception is caught by hand because both problems must appear in the message of one error.
  try {
    ScanContentSource(scratch.path, LoadContentRules(scratch.path));
    FAIL() << "no error";
  } catch (const ContentError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("TextAssets/a: both"), std::string::npos) << text;
    EXPECT_NE(text.find("Other/b: no bundle rule takes it"), std::string::npos) << text;
  }
}

TEST(ContentRulesFile, unknown_keys_and_bad_values_are_errors_that_name_them) {
  EXPECT_THROW(ReadContentRules(R"({"bundles": [], "extra": 1})"), ContentError);
  EXPECT_THROW(ReadContentRules(R"({"bundles": [{"name": "a", "encrypted": "yes"}]})"), ContentError);
  EXPECT_THROW(ReadContentRules(R"({"bundles": [{"name": "../a"}]})"), ContentError);
  EXPECT_THROW(ReadContentRules(R"({"bundles": [{"name": "a"}, {"name": "a"}]})"), ContentError);
  EXPECT_THROW(ReadContentRules("nonsense"), ContentError);
  // A well-formed file using the same keys is accepted, so the refusals above are due to the bad
  // values.
  const auto rules = ReadContentRules(R"({"bundles": [{"name": "a", "include": ["*"], "encrypted": true}]})");
  ASSERT_EQ(rules.bundles.size(), 1u);
  EXPECT_TRUE(rules.bundles[0].encrypted);
}

}  // namespace
