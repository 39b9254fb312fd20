/*
 * Fills the target file chunk by chunk from two sources, local copies and streamed ranges, which
 * meet in WriteChunk. A range runs as BeginRange, any number of Receive calls, then EndRange;
 * _next and _packed carry its progress between calls. _plain holds nothing across calls, so a
 * CopyLocal may fall between two Receives. Only verified bytes reach WriteChunk.
 */
#include "platform/assets/ChunkAssembler.h"

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <fcntl.h>

#include "platform/crypto/Crypto.h"

namespace assets::chunks {
namespace {

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

// False leaves the target untouched and means the chunk must come from elsewhere; an error means
// the target itself failed, so fetching would not help.
core::Result<bool> ChunkAssembler::CopyLocal(std::size_t number, const LocalChunk& local) {
  const Chunk& chunk = _index.chunks[number];
  if (local.size != chunk.plainSize) return false;
  const int source = ::open(local.file.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return false;
  _plain.resize(chunk.plainSize);
  const ssize_t read = ::pread(source, _plain.data(), _plain.size(), static_cast<off_t>(local.offset));
  ::close(source);
  // A file that has since become shorter gives a short read, which counts as a mismatch.
  if (read != static_cast<ssize_t>(_plain.size())) return false;
  const crypto::Bytes digest = crypto::Sha256Digest(_plain);
  if (!std::equal(digest.begin(), digest.end(), chunk.sha256.begin())) return false;
  if (auto written = WriteChunk(number, _plain); !written) return core::Error(written.error());
  return true;
}

void ChunkAssembler::BeginRange(const FetchRange& range) {
  assert(!_receiving && "ChunkAssembler::BeginRange: the range before has not ended");
  _range = range;
  _receiving = true;
  _next = range.first;
  _packed.clear();
}

core::Result<void> ChunkAssembler::Receive(std::span<const std::uint8_t> bytes) {
  assert(_receiving && "ChunkAssembler::Receive outside a range");
  while (!bytes.empty()) {
    if (_next > _range.last) return core::Error("the range brought more bytes than its chunks hold");
    const Chunk& chunk = _index.chunks[_next];
    // Takes no more than the current chunk still lacks: with 60 of 100 packed bytes gathered and
    // 70 arriving, 40 complete it and 30 start the next.
    const std::size_t take = std::min<std::size_t>(chunk.packedSize - _packed.size(), bytes.size());
    _packed.insert(_packed.end(), bytes.begin(), bytes.begin() + take);
    bytes = bytes.subspan(take);
    if (_packed.size() < chunk.packedSize) break;
    if (auto unpacked = UnpackChunk(_packed, chunk, _plain); !unpacked)
      return core::Error("chunk " + std::to_string(_next) + ": " + unpacked.error());
    if (auto written = WriteChunk(_next, _plain); !written) return written;
    ++_next;
    _packed.clear();
  }
  return {};
}

core::Result<void> ChunkAssembler::EndRange() {
  assert(_receiving && "ChunkAssembler::EndRange outside a range");
  // Cleared before the check, so a new range can begin after an incomplete one.
  _receiving = false;
  // A partly gathered chunk does not count: range 3 to 5 stopped inside chunk 5 reports 2 of 3.
  if (_next != _range.last + 1)
    return core::Error("the range ended after " + std::to_string(_next - _range.first) + " of its " +
                       std::to_string(_range.last - _range.first + 1) + " chunks");
  return {};
}

core::Result<void> ChunkAssembler::WriteChunk(std::size_t number, std::span<const std::uint8_t> plain) {
  std::size_t done = 0;
  while (done < plain.size()) {
    // pwrite may store fewer bytes than asked, so the loop resumes at `done`.
    const ssize_t written = ::pwrite(_fd, plain.data() + done, plain.size() - done,
                                     static_cast<off_t>(_index.plainOffsets[number] + done));
    if (written < 0) {
      if (errno == EINTR) continue;
      return core::Error(Errno("cannot write the bundle"));
    }
    done += static_cast<std::size_t>(written);
  }
  ++_written;
  return {};
}

}  // namespace assets::chunks
