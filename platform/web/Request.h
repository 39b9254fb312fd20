// web::Request: what one request sends (http://, https:// or file://), and the names of outcomes.
// A request marked webOnly (what a remote server names, such as downloaded content) takes
// http:// and https:// alone, so a server's answer can never point it at the local files.
//
// A Request is a plain value: build it on any thread, hand it to web::Client::Send on the main
// thread. Headers are sent in the order given; the body is sent byte for byte. Validate() is the
// check Send() runs first; it throws for a request that cannot be sent at all (an unparsable URL,
// an unsupported scheme, a header that would break the request's framing).
//
// Not for: parsing answers (curl does that) or building URLs from parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace web {

// Header pairs in the order they are sent (or, for an answer, received).
using Headers = std::vector<std::pair<std::string, std::string>>;

// How a request ended.
enum class Outcome {
  InProgress,           // not finished yet
  Success,              // an answer arrived in full (or the file was read) with a status below 400
  ConnectionError,      // no answer, a lost connection, a time-out, a TLS failure, an abort
  ProtocolError,        // an answer with HTTP status 400 or above
  DataProcessingError,  // the answer arrived but could not be stored or decoded, or was longer
                        // than the request's body limit
};

// "InProgress", "Success", "ConnectionError", "ProtocolError" or "DataProcessingError".
std::string_view OutcomeName(Outcome outcome);

// Where a body goes instead of memory: streamed to `path` as it arrives.
struct FileTarget {
  std::filesystem::path path{};
  // Continue an existing file at `path` from its current size (a byte-range request). When the
  // server cannot continue it (no 206 for that range), the transfer fails and the file is kept.
  bool resume = false;
  // The most bytes the file may hold (0: no limit). An answer that announces more, or sends more,
  // ends the transfer before the excess is written: DataProcessingError, file error EFBIG.
  std::uint64_t maxSize = 0;
  // Called on the I/O thread after each write with the bytes the file holds now (those it held
  // before a resumed transfer included). The bytes are in the file by then, so a reader that
  // follows the writer (a hash taken as the file grows) may read them at once. It runs between
  // receives: it must be quick and must not wait for anything.
  std::function<void(std::uint64_t fileBytes)> onWritten{};
};

// Which of the client's lanes runs a request. Each lane has its own connections, its own limits
// and its own I/O thread, so what runs in one never holds a connection or a slot of the other.
enum class Lane {
  Foreground,  // what someone waits for
  Background,  // what nobody waits for (reports): a small budget of its own
};

// Requests that run at most `limit` at a time among themselves: the caller's own queue inside
// the client, so the next request of the group starts on the I/O thread the moment one ends,
// without a round trip through the main thread. A grouped request starts when its lane has a
// slot and its group is under its limit, in the order of priority and sending; its time limits
// count from that start, not from Send() (its caller holds it back on purpose, not the server).
// The caller keeps the group's limit within the client's connections to one host.
struct RequestGroup {
  std::size_t limit = 1;
};

// A body limit that lets any size through.
inline constexpr std::uint64_t kNoBodyLimit = UINT64_MAX;
// The body limit of a request that sets none: enough for any answer held in memory here, small
// enough that an endless answer cannot exhaust the process.
inline constexpr std::uint64_t kDefaultMaxBodyBytes = 32u << 20;

// Time limits count from Send() (for a grouped request: from its start), so a request waiting for
// a free connection or slot is ended by them as well as one that is connected. A stall limit lets a slow transfer run as long as it keeps
// moving; a whole limit is for a request whose complete answer must come within a time.
struct Request {
  std::string method = "GET";     // any token; GET, POST, PUT, HEAD, DELETE ...
  std::string url{};              // http://, https:// or file://
  Headers headers{};              // sent in this order; an empty value sends "Name:" with nothing
  std::string body{};             // exact bytes; a body without "Content-Type" is sent as
                                  // application/octet-stream
  double timeoutSeconds = 0;      // the whole request, from Send(); 0 = no limit
  double stallSeconds = 60;       // ends the request when no byte has come or gone for this long
                                  // (from Send(), then from the last byte); 0 = no limit
  double connectTimeoutSeconds = 15;  // name lookup, connection and TLS handshake; 0 = curl's own
  std::uint64_t maxBodyBytes = kDefaultMaxBodyBytes;  // a longer answer body ends the request as
                                                      // DataProcessingError; kNoBodyLimit = none
  int priority = 0;               // higher starts first when the client limits concurrency
  std::optional<FileTarget> file{};  // none: the answer body is kept in memory
  Lane lane = Lane::Foreground;
  std::shared_ptr<const RequestGroup> group{};  // none: limited by the lane alone
  bool webOnly = false;  // http:// and https:// only, redirects included: a file:// URL is refused
  // false: a successful answer comes without its headers (an answer that is not a success still
  // has them), for a caller that reads them only to act on a failure and that sends many
  // requests: each answer's headers are copies made on the I/O thread and freed on the main one.
  bool headersOnSuccess = true;
};

// Throws std::invalid_argument naming what is wrong when `request` cannot be sent.
void Validate(const Request& request);

// The host of a URL ("http://10.0.0.1:8080/x" gives "10.0.0.1", IPv6 without brackets), or the
// text itself when it has no scheme. Empty when a URL has no host or cannot be parsed.
std::string HostOfUrl(std::string_view urlOrHost);

}  // namespace web
