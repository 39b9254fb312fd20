// devserver::Reply: one answer of the development services before it goes on the wire.
//
// The services build a Reply (status, headers, a body in memory or a part of an open file, and a
// note for the request's log line); DevServices sends it, which is where a scenario's
// "close mid-body" rule cuts it. Plain values; an OpenFile is shared read-only between a reply and
// the HTTP library's writer. Internal to the development services.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace devserver {

// A file opened for reading; closed when the last holder lets go.
class OpenFile {
 public:
  explicit OpenFile(int fd) : _fd(fd) {}
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  // The descriptor, for positioned reads.
  int Fd() const { return _fd; }

 private:
  int _fd;
};

struct Reply {
  int status = 200;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;                  // the body, unless `file` is set
  std::shared_ptr<OpenFile> file;    // else `fileLength` bytes of it from `fileOffset`
  std::uint64_t fileOffset = 0;
  std::uint64_t fileLength = 0;
  std::string note;                  // added to the request's log line; never a secret

  // A JSON answer with HTTP status 200.
  static Reply Json(std::string body, std::string note = {}) {
    Reply reply;
    reply.body = std::move(body);
    reply.note = std::move(note);
    return reply;
  }
  // A short plain-text answer with the given status.
  static Reply Text(int status, std::string body, std::string note = {}) {
    Reply reply;
    reply.status = status;
    reply.contentType = "text/plain";
    reply.body = std::move(body);
    reply.note = std::move(note);
    return reply;
  }
  // The length of the body that will be sent.
  std::uint64_t Length() const { return file ? fileLength : body.size(); }
};

}  // namespace devserver
