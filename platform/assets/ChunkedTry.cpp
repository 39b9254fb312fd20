/*
 * Carries one file's chunked download as a state machine: the owner calls Begin to start a try,
 * then Step repeatedly while it returns Running. The first Begin posts a copy job; once Step sees
 * its result it adds the refused copies to the plan, cuts the ranges into pieces and sends them. A
 * finished answer goes through TakeAnswer to an unpack job, whose result a later Step picks up.
 * Jobs report back through Work, under its mutex; pieces, counters and error text stay with the
 * calling thread. A refusal is final for the object, while a failed try can be begun again.
 */
#include "platform/assets/ChunkedTry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/assets/ChunkAssembler.h"
#include "platform/assets/Worker.h"
#include "platform/crypto/Crypto.h"
#include "platform/engine/Log.h"
#include "platform/web/Client.h"
#include "platform/web/Transfer.h"

namespace assets::detail {

namespace {

// The longest piece one range request fetches: bounds a try's memory (the running pieces' bodies)
// and what a dropped connection costs again.
constexpr std::uint64_t kPieceBytes = 2u << 20;

// `range` split at chunk boundaries into pieces of at most kPieceBytes (a chunk longer than that
// is a piece of its own).
std::vector<chunks::FetchRange> SplitRange(const chunks::FetchRange& range, const chunks::ChunkIndex& index) {
  std::vector<chunks::FetchRange> pieces;
  chunks::FetchRange piece{range.begin, range.begin, range.first, range.first};
  for (std::size_t i = range.first; i <= range.last; ++i) {
    const std::uint64_t end = index.packedOffsets[i + 1];
    // The second condition keeps an empty piece from being pushed when a first chunk alone passes
    // the limit. With packed chunks of 900, 800 and 700 KiB, the third would make 2400 KiB, over
    // 2048, so the first two are pushed as 1700 KiB and the third opens the next piece.
    if (end - piece.begin > kPieceBytes && piece.end > piece.begin) {
      pieces.push_back(piece);
      piece = {piece.end, piece.end, i, i};
    }
    piece.end = end;
    piece.last = i;
  }
  pieces.push_back(piece);
  return pieces;
}

}  // namespace

// What the worker jobs share with the try: the assembly file and their results.
struct ChunkedTry::Work {
  std::shared_ptr<const chunks::ChunkIndex> index;
  int fd = -1;  // opened by the copy job, before any piece is unpacked
  std::mutex mutex;
  std::optional<std::vector<std::size_t>> damaged;  // set when the copies are done: the copies refused
  std::string copyError;                            // the assembly could not be made or written
  std::vector<std::pair<std::size_t, std::string>> unpacked;  // pieces done: number, error ("" when written)
  // Runs when the last holder lets go, the try or a job still running, so the descriptor is not
  // closed under a job that writes through it.
  ~Work() {
    if (fd >= 0) ::close(fd);
  }
};

// A run of whole chunks fetched by one request. It goes from Pending through Sending and Unpacking
// to Written; a failed request, a stopped one or a refused chunk puts it back to Pending.
// `transfer` is held only while Sending.
struct ChunkedTry::Piece {
  chunks::FetchRange range;
  enum class Phase { Pending, Sending, Unpacking, Written } phase = Phase::Pending;
  std::shared_ptr<web::Transfer> transfer;
  std::uint64_t Length() const { return range.end - range.begin; }
};

ChunkedTry::ChunkedTry(Setup setup) : _setup(std::move(setup)), _work(std::make_shared<Work>()) {
  _work->index = _setup.index;
}

ChunkedTry::~ChunkedTry() { Stop(); }

// Resets what belongs to a single try. Pieces and _writtenBytes stay, so a later try goes on from
// what is written. The first call sends nothing, because the ranges are not settled until the
// damaged copies are known.
void ChunkedTry::Begin(bool fallback) {
  _fallback = fallback;
  _error.clear();
  _progressed = false;
  if (!_copying) {
    _copying = true;
    // The assembly starts afresh (what a killed program left is never trusted), then takes the
    // copies; each is checked against its hash before it is written.
    Worker::Shared().Post([work = _work, path = _setup.assembly, copies = _setup.plan.copies] {
      std::vector<std::size_t> damaged;
      std::string error;
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) {
        error = "cannot create " + path.filename().string() + ": " + std::strerror(errno);
      } else {
        chunks::ChunkAssembler assembler(*work->index, fd);
        for (const auto& [number, local] : copies) {
          auto copied = assembler.CopyLocal(number, local);
          if (!copied) {
            error = copied.error();
            break;
          }
          if (!*copied) damaged.push_back(number);
        }
      }
      std::lock_guard lock(work->mutex);
      // One lock covers all three, since Step takes an engaged `damaged` as the sign that the job
      // is over. When the open failed the list is engaged but empty, and copyError says why.
      work->fd = fd;
      work->copyError = std::move(error);
      work->damaged = std::move(damaged);
    });
    return;
  }
  for (Piece& piece : _pieces)
    if (piece.phase == Piece::Phase::Pending) Send(piece);
}

