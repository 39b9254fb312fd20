// LoaderEngine::HotBytesLoader: a pooled loader of raw bytes, from a file at once or from a URL.
//
// Load(path, Sync) reads the file before it returns; Load(url, Async) holds a URL loader for the
// address (a file:// or http(s):// URL) and takes its answer body when it completes. The result
// object is the bytes, as std::shared_ptr<const HotBytesLoader::ByteArray> (also in Bytes).
//
// A Sync load that cannot read its file finishes at once as failed: IsCompleted and IsError are
// set, Bytes stays empty, AsyncMessage tells why, a warning is logged, and every callback gets
// (false, empty). It stays pooled like any failed load (no retry) until it is released and swept.
// ReadAllBytes and LoadSync instead throw the file error to their caller.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Routine.h"
#include "shell/loader/AbstractResourceLoader.h"
#include "shell/loader/WWWLoader.h"

namespace LoaderEngine {

class HotBytesLoader : public AbstractResourceLoader {
 public:
  using ByteArray = std::vector<std::uint8_t>;

  // The bytes, once loaded; null before and on failure.
  std::shared_ptr<const ByteArray> Bytes;

  // Acquires the byte loader of `path` in `loaderMode` (the first acquire's mode decides).
  static std::shared_ptr<HotBytesLoader> Load(const std::string& path, LoaderMode loaderMode);
  // Same as ReadAllBytes.
  static ByteArray LoadSync(const std::string& url);
  // The whole file at `resPath`, opened for reading while others may read and write it. Throws
  // std::filesystem::filesystem_error (missing file, no access, not a regular file, read error).
  static ByteArray ReadAllBytes(const std::string& resPath);

  // Why a Sync load failed; empty otherwise.
  std::string AsyncMessage() const override { return _readError; }

 protected:
  HotBytesLoader() = default;
  // The base Init, then the load in the mode of args[0] (Async when absent).
  void Init(const std::string& url, const std::vector<core::Value>& args) override;
  // Releases the URL loader once, if there is one.
  void DoDispose() override;

 private:
  friend class AbstractResourceLoader;  // makes loaders in AutoNew

  void ReadNow();
  static engine::Routine LoadThroughUrl(std::shared_ptr<HotBytesLoader> self);

  std::shared_ptr<WWWLoader> _wwwLoader;
  LoaderMode _loaderMode = LoaderMode::Async;
  std::string _readError;
};

}  // namespace LoaderEngine
