// web::detail::ReceiveBuffers: libcurl's memory functions, with the receive buffers of file
// transfers kept for the next transfer instead of going back to the allocator.
//
// A file transfer receives into a big buffer (kFileReceiveBuffer) that libcurl allocates when the
// transfer starts and frees when it ends. From the allocator such a block comes as fresh pages
// (mapped for it, or handed back to the system by the heap's trimming when the block before it
// was freed), so each transfer of a download of many files faulted in and zeroed its buffer again
// on the I/O thread: up to a fifth of that thread's time with 200 files of 1 MiB. A BufferPool
// keeps a few blocks of that size resident and hands them out again; every other allocation of
// libcurl goes to malloc as before.
//
// BufferPool may be used from any thread (lock-free); InitCurl() is called once, before any
// other libcurl call of the process. Internal to platform/web.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace web::detail {

// `count` blocks of `capacity` bytes (rounded up to whole pages) in one region, reserved when the
// pool is made and backed by memory as blocks are first used; a request for at least `smallest`
// and at most `capacity` bytes gets a free block while one is left. A block given back keeps its
// pages, so the next transfer finds them resident.
class BufferPool {
 public:
  BufferPool(std::size_t smallest, std::size_t capacity, std::size_t count);
  ~BufferPool();
  BufferPool(const BufferPool&) = delete;
  BufferPool& operator=(const BufferPool&) = delete;

  // A free block for `bytes`, or nullptr when the size is not the pool's or every block is taken
  // (the caller then allocates as usual).
  void* Take(std::size_t bytes);
  // True when `p` is one of the pool's blocks.
  bool Owns(const void* p) const;
  // Gives a block of the pool back (`p` must be Owns()).
  void Give(void* p);
  // The blocks handed out now.
  std::size_t InUse() const;

  // libcurl's memory functions over this pool: a block of the pool where it fits, malloc else.
  void* Malloc(std::size_t bytes);
  void Free(void* p);
  void* Realloc(void* p, std::size_t bytes);

 private:
  const std::size_t _smallest;
  const std::size_t _capacity;           // of a block, whole pages
  const std::size_t _count;              // at most 64 (one bit each)
  std::uint8_t* _region = nullptr;       // _count blocks; nullptr when it could not be reserved
  std::atomic<std::uint64_t> _taken{0};  // bit i: block i is handed out
};

// curl_global_init with memory functions over the process's pool of receive buffers.
CURLcode InitCurl(long flags);

}  // namespace web::detail