// A piece's place in _pieces is its number in the unpack results, so the order must not change
// once jobs are posted.
void ChunkedTry::BuildPieces() {
  for (const chunks::FetchRange& range : _setup.plan.fetches)
    for (const chunks::FetchRange& piece : SplitRange(range, *_setup.index))
      _pieces.push_back({piece, Piece::Phase::Pending, nullptr});
}

// The Range header includes its last byte while a FetchRange ends one past it: the piece [0, 1000)
// asks for bytes=0-999. A request that cannot be started leaves the piece Pending, so the try ends
// Failed and may be repeated.
void ChunkedTry::Send(Piece& piece) {
  web::Request request;
  request.url = _fallback ? _setup.fallbackUrl : _setup.mainUrl;
  request.webOnly = true;
  request.timeoutSeconds = 0;
  request.stallSeconds = _setup.stallSeconds;
  // The packed file's name carries its bundle's hash, so it never changes: no condition needed.
  request.headers.emplace_back("Range",
                               "bytes=" + std::to_string(piece.range.begin) + "-" + std::to_string(piece.range.end - 1));
  // Not a byte more than the piece: a server that answers with the whole file is cut off at once.
  request.maxBodyBytes = piece.Length();
  request.group = _setup.group;
  try {
    auto* client = web::Client::Current();
    if (!client) throw std::runtime_error("no web client");
    piece.transfer = client->Send(std::move(request));
    piece.phase = Piece::Phase::Sending;
  } catch (const std::exception& e) {
    if (_error.empty()) _error = e.what();
  }
}

void ChunkedTry::TakeAnswer(std::size_t number) {
  Piece& piece = _pieces[number];
  const auto transfer = std::move(piece.transfer);
  const long status = transfer->StatusCode();
  // The closing slash makes the prefix match exact: without it an answer for 0-9991 would pass for
  // 0-999.
  const std::string expected =
      "bytes " + std::to_string(piece.range.begin) + "-" + std::to_string(piece.range.end - 1) + "/";
  const auto range = transfer->ResponseHeader("Content-Range");
  if (transfer->GetOutcome() == web::Outcome::Success && status == 206 && range && range->starts_with(expected) &&
      transfer->Body().size() == piece.Length()) {
    piece.phase = Piece::Phase::Unpacking;
    Worker::Shared().Post([work = _work, number, range = piece.range, body = transfer->Body()] {
      // Reading `fd` needs no lock here: the job is posted after Step has seen the copy job's
      // result under the mutex, and nothing sets it later.
      chunks::ChunkAssembler assembler(*work->index, work->fd);
      assembler.BeginRange(range);
      auto done = assembler.Receive(crypto::AsBytes(body));
      if (done) done = assembler.EndRange();
      std::lock_guard lock(work->mutex);
      work->unpacked.emplace_back(number, done ? std::string() : done.error());
    });
    return;
  }
  piece.phase = Piece::Phase::Pending;
  if (status == 200) {
    _error = "the server answers a range request with the whole file (it serves no ranges)";
    _refused = true;
  } else if (status == 206) {
    _error = "the server answers a range request with other bytes (" + range.value_or("no Content-Range") + ", " +
             std::to_string(transfer->Body().size()) + " bytes)";
    _refused = true;
  } else if (status >= 400 && status < 500) {
    _error = "the packed file is refused (HTTP " + std::to_string(status) + ")";
    _refused = true;
  } else if (_error.empty()) {
    _error = std::string(transfer->OutcomeText()) + (transfer->Error().empty() ? "" : ": " + transfer->Error());
  }
}

