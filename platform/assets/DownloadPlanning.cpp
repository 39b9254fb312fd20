#include "platform/assets/DownloadPlanning.h"

#include <algorithm>
#include <fstream>
#include <unordered_set>

#include "platform/assets/Internal.h"
#include "platform/crypto/Crypto.h"
#include "platform/engine/Log.h"

namespace assets::detail {

namespace fs = std::filesystem;

namespace {

// An index fetched for a file: checked against the manifest, decoded, kept in the cache.
std::shared_ptr<const chunks::ChunkIndex> TakeIndex(const BundleInfo& info, const std::string& body,
                                                    const fs::path& chunksFolder) {
  if (crypto::HexEncode(crypto::Sha256Digest(crypto::AsBytes(body))) != info.indexSha256) {
    engine::Log::Warning("assets: the chunk index of " + info.file +
                         " is not the one its manifest names; it downloads whole");
    return nullptr;
  }
  auto index = chunks::DecodeChunkIndex(crypto::AsBytes(body), info.size);
  if (!index) {
    engine::Log::Warning("assets: the chunk index of " + info.file + " is refused (" + index.error() +
                         "); it downloads whole");
    return nullptr;
  }
  // Through a name of its own, so a half-written index never stands under the index's name (it
  // would only be refused when read, but costs nothing to avoid).
  const fs::path file = chunksFolder / chunks::IndexFileName(info.file);
  const fs::path writing = file.string() + ".writing";
  bool written = false;
  {
    std::ofstream out(writing, std::ios::binary | std::ios::trunc);
    out.write(body.data(), static_cast<std::streamsize>(body.size()));
    written = static_cast<bool>(out);
  }
  std::error_code error;
  if (written) fs::rename(writing, file, error);
  if (!written || error) {
    fs::remove(writing, error);
    engine::Log::Warning("assets: the chunk index of " + info.file +
                         " cannot be kept in the cache; the next update of it downloads it whole");
  }
  return std::make_shared<const chunks::ChunkIndex>(std::move(*index));
}

// The chunks of the cache's bundles whose index is kept beside them (those being downloaded
// excepted: they are not there yet).
chunks::ChunkStore CachedChunks(const fs::path& root, const std::unordered_set<std::string>& downloading) {
  chunks::ChunkStore store;
  const fs::path folder = ChunksFolder(root);
  constexpr std::string_view kSuffix = ".chunks";
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.ends_with(kSuffix)) continue;
    const std::string bundleFile = name.substr(0, name.size() - kSuffix.size());
    if (downloading.contains(bundleFile)) continue;
    const fs::path bundle = BundlesFolder(root) / bundleFile;
    std::error_code sizeError;
    const std::uint64_t size = fs::file_size(bundle, sizeError);
    if (sizeError) continue;  // its bundle has gone (the clean-up removes the index too)
    std::ifstream in(it->path(), std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    // A damaged index is passed over; a damaged bundle under a sound index is caught chunk by
    // chunk when copied (each copy is checked against its hash).
    if (auto index = chunks::DecodeChunkIndex(crypto::AsBytes(bytes), size)) store.AddBundle(bundle, *index);
  }
  return store;
}

}  // namespace

struct DownloadPlanning::Fetching {
  std::size_t file = 0;
  bool fallback = false;  // this fetch is the second, from the fallback address
  std::shared_ptr<TextFetch> fetch;
};

DownloadPlanning::DownloadPlanning(std::string packageName, const std::vector<BundleInfo>& files, fs::path cacheRoot,
                                   std::shared_ptr<IRemoteServices> remote, int concurrency, int timeoutSeconds)
    : _packageName(std::move(packageName)),
      _cacheRoot(std::move(cacheRoot)),
      _remote(std::move(remote)),
      _concurrency(std::max(1, concurrency)),
      _timeout(timeoutSeconds),
      _plans(files.size()) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!files[i].Chunked()) continue;
    _files.push_back(files[i]);
    _positions.push_back(i);
  }
  _bodies.resize(_files.size());
}

DownloadPlanning::~DownloadPlanning() = default;

void DownloadPlanning::InternalStart() {
  if (_files.empty() || !_remote) return Finish(OperationStatus::Succeed);
  SendFetches();
}

void DownloadPlanning::InternalWaitForComplete() {
  StepUntilDone();
}

void DownloadPlanning::SendFetches() {
  while (_fetches.size() < static_cast<std::size_t>(_concurrency) && _next < _files.size()) {
    const BundleInfo& info = _files[_next];
    const std::string url = _remote->GetRemoteMainURL(chunks::IndexFileName(info.file));
    _fetches.push_back({_next, false, FetchText(url, _timeout, info.indexSize)});
    ++_next;
  }
}

void DownloadPlanning::InternalUpdate() {
  if (_planned) {
    auto plans = _planned->TryTake();
    if (!plans) return;
    for (std::size_t i = 0; i < plans->size(); ++i) _plans[_positions[i]] = std::move((*plans)[i]);
    return Finish(OperationStatus::Succeed);
  }
  for (std::size_t i = 0; i < _fetches.size();) {
    Fetching& fetching = _fetches[i];
    if (!fetching.fetch->IsDone()) {
      ++i;
      continue;
    }
    const BundleInfo& info = _files[fetching.file];
    if (fetching.fetch->Ok()) {
      _bodies[fetching.file] = fetching.fetch->Body();
    } else if (!fetching.fallback) {
      const std::string url = _remote->GetRemoteFallbackURL(chunks::IndexFileName(info.file));
      fetching = {fetching.file, true, FetchText(url, _timeout, info.indexSize)};
      continue;
    } else {
      engine::Log::Warning("assets: the chunk index of " + info.file + " cannot be fetched (" +
                           fetching.fetch->Error() + "); it downloads whole");
    }
    _fetches.erase(_fetches.begin() + static_cast<std::ptrdiff_t>(i));
  }
  SendFetches();
  if (!_fetches.empty() || _next < _files.size()) return;
  // Every index is in: checked, kept and planned on the worker (hashing, a folder listing, a
  // read of each cached index).
  _planned = std::make_shared<Slot<std::vector<std::optional<ChunkedPlan>>>>();
  Worker::Shared().Post([slot = _planned, files = _files, bodies = std::move(_bodies), root = _cacheRoot] {
    std::vector<std::optional<ChunkedPlan>> plans(files.size());
    std::error_code error;
    fs::create_directories(ChunksFolder(root), error);
    std::unordered_set<std::string> downloading;
    for (const BundleInfo& info : files) downloading.insert(info.file);
    const chunks::ChunkStore store = CachedChunks(root, downloading);
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (!bodies[i]) continue;
      auto index = TakeIndex(files[i], *bodies[i], ChunksFolder(root));
      if (!index) continue;
      chunks::ChunkPlan plan = chunks::PlanChunks(*index, store);
      // Fetched bytes are packed, copies free: chunks pay unless nothing packs and nothing is held.
      if (plan.FetchBytes() >= files[i].size) continue;
      plans[i] = ChunkedPlan{std::move(index), std::move(plan)};
    }
    slot->Put(std::move(plans));
  });
}

}  // namespace assets::detail
