// Assembling a chunked bundle into a plain file: chunks copied from cached bundles and chunks
// unpacked from fetched ranges of the packed file, each checked before it is written.
//
// The assembler writes every chunk at its plain offset in the target file (positioned writes, so
// copies and ranges may come in any order). A copied chunk is read from its cached bundle and
// written only when its bytes hash to the chunk's SHA-256; otherwise CopyLocal answers false and
// the caller fetches that chunk instead, so a cached bundle damaged in place is never copied from.
// A fetched range streams in: packed bytes are gathered until a chunk's frame is whole, then
// unpacked and checked (size and SHA-256) and written; memory stays at one chunk's packed and plain
// bytes whatever the range's length. A chunk that fails its check is an error: what a server sent
// is never written unverified. The whole file's SHA-256 is still checked by the caller before the
// bundle enters the cache.
//
// Not thread-safe: one thread assembles one file.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/assets/ChunkPlan.h"
#include "platform/assets/Chunks.h"
#include "platform/core/Result.h"

namespace assets::chunks {

class ChunkAssembler {
 public:
  // Assembles the bundle indexed by `index` into the open file `fd` (not owned).
  ChunkAssembler(const ChunkIndex& index, int fd) : _index(index), _fd(fd) {}

  // Copies chunk `number` from where `local` says; false when those bytes are not the chunk's
  // (damaged or changed), an error when the target cannot be written.
  core::Result<bool> CopyLocal(std::size_t number, const LocalChunk& local);

  // Starts receiving the packed bytes of `range`; the range before it must have ended.
  void BeginRange(const FetchRange& range);
  // Takes the range's next bytes; an error when a chunk fails its check, the range brings more
  // bytes than it holds, or the target cannot be written.
  core::Result<void> Receive(std::span<const std::uint8_t> bytes);
  // Ends the range; an error when it is not whole.
  core::Result<void> EndRange();

  // The chunks written so far, copied or fetched.
  std::size_t ChunksWritten() const { return _written; }

 private:
  core::Result<void> WriteChunk(std::size_t number, std::span<const std::uint8_t> plain);

  const ChunkIndex& _index;
  int _fd;
  FetchRange _range;
  bool _receiving = false;
  std::size_t _next = 0;              // the chunk the range's bytes now fill
  std::vector<std::uint8_t> _packed;  // its packed bytes so far
  std::vector<std::uint8_t> _plain;   // scratch for unpacking and copying
  std::size_t _written = 0;
};

}  // namespace assets::chunks
