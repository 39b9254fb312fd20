// Chunked bundles end to end: what the builder writes, and downloads against a real content server
// on loopback that fetch only the chunks the cache lacks, refuse what fails its check, and fall
// back to the whole file where chunks cannot make the bundle.
#include <gtest/gtest.h>

#include <random>

#include "support/AssetsFixture.h"
#include "ContentServer.h"
#include "platform/assets/Chunks.h"
#include "platform/engine/Log.h"
#include "platform/web/Client.h"

namespace {

using namespace assets;
using assetstest::ContentServer;
using assetstest::ServedFile;
namespace fs = std::filesystem;

// Text of `size` bytes in words drawn from `seed`: compressible, and different per seed.
std::string Words(std::size_t size, unsigned seed) {
  static const char* const kWords[] = {"castle", "archer", "gold", "wall", "march", "river", "siege", "banner",
                                       "horse",  "tower",  "keep", "gate", "field", "lord",  "spear", "winter"};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) text += std::string(kWords[random() % 16]) + (random() % 9 == 0 ? ".\n" : " ");
  text.resize(size);
  return text;
}

class ChunkedDownload : public assetstest::AssetsFixture {
 protected:
  ChunkedDownload() {
    packChunks = true;
    assetstest::WriteFile(scratch / "content" / kRulesFileName, R"({"package": "DefaultPackage", "bundles": [
        {"name": "code", "include": ["Scripts/*"], "encrypted": true}, {"name": "texts", "include": ["*"]}]})");
    for (unsigned i = 0; i < 6; ++i)
      assetstest::WriteFile(scratch / "content" / ("Texts/t" + std::to_string(i) + ".txt"), Words(150000, i));
    assetstest::WriteFile(scratch / "content/Scripts/Logic.dll.bytes", Words(3000, 99));
  }
  ~ChunkedDownload() override { web.reset(); }

  // Builds the content as `version` and serves it.
  BuildResult Offer(const std::string& version) {
    BuildResult result = Build(scratch / "content", version, scratch / "served");
    server.ServeFolder(scratch / "served");
    return result;
  }
  std::shared_ptr<Package> Open() {
    AssetSystem::DestroyPackage("DefaultPackage");
    auto package = AssetSystem::CreatePackage("DefaultPackage");
    if (!Run(package->InitializeAsync(HostParameters(server.Base(), hook)))) return nullptr;
    auto version = package->RequestPackageVersionAsync(true, 60);
    if (!Run(version)) return nullptr;
    if (!Run(package->UpdatePackageManifestAsync(version->PackageVersion(), 60))) return nullptr;
    return package;
  }
  // Opens the package and downloads what it lacks; the downloader, done.
  std::shared_ptr<Downloader> Update() {
    auto package = Open();
    if (!package) return nullptr;
    auto downloader = package->CreateResourceDownloader(4, 3, 60);
    // The plan comes first, as for the question before a large download on mobile data.
    if (!Run(downloader->Plan())) return nullptr;
    planned = downloader->TotalDownloadBytes();
    downloader->BeginDownload();
    StepUntil([&] { return downloader->IsDone(); }, std::chrono::seconds(30));
    return downloader;
  }
  // The bytes the server sent for `name` since `from` requests (ranges by their length, whole
  // answers by the file's size).
  std::uint64_t SentFor(const std::string& name, std::size_t from = 0) const {
    std::uint64_t sent = 0;
    const auto requests = server.Requests();
    for (std::size_t i = from; i < requests.size(); ++i) {
      const auto& r = requests[i];
      if (r.path != name) continue;
      unsigned long long first = 0, last = 0;
      if (r.status == 206 && std::sscanf(r.range.c_str(), "bytes=%llu-%llu", &first, &last) == 2)
        sent += last - first + 1;
      else if (r.status == 200)
        sent += fs::file_size(scratch / "served" / name);
    }
    return sent;
  }
  std::string Served(const std::string& file) const { return assetstest::ReadFile(scratch / "served" / file); }
  std::string Cached(const std::string& file) const { return assetstest::ReadFile(scratch / "cache/bundles" / file); }
  static std::string Packed(const std::string& file) { return chunks::PackedFileName(file); }
  static std::string Index(const std::string& file) { return chunks::IndexFileName(file); }
  // Changes one text of the content in its middle, the same length.
  void ChangeOneText() {
    std::string text = Words(150000, 3);
    text.replace(70000, 6, "dragon");
    assetstest::WriteFile(scratch / "content/Texts/t3.txt", text);
  }

  std::shared_ptr<assetstest::DesHook> hook = std::make_shared<assetstest::DesHook>();
  std::int64_t planned = 0;  // the last download's total once planned, before it began
  ContentServer server;
  std::optional<web::Client> web{std::in_place, engine.MainQueue()};
};

