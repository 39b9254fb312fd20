#include "platform/web/ReceiveBuffers.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/web/CurlJob.h"

namespace web::detail {

namespace {

std::size_t WholePages(std::size_t bytes) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}

}  // namespace

BufferPool::BufferPool(std::size_t smallest, std::size_t capacity, std::size_t count)
    : _smallest(smallest), _capacity(WholePages(capacity)), _count(std::min<std::size_t>(count, 64)) {
  // Address space only: a block's pages are backed when it is first written.
  void* region = ::mmap(nullptr, _capacity * _count, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                        -1, 0);
  if (region != MAP_FAILED) _region = static_cast<std::uint8_t*>(region);
}

BufferPool::~BufferPool() {
  if (_region) ::munmap(_region, _capacity * _count);
}

void* BufferPool::Take(std::size_t bytes) {
  if (!_region || bytes < _smallest || bytes > _capacity) return nullptr;
  std::uint64_t taken = _taken.load(std::memory_order_relaxed);
  for (;;) {
    std::size_t slot = 0;
    while (slot < _count && (taken >> slot & 1u)) ++slot;
    if (slot == _count) return nullptr;
    if (_taken.compare_exchange_weak(taken, taken | (std::uint64_t{1} << slot), std::memory_order_acquire,
                                     std::memory_order_relaxed))
      return _region + slot * _capacity;
  }
}

bool BufferPool::Owns(const void* p) const {
  const auto* byte = static_cast<const std::uint8_t*>(p);
  return _region && byte >= _region && byte < _region + _capacity * _count;
}

void BufferPool::Give(void* p) {
  const auto block = static_cast<std::size_t>(static_cast<std::uint8_t*>(p) - _region) / _capacity;
  _taken.fetch_and(~(std::uint64_t{1} << block), std::memory_order_release);
}

std::size_t BufferPool::InUse() const {
  return static_cast<std::size_t>(__builtin_popcountll(_taken.load(std::memory_order_relaxed)));
}

void* BufferPool::Malloc(std::size_t bytes) {
  if (void* block = Take(bytes)) return block;
  return std::malloc(bytes);
}

void BufferPool::Free(void* p) {
  if (Owns(p))
    Give(p);
  else
    std::free(p);
}

void* BufferPool::Realloc(void* p, std::size_t bytes) {
  if (!p) return Malloc(bytes);
  if (!Owns(p)) return std::realloc(p, bytes);
  if (bytes <= _capacity && bytes > 0) return p;  // the block has room
  if (bytes == 0) {
    Give(p);
    return nullptr;
  }
  // Grown past a block: the bytes move to the heap (the old size is unknown, but at most a block).
  void* moved = std::malloc(bytes);
  if (!moved) return nullptr;  // the block stays the caller's, as realloc leaves it
  std::memcpy(moved, p, _capacity);
  Give(p);
  return moved;
}

namespace {

// As many blocks as the foreground lane's default connections to one host, so each of a
// download's transfers at once has its own.
// Never destroyed: libcurl may free a buffer while the process's other statics go.
BufferPool& ReceivePool() {
  static BufferPool* pool = new BufferPool(kFileReceiveBuffer, kFileReceiveBuffer + 64, 16);
  return *pool;
}

void* PoolMalloc(size_t bytes) { return ReceivePool().Malloc(bytes); }
void PoolFree(void* p) { ReceivePool().Free(p); }
void* PoolRealloc(void* p, size_t bytes) { return ReceivePool().Realloc(p, bytes); }
char* PoolStrdup(const char* text) { return ::strdup(text); }
void* PoolCalloc(size_t count, size_t size) { return std::calloc(count, size); }

}  // namespace

CURLcode InitCurl(long flags) {
  ReceivePool();  // made before libcurl's first allocation
  return curl_global_init_mem(flags, &PoolMalloc, &PoolFree, &PoolRealloc, &PoolStrdup, &PoolCalloc);
}

}  // namespace web::detail