ChunkedTry::State ChunkedTry::Step() {
  if (_refused) return State::Refused;
  if (!_copied) {
    std::vector<std::size_t> damaged;
    {
      std::lock_guard lock(_work->mutex);
      if (!_work->damaged) return State::Running;
      if (!_work->copyError.empty()) _error = _work->copyError;
      damaged = std::move(*_work->damaged);
    }
    if (!_error.empty()) {
      _refused = true;
      return State::Refused;
    }
    // Must run before BuildPieces, which cuts the plan's ranges once.
    for (const std::size_t number : damaged) chunks::FetchInstead(_setup.plan, *_setup.index, number);
    if (!damaged.empty())
      engine::Log::Warning("assets: " + std::to_string(damaged.size()) + " chunks of " + _setup.file +
                           " were not copied from the cache (their bytes there are damaged); they are fetched");
    _copied = true;
    BuildPieces();
    for (Piece& piece : _pieces) Send(piece);
  }
  std::vector<std::pair<std::size_t, std::string>> unpacked;
  {
    std::lock_guard lock(_work->mutex);
    unpacked = std::exchange(_work->unpacked, {});
  }
  for (auto& [number, error] : unpacked) {
    Piece& piece = _pieces[number];
    if (!error.empty()) {
      _error = "a fetched chunk is refused: " + error;
      _refused = true;
      piece.phase = Piece::Phase::Pending;
      continue;
    }
    piece.phase = Piece::Phase::Written;
    _writtenBytes += piece.Length();
    _progressed = true;
  }
  for (std::size_t i = 0; i < _pieces.size(); ++i)
    if (_pieces[i].phase == Piece::Phase::Sending && _pieces[i].transfer->IsDone()) TakeAnswer(i);
  if (_refused) {
    Stop();
    return State::Refused;
  }
  // Failed waits until nothing runs, so the other pieces finish first. With no pieces, as when
  // every chunk was copied, both flags stay false and the file is Assembled at once.
  bool busy = false, pending = false;
  for (const Piece& piece : _pieces) {
    busy |= piece.phase == Piece::Phase::Sending || piece.phase == Piece::Phase::Unpacking;
    pending |= piece.phase == Piece::Phase::Pending;
  }
  if (busy) return State::Running;
  return pending ? State::Failed : State::Assembled;
}

void ChunkedTry::Stop() {
  for (Piece& piece : _pieces) {
    if (piece.phase != Piece::Phase::Sending) continue;
    if (piece.transfer && !piece.transfer->IsDone()) piece.transfer->Abort();
    piece.transfer.reset();
    piece.phase = Piece::Phase::Pending;
  }
}

// A piece that falls back to Pending drops out, so the sum can shrink between calls.
std::uint64_t ChunkedTry::ReceivedBytes() const {
  std::uint64_t bytes = _writtenBytes;
  for (const Piece& piece : _pieces) {
    if (piece.phase == Piece::Phase::Unpacking) bytes += piece.Length();
    if (piece.phase == Piece::Phase::Sending && piece.transfer) bytes += piece.transfer->DownloadedBytes();
  }
  return bytes;
}

}  // namespace assets::detail