TEST_F(ChunkedDownload, two_builds_of_one_source_are_byte_identical_and_the_packed_file_unpacks_to_the_bundle) {
  const BuildResult first = Build(scratch / "content", "1", scratch / "a");
  const BuildResult second = Build(scratch / "content", "1", scratch / "b");
  ASSERT_EQ(first.files, second.files);
  for (const auto& name : first.files)
    EXPECT_EQ(assetstest::ReadFile(scratch / "a" / name), assetstest::ReadFile(scratch / "b" / name)) << name;

  const BundleInfo& texts = *first.manifest.FindBundle("texts");
  ASSERT_TRUE(texts.Chunked());
  const std::string index = assetstest::ReadFile(scratch / "a" / Index(texts.file));
  EXPECT_EQ(index.size(), texts.indexSize);
  EXPECT_EQ(crypto::HexEncode(crypto::Sha256Digest(crypto::AsBytes(index))), texts.indexSha256);
  auto decoded = chunks::DecodeChunkIndex(crypto::AsBytes(index), texts.size);
  ASSERT_TRUE(decoded) << decoded.error();
  const std::string packed = assetstest::ReadFile(scratch / "a" / Packed(texts.file));
  ASSERT_EQ(packed.size(), texts.packedSize);
  EXPECT_LT(packed.size(), texts.size / 2);  // words pack well
  std::string plain;
  std::vector<std::uint8_t> chunk;
  for (std::size_t i = 0; i < decoded->chunks.size(); ++i) {
    const auto bytes = crypto::AsBytes(packed).subspan(decoded->packedOffsets[i], decoded->chunks[i].packedSize);
    ASSERT_TRUE(chunks::UnpackChunk(bytes, decoded->chunks[i], chunk));
    plain.append(chunk.begin(), chunk.end());
  }
  EXPECT_EQ(plain, assetstest::ReadFile(scratch / "a" / texts.file));

  // The encrypted bundle downloads whole; the built-in copy gets no packed files.
  EXPECT_FALSE(first.manifest.FindBundle("code")->Chunked());
  EXPECT_FALSE(fs::exists(scratch / "a" / Packed(first.manifest.FindBundle("code")->file)));
  Build(scratch / "content", "2", scratch / "c", {scratch / "copy"});
  for (const auto& entry : fs::directory_iterator(scratch / "copy"))
    EXPECT_FALSE(entry.path().extension() == ".zst" || entry.path().extension() == ".chunks") << entry.path();
}

