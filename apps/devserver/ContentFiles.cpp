/*
 * Answers requests for files below one root folder, whole or as a single byte range. Get resolves
 * the path, opens the file, takes its size and time from the open descriptor, obtains the ETag and
 * only then decides on the range, since If-Range is compared with that tag. The reply carries the
 * open file with an offset and a length instead of the bytes. The tag cache is the only state that
 * changes after construction, and a mutex guards it.
 */
#include "apps/devserver/ContentFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <system_error>

#include "platform/crypto/Crypto.h"

namespace devserver {

OpenFile::~OpenFile() {
  if (_fd >= 0) ::close(_fd);
}

namespace {

std::string ContentTypeOf(const std::filesystem::path& path) {
  return path.extension() == ".json" ? "application/json" : "application/octet-stream";
}

Reply NotFound() { return Reply::Text(404, "not found\n"); }

}  // namespace

ContentFiles::ContentFiles(std::filesystem::path root) {
  if (root.empty()) return;
  // canonical() fails for a folder that does not exist; the root is then cleared, and Resolve
  // refuses every path.
  std::error_code error;
  _root = std::filesystem::canonical(root, error);
  if (error) _root.clear();
}

std::optional<std::filesystem::path> ContentFiles::Resolve(std::string_view relative) const {
  // A NUL would end the C string given to open() early, so the file opened would not be the one
  // checked here.
  if (_root.empty() || relative.empty() || relative.find('\0') != std::string_view::npos) return std::nullopt;
  std::filesystem::path path = _root;
  std::size_t start = 0;
  // The comparison includes the end so that a trailing slash gives one last empty segment: "a/" is
  // refused, while "a/b" ends after b.
  while (start <= relative.size()) {
    const std::size_t end = std::min(relative.find('/', start), relative.size());
    const std::string_view segment = relative.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    path /= std::string(segment);
    start = end + 1;
  }
  // A symbolic link inside the folder must not lead out of it either.
  std::error_code error;
  // The weak form accepts a path whose last parts do not exist; a missing file is then refused by
  // open() in Get.
  const std::filesystem::path real = std::filesystem::weakly_canonical(path, error);
  if (error) return std::nullopt;
  // With root /srv/c, a link to /srv/x gives "../x", whose first part shows that it lies outside.
  const std::filesystem::path inside = real.lexically_relative(_root);
  if (inside.empty() || *inside.begin() == "..") return std::nullopt;
  return real;
}

std::string ContentFiles::ETagOf(const std::filesystem::path& path, int fd, std::uint64_t size,
                                 std::int64_t modified) {
  {
    // The lock is released while the file is hashed, so a large file does not hold up other
    // requests. Two threads may hash the same file at once; the later one simply stores its entry
    // over the other.
    const std::lock_guard lock(_mutex);
    const auto found = _tags.find(path);
    if (found != _tags.end() && found->second.size == size && found->second.modified == modified)
      return found->second.etag;
  }
  crypto::Sha256 hash;
  std::array<std::uint8_t, 64 * 1024> buffer;
  std::uint64_t offset = 0;
  while (offset < size) {
    // pread leaves the descriptor's own position alone.
    const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (got <= 0) break;  // shorter than it was: the tag still differs from the full file's
    hash.Update(crypto::ByteView(buffer.data(), static_cast<std::size_t>(got)));
    offset += static_cast<std::uint64_t>(got);
  }
  const crypto::Bytes digest = hash.Finish();
  // Half of the SHA-256 digest is kept: 16 bytes become 32 hex digits, and the quotes are part of
  // the tag.
  std::string etag = "\"" + crypto::HexEncode(crypto::ByteView(digest).first(16)) + "\"";
  const std::lock_guard lock(_mutex);
  _tags[path] = CachedTag{size, modified, etag};
  return etag;
}

Reply ContentFiles::Get(std::string_view relative, const std::vector<ByteRange>& ranges, const std::string& ifRange) {
  const auto path = Resolve(relative);
  if (!path) return NotFound();
  const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return NotFound();
  // From here the shared owner closes the descriptor, on the early return below as well as after
  // the reply is sent.
  auto file = std::make_shared<OpenFile>(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return NotFound();
  const auto size = static_cast<std::uint64_t>(info.st_size);
  const std::int64_t modified =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  const std::string etag = ETagOf(*path, fd, size, modified);

  Reply reply;
  reply.contentType = ContentTypeOf(*path);
  reply.headers = {{"ETag", etag}, {"Accept-Ranges", "bytes"}};
  reply.file = std::move(file);
  reply.fileLength = size;

  // A range applies only to the version of the file that the client already holds a part of.
  const bool ranged = ranges.size() == 1 && (ifRange.empty() || ifRange == etag);
  if (!ranged) return reply;

  const auto [first, last] = ranges.front();
  const auto unsatisfiable = [&] {
    Reply refused = Reply::Text(416, "");
    refused.headers = {{"Content-Range", "bytes */" + std::to_string(size)}, {"ETag", etag}};
    return refused;
  };
  std::uint64_t begin = 0;
  std::uint64_t end = 0;  // one past the last byte
  // For a size of 1000, the pair (-1, 200) gives begin 800 and end 1000; asking for more than the
  // size gives the whole file.
  if (first < 0) {        // the last `last` bytes
    if (last <= 0 || size == 0) return unsatisfiable();
    begin = size - std::min<std::uint64_t>(static_cast<std::uint64_t>(last), size);
    end = size;
  } else {
    if (static_cast<std::uint64_t>(first) >= size) return unsatisfiable();
    begin = static_cast<std::uint64_t>(first);
    // The last byte is inclusive, hence the plus one: (0, 99) ends at 100. An end past the file is
    // cut to its size.
    end = last < 0 ? size : std::min<std::uint64_t>(static_cast<std::uint64_t>(last) + 1, size);
  }
  reply.status = 206;
  reply.fileOffset = begin;
  reply.fileLength = end - begin;
  // Content-Range names the last byte inclusively again, so begin 800 and end 1000 read "bytes
  // 800-999/1000".
  reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(begin) + "-" + std::to_string(end - 1) +
                                                  "/" + std::to_string(size));
  return reply;
}

}  // namespace devserver
