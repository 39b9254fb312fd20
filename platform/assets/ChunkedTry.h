// assets::detail::ChunkedTry: the chunked form of one file's tries: a bundle assembled from the
// chunks the cache holds and ranges of its packed file, in the cache's temporary folder.
//
// The first try copies the chunks its plan finds in cached bundles (on a worker; each copy is
// checked against its chunk's hash, and one that fails is fetched instead), then sends one range
// request per piece of the ranges to fetch (a coalesced range is split at chunk boundaries into
// pieces of at most 2 MiB, so a try's memory stays at the concurrency's worth of pieces and a
// failed piece costs only itself again). The pieces go to the download's request group, which
// runs them alongside the other files within the download's concurrency. Each answer must be a
// 206 for exactly its range, of exactly its length (no more is received: the body limit is the
// range's length); its chunks are unpacked and checked on a worker before they are written at
// their offsets. When every chunk is written the file goes to the downloader's usual check (its
// whole SHA-256 against the manifest), flush and rename.
//
// A piece that fails on the network leaves the try Failed once no other piece runs; the next try
// of the same object sends only the pieces not yet written. What cannot make the bundle at all is
// Refused, and the file then downloads whole: a 200 answer to a range request (a server that
// serves no ranges), an answer of other bytes or length, a chunk that fails its check. The
// assembly file is never resumed after the program ends: the next start assembles it afresh.
//
// Main thread, but for the copy and unpack jobs it posts to the workers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/assets/ChunkPlan.h"
#include "platform/assets/Chunks.h"

namespace web {
class Transfer;
struct RequestGroup;
}

namespace assets::detail {

class ChunkedTry {
 public:
  struct Setup {
    std::string file;  // the bundle's file name, for log lines
    std::shared_ptr<const chunks::ChunkIndex> index;
    chunks::ChunkPlan plan;
    std::filesystem::path assembly;           // the file the bundle is assembled in
    std::string mainUrl, fallbackUrl;         // of the packed file
    std::shared_ptr<const web::RequestGroup> group;
    double stallSeconds = 60;
  };
  enum class State { Running, Assembled, Failed, Refused };

  explicit ChunkedTry(Setup setup);
  ~ChunkedTry();
  ChunkedTry(const ChunkedTry&) = delete;
  ChunkedTry& operator=(const ChunkedTry&) = delete;

  // Begins a try, its pieces from the fallback address when `fallback`.
  void Begin(bool fallback);
  // Takes what moved since the last step; Running until the try ends.
  State Step();
  // Stops the running pieces (the pieces written stay written).
  void Stop();
  // Closes the assembly file once the try is Assembled (a download of thousands of bundles
  // keeps no descriptor per bundle); the try is done with then.
  void Close() { _work.reset(); }

  // The packed bytes this file has received: the pieces written and those arriving.
  std::uint64_t ReceivedBytes() const;
  // The packed bytes the plan fetches (once the copies are done, with the copies that failed).
  std::uint64_t PlannedBytes() const { return _setup.plan.FetchBytes(); }
  // Why the try failed or was refused.
  const std::string& Error() const { return _error; }
  // Whether the try that ended wrote pieces (a try that moves the file on does not count).
  bool Progressed() const { return _progressed; }

 private:
  struct Work;
  struct Piece;
  void BuildPieces();
  void Send(Piece& piece);
  void TakeAnswer(std::size_t number);

  Setup _setup;
  std::shared_ptr<Work> _work;  // shared with the worker jobs
  std::vector<Piece> _pieces;
  bool _copying = false, _copied = false;
  bool _fallback = false;
  bool _progressed = false;
  std::uint64_t _writtenBytes = 0;  // packed bytes of the pieces written
  std::string _error;
  bool _refused = false;
};

}  // namespace assets::detail