TEST_F(ChunkedDownload, the_manifest_refuses_a_chunk_index_it_does_not_fully_describe) {
  const BuildResult built = Build(scratch / "content", "1", scratch / "a");
  const BundleInfo texts = *built.manifest.FindBundle("texts");
  struct Case {
    const char* what;
    std::function<void(BundleInfo&)> change;
  } cases[] = {
      {"part of the index", [](BundleInfo& b) { b.indexSha256 = "drop"; }},
      {"an index without its hash", [](BundleInfo& b) { b.indexSha256 = "not hex"; }},
      {"an encrypted chunked bundle", [](BundleInfo& b) { b.encrypted = true; }},
      {"an index beyond its cap", [](BundleInfo& b) { b.indexSize = kChunkIndexMaxBytes + 1; }},
      {"no packed file", [](BundleInfo& b) { b.packedSize = 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Manifest manifest = built.manifest;
    c.change(manifest.bundles[static_cast<std::size_t>(manifest.FindBundle("texts") - manifest.bundles.data())]);
    std::string json = ManifestJson(manifest);
    if (const auto at = json.find(",\"indexSha256\":\"drop\""); at != std::string::npos)
      json.erase(at, std::string(",\"indexSha256\":\"drop\"").size());
    const auto read = ReadManifestJson(json);
    EXPECT_FALSE(read);
  }
  // Written and read back, the index's fields survive.
  const Manifest read = ValueOf(ReadManifest(SignManifest(built.manifest, key), key.PublicKey()));
  EXPECT_EQ(read.FindBundle("texts")->indexSha256, texts.indexSha256);
  EXPECT_EQ(read.FindBundle("texts")->packedSize, texts.packedSize);
}

TEST_F(ChunkedDownload, a_first_install_fetches_packed_files_by_ranges_and_an_update_only_the_changed_chunks) {
  const BuildResult v1 = Offer("1");
  const BundleInfo& texts1 = *v1.manifest.FindBundle("texts");
  auto downloader = Update();
  ASSERT_TRUE(downloader);
  ASSERT_EQ(downloader->Status(), OperationStatus::Succeed) << downloader->Error();
  EXPECT_EQ(Cached(texts1.file), Served(texts1.file));
  EXPECT_TRUE(server.RequestsFor(texts1.file).empty());  // the plain bundle never travels
  const std::uint64_t installSent = SentFor(Packed(texts1.file));
  EXPECT_EQ(installSent, texts1.packedSize);
  for (const auto& r : server.RequestsFor(Packed(texts1.file))) EXPECT_EQ(r.status, 206) << r.range;
  // What the download counted is what it sent: the index is fetched first, the code whole.
  const BundleInfo& code = *v1.manifest.FindBundle("code");
  EXPECT_EQ(planned, static_cast<std::int64_t>(texts1.packedSize + code.size));
  EXPECT_EQ(downloader->TotalDownloadBytes(), planned);
  EXPECT_EQ(downloader->CurrentDownloadBytes(), downloader->TotalDownloadBytes());
  EXPECT_TRUE(fs::exists(scratch / "cache/chunks" / Index(texts1.file)));

  ChangeOneText();
  const BuildResult v2 = Offer("2");
  const BundleInfo& texts2 = *v2.manifest.FindBundle("texts");
  const std::size_t before = server.Requests().size();
  downloader = Update();
  ASSERT_TRUE(downloader);
  ASSERT_EQ(downloader->Status(), OperationStatus::Succeed) << downloader->Error();
  EXPECT_EQ(Cached(texts2.file), Served(texts2.file));
  const std::uint64_t updateSent = SentFor(Packed(texts2.file), before);
  EXPECT_GT(updateSent, 0u);
  EXPECT_LT(updateSent, texts2.packedSize / 3);  // a changed word costs its chunks, not the bundle
  EXPECT_EQ(planned, static_cast<std::int64_t>(updateSent));
  EXPECT_EQ(downloader->TotalDownloadCount(), 1);  // the code bundle is the same file

  // The clean-up lets go of the old bundle's index with the bundle.
  auto package = AssetSystem::TryGetPackage("DefaultPackage");
  ASSERT_TRUE(Run(package->ClearUnusedCacheFilesAsync()));
  EXPECT_FALSE(fs::exists(scratch / "cache/chunks" / Index(texts1.file)));
  EXPECT_TRUE(fs::exists(scratch / "cache/chunks" / Index(texts2.file)));
}

TEST_F(ChunkedDownload, what_chunks_cannot_make_is_fetched_whole_and_never_enters_the_cache_unchecked) {
  struct Case {
    const char* what;
    std::function<void(ContentServer&, const std::string& texts)> fault;
    const char* logged;
  } cases[] = {
      {"a chunk damaged on the server",
       [](ContentServer& s, const std::string& t) {
         // Every byte other, the same length: whichever chunks the update fetches are damaged.
         s.Edit(Packed(t), [](ServedFile& f) {
           for (char& byte : f.bytes) byte = static_cast<char>(byte ^ 0x5a);
         });
       },
       "a fetched chunk is refused"},
      {"a server without ranges",
       [](ContentServer& s, const std::string& t) { s.Edit(Packed(t), [](ServedFile& f) { f.ranges = ServedFile::Ranges::Ignore; }); },
       "it serves no ranges"},
      {"an index that is not the manifest's",
       [](ContentServer& s, const std::string& t) { s.Edit(Index(t), [](ServedFile& f) { f.wrongBytes = true; }); },
       "is not the one its manifest names"},
  };
  Offer("1");
  ASSERT_EQ(Update()->Status(), OperationStatus::Succeed);
  ChangeOneText();
  const BuildResult v2 = Offer("2");
  const std::string texts = v2.manifest.FindBundle("texts")->file;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    fs::remove(scratch / "cache/bundles" / texts, ignored);
    fs::remove(scratch / "cache/chunks" / Index(texts), ignored);
    server.ServeFolder(scratch / "served");  // the faults of the case before go
    server.Edit(Packed(texts), [](ServedFile& f) { f = ServedFile{f.bytes}; });
    server.Edit(Index(texts), [](ServedFile& f) { f = ServedFile{f.bytes}; });
    c.fault(server, texts);
    const std::size_t before = server.RequestsFor(texts).size();
    engine::ScopedLogCapture log;
    auto downloader = Update();
    ASSERT_TRUE(downloader);
    ASSERT_EQ(downloader->Status(), OperationStatus::Succeed) << downloader->Error();
    EXPECT_GE(log.Count(engine::LogLevel::Warning, c.logged), 1u);
    EXPECT_EQ(server.RequestsFor(texts).size(), before + 1);  // the whole file, once
    EXPECT_EQ(Cached(texts), Served(texts));
  }
}

TEST_F(ChunkedDownload, a_cached_bundle_damaged_in_place_is_never_copied_from) {
  const BuildResult v1 = Offer("1");
  ASSERT_EQ(Update()->Status(), OperationStatus::Succeed);
  // Damage the old bundle in its last text, which the new version shares with it.
  const fs::path old = scratch / "cache/bundles" / v1.manifest.FindBundle("texts")->file;
  std::string bytes = assetstest::ReadFile(old);
  bytes[bytes.size() - 5000] ^= 0x20;
  assetstest::WriteFile(old, bytes);

  ChangeOneText();
  const BuildResult v2 = Offer("2");
  const std::string texts = v2.manifest.FindBundle("texts")->file;
  engine::ScopedLogCapture log;
  const std::size_t before = server.Requests().size();
  auto downloader = Update();
  ASSERT_TRUE(downloader);
  ASSERT_EQ(downloader->Status(), OperationStatus::Succeed) << downloader->Error();
  EXPECT_EQ(log.Count(engine::LogLevel::Warning, "were not copied from the cache"), 1u);
  EXPECT_EQ(Cached(texts), Served(texts));
  // The damaged chunk came from the server, by range: the file was not fetched whole.
  EXPECT_TRUE(server.RequestsFor(texts).empty());
  bool lastChunkFetched = false;
  const auto requests = server.Requests();
  for (std::size_t i = before; i < requests.size(); ++i)
    lastChunkFetched |= requests[i].path == Packed(texts) &&
                        requests[i].range.ends_with("-" + std::to_string(v2.manifest.FindBundle("texts")->packedSize - 1));
  EXPECT_TRUE(lastChunkFetched);
}

}  // namespace
