/*
 * Runs asset operations to completion by stepping engine frames on the calling thread, and times
 * those frames. Both ways of opening a package send the same three steps through Run():
 * initialise, ask for the version, fetch that version's manifest. The first failure ends the
 * sequence with nullptr. Frames stepped while opening land in the same list that the longest-frame
 * and percentile figures read, so a benchmark that wants only its own frames calls ClearFrames()
 * after opening.
 */
#include "bench/support/AssetRuntime.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "bench/support/ServedPackages.h"
#include "shell/patch/AssetDecrypt.h"

namespace bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

AssetRuntime::AssetRuntime(std::chrono::microseconds frameInterval, std::string manifestPublicKey)
    : _frameInterval(frameInterval) {
  if (manifestPublicKey.empty()) manifestPublicKey = ManifestPublicKey();
  assets::AssetSystem::Initialize({.manifestPublicKey = std::move(manifestPublicKey)});
}

// The body runs before the members are destroyed, so the asset system shuts down while the client
// and engine still exist.
AssetRuntime::~AssetRuntime() { assets::AssetSystem::Destroy(); }

void AssetRuntime::Frame() {
  const auto start = Clock::now();
  engine.Frame();
  const auto end = Clock::now();
  _frames.push_back(std::chrono::duration<double>(end - start).count());
  // The deadline counts from the frame's start: with a 1 ms interval, a 0.3 ms frame sleeps about
  // 0.7 ms and a 1.4 ms frame not at all. The sleep is not part of the recorded duration.
  std::this_thread::sleep_until(start + _frameInterval);
}

std::shared_ptr<assets::Package> AssetRuntime::OpenHosted(const std::string& package, const std::string& serverBase,
                                                          const fs::path& cache) {
  auto opened = assets::AssetSystem::CreatePackage(package);
  auto builtin = assets::FileSystemParameters::CreateDefaultBuiltinFileSystemParameters();
  // A sibling of the cache folder, "x/cache-no-builtin" for "x/cache"; nothing here creates it.
  builtin.rootDirectory = cache.parent_path() / (cache.filename().string() + "-no-builtin");
  auto cacheFs = assets::FileSystemParameters::CreateDefaultCacheFileSystemParameters(
      std::make_shared<assets::BaseUrlRemoteServices>(serverBase));
  cacheFs.rootDirectory = cache;
  if (!Run(opened->InitializeAsync(assets::InitializeParameters::Host(builtin, cacheFs)))) return nullptr;
  auto version = opened->RequestPackageVersionAsync();
  if (!Run(version)) return nullptr;
  if (!Run(opened->UpdatePackageManifestAsync(version->PackageVersion()))) return nullptr;
  return opened;
}

std::shared_ptr<assets::Package> AssetRuntime::OpenOffline(const std::string& package, const fs::path& builtin) {
  auto opened = assets::AssetSystem::CreatePackage(package);
  auto parameters = assets::FileSystemParameters::CreateDefaultBuiltinFileSystemParameters(std::make_shared<AssetDecrypt>());
  parameters.rootDirectory = builtin;
  if (!Run(opened->InitializeAsync(assets::InitializeParameters::Offline(parameters)))) return nullptr;
  auto version = opened->RequestPackageVersionAsync();
  if (!Run(version)) return nullptr;
  if (!Run(opened->UpdatePackageManifestAsync(version->PackageVersion()))) return nullptr;
  return opened;
}

double AssetRuntime::LongestFrame() const { return _frames.empty() ? 0 : *std::max_element(_frames.begin(), _frames.end()); }

double AssetRuntime::Percentile99Frame() const {
  if (_frames.empty()) return 0;
  std::vector<double> sorted = _frames;
  // Rounds down: 1000 frames give index 989, which leaves 10 longer or equal frames above it.
  const auto at = static_cast<std::size_t>(0.99 * static_cast<double>(sorted.size() - 1));
  // Reorders its input, hence the copy: _frames stays in the order the frames ran.
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(at), sorted.end());
  return sorted[at];
}

long ResidentKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  // Reached when no line starts with `field`. The colon belongs in `field`, because stol skips the
  // blanks after it but would throw on a colon.
  return 0;
}

void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace bench
