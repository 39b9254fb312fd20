// devserver::ContentFiles: the content server's files, from one content-builder output folder.
//
// A request names a file by its path below the folder. The path never leaves the folder: empty,
// "." and ".." segments are refused, and so is a path whose real location (after symbolic links)
// is outside it. Each file has a strong ETag made from its bytes (remembered while its size and
// modification time stay the same). A single byte range is answered with 206 and Content-Range,
// a range that starts past the end with 416 and "Content-Range: bytes */SIZE"; an If-Range that is
// not the current ETag, or several ranges, get the whole file with 200. The body is read from the
// open file while it is sent, so memory does not grow with the file's size.
//
// Thread-safe. Internal to the development services.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/devserver/Reply.h"

namespace devserver {

// One byte range as the HTTP library parsed it: first and last byte, -1 where it was not given.
using ByteRange = std::pair<std::int64_t, std::int64_t>;

class ContentFiles {
 public:
  // Serves the folder `root`; an empty path serves nothing.
  explicit ContentFiles(std::filesystem::path root);

  // The reply for the file at `relative` (a decoded URL path below the folder) with the request's
  // byte ranges and its If-Range value (empty when absent). 404 when there is no such file.
  Reply Get(std::string_view relative, const std::vector<ByteRange>& ranges, const std::string& ifRange);

 private:
  std::optional<std::filesystem::path> Resolve(std::string_view relative) const;
  std::string ETagOf(const std::filesystem::path& path, int fd, std::uint64_t size, std::int64_t modified);

  struct CachedTag {
    std::uint64_t size;
    std::int64_t modified;
    std::string etag;
  };

  std::filesystem::path _root;  // canonical; empty when nothing is served
  std::mutex _mutex;
  std::map<std::filesystem::path, CachedTag> _tags;
};

}  // namespace devserver
