// A content server on 127.0.0.1 for the host-mode tests: serves the files of a folder under
// "/content/", with ETag and Last-Modified, byte ranges when the request's condition holds
// (If-Range matching the ETag, or If-Unmodified-Since not before the file's date, or no
// condition; to the range's end when it has one), and faults on
// demand per file: failures, a transfer cut after some bytes (once, on every answer, or at one
// byte of the file), wrong bytes, ranges ignored or answered from the wrong offset, slow sending,
// an endless answer. Records every request.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/LoopbackServer.h"

namespace assetstest {

struct ServedFile {
  std::string bytes;
  int failures = 0;                           // answer 500 this many times first
  std::size_t cutAfter = std::string::npos;   // the next full or range answer stops after this many bytes
  bool wrongBytes = false;                    // one byte flipped, same length
  enum class Ranges { Honour, Ignore, WrongOffset } ranges = Ranges::Honour;
  int delayMs = 0;                            // before answering
  int chunkDelayMs = 0;                       // between 16 KiB pieces
  std::size_t cutEvery = 0;                   // every answer stops after this many bytes (0: never)
  std::size_t cutAt = std::string::npos;      // every answer stops at this byte of the file
  bool endless = false;                       // answers 200 with bytes that never end
};

struct RequestRecord {
  std::string path, query, range, ifRange, ifUnmodifiedSince;
  int status = 0;
};

class ContentServer {
 public:
  static constexpr const char* kLastModified = "Wed, 21 Oct 2015 07:28:00 GMT";

  ContentServer() {
    auto& server = _server.server();
    server.set_keep_alive_max_count(100);
    server.Get("/content/(.*)", [this](const httplib::Request& request, httplib::Response& response) {
      Handle(request, response);
    });
  }

  // Serves every file of `folder` (replacing what was served under the same names).
  void ServeFolder(const std::filesystem::path& folder) {
    std::lock_guard lock(_mutex);
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      _files[entry.path().filename().string()].bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
  }
  // Changes the faults of one file.
  template <class F>
  void Edit(const std::string& name, F&& change) {
    std::lock_guard lock(_mutex);
    change(_files[name]);
  }
  std::string Base() const { return _server.Url("/content"); }
  std::vector<RequestRecord> Requests() const {
    std::lock_guard lock(_mutex);
    return _requests;
  }
  std::vector<RequestRecord> RequestsFor(const std::string& name) const {
    std::vector<RequestRecord> out;
    for (const auto& r : Requests())
      if (r.path == name) out.push_back(r);
    return out;
  }
  int PeakActive() const { return _peak; }
  // True when no request is being answered (every answered one is in Requests()).
  bool Idle() const { return _active == 0; }

 private:
  static std::string Etag(const std::string& name) { return "\"" + name + "-v1\""; }

  void Handle(const httplib::Request& request, httplib::Response& response) {
    const int now = ++_active;
    for (int peak = _peak; now > peak && !_peak.compare_exchange_weak(peak, now);) {
    }
    RequestRecord record;
    record.path = request.matches[1];
    for (const auto& [key, value] : request.params) record.query += key + "=" + value + ";";
    record.range = request.get_header_value("Range");
    record.ifRange = request.get_header_value("If-Range");
    record.ifUnmodifiedSince = request.get_header_value("If-Unmodified-Since");
    ServedFile file;
    bool found = false, fail = false;
    {
      std::lock_guard lock(_mutex);
      auto it = _files.find(record.path);
      if (it != _files.end()) {
        found = true;
        file = it->second;
        fail = it->second.failures > 0;
        if (fail)
          --it->second.failures;
        else
          it->second.cutAfter = std::string::npos;  // a cut happens once
      }
    }
    if (file.delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(file.delayMs));
    if (!found) {
      response.status = 404;
    } else if (file.endless) {
      response.set_chunked_content_provider("text/plain", [piece = std::string(16384, 'e')](std::size_t, httplib::DataSink& sink) {
        return sink.write(piece.data(), piece.size());  // false once the client has gone
      });
    } else if (fail) {
      response.status = 500;
    } else {
      std::string bytes = file.bytes;
      if (file.wrongBytes && !bytes.empty()) bytes[bytes.size() / 2] ^= 0x5a;
      std::size_t from = 0;
      response.status = 200;
      if (!request.ranges.empty() && file.ranges != ServedFile::Ranges::Ignore) {
        const bool unconditional = record.ifRange.empty() && record.ifUnmodifiedSince.empty();
        const bool condition = unconditional || (!record.ifRange.empty() && record.ifRange == Etag(record.path)) ||
                               (!record.ifUnmodifiedSince.empty() && Date(record.ifUnmodifiedSince) >= Date(kLastModified));
        const bool unmodifiedFails = record.ifRange.empty() && !record.ifUnmodifiedSince.empty() &&
                                     Date(record.ifUnmodifiedSince) < Date(kLastModified);
        if (unmodifiedFails) {
          response.status = 412;
        } else if (condition) {
          from = file.ranges == ServedFile::Ranges::WrongOffset ? 0 : static_cast<std::size_t>(request.ranges[0].first);
          if (from >= bytes.size()) {
            response.status = 416;
          } else {
            // A range with an end (the chunked downloads' pieces) is answered to that end.
            const auto last = request.ranges[0].second;
            if (last >= 0 && static_cast<std::size_t>(last) + 1 < bytes.size()) bytes.resize(static_cast<std::size_t>(last) + 1);
            response.status = 206;
            response.set_header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(bytes.size() - 1) +
                                                     "/" + std::to_string(file.bytes.size()));
          }
        }
      }
      if (response.status == 200 || response.status == 206) {
        response.set_header("ETag", Etag(record.path));
        response.set_header("Last-Modified", kLastModified);
        response.set_header("Accept-Ranges", "bytes");
        auto body = std::make_shared<std::string>(bytes.substr(from));
        std::size_t cut = file.cutAfter;
        if (file.cutEvery > 0) cut = std::min(cut, file.cutEvery);
        if (file.cutAt != std::string::npos) cut = std::min(cut, file.cutAt > from ? file.cutAt - from : 0);
        const int pause = file.chunkDelayMs;
        response.set_chunked_content_provider(
            "application/octet-stream", [body, cut, pause, sent = std::size_t(0)](std::size_t, httplib::DataSink& sink) mutable {
              if (sent >= body->size()) {
                sink.done();
                return true;
              }
              if (sent >= cut) return false;  // drop the connection mid-body
              if (pause) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
              const std::size_t piece = std::min<std::size_t>({16384, body->size() - sent, cut - sent});
              if (!sink.write(body->data() + sent, piece)) return false;
              sent += piece;
              return true;
            });
      }
    }
    record.status = response.status;
    {
      std::lock_guard lock(_mutex);
      _requests.push_back(record);
    }
    --_active;
  }

  static std::time_t Date(const std::string& text) {
    std::tm tm{};
    if (!::strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm)) return 0;
    return ::timegm(&tm);
  }

  mutable std::mutex _mutex;
  std::map<std::string, ServedFile> _files;
  std::vector<RequestRecord> _requests;
  std::atomic<int> _active{0};
  std::atomic<int> _peak{0};
  // Last, so it is destroyed first: its handlers (still running when a test ends early) use the
  // members above until the server has stopped and joined them.
  testing_support::LoopbackServer _server;
};

}  // namespace assetstest
