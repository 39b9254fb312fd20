// web::detail::Job: one request as an I/O lane runs it: its curl handle, where its body goes,
// and the limits that end it (no byte for too long, the whole time, the body's size).
//
// Client::Send makes a Job on the main thread and hands it to a lane; from then on only that
// lane's I/O thread touches it (curl calls the callbacks below from inside curl_multi_perform on
// that thread). Internal to platform/web.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <openssl/x509.h>

#include "platform/web/Request.h"
#include "platform/web/Transfer.h"

namespace web::detail {

using Clock = std::chrono::steady_clock;

// Extra trusted certificates, read once from a PEM file and shared by the transfers that use them.
struct CaCerts {
  std::vector<X509*> certs;
  CaCerts() = default;
  CaCerts(const CaCerts&) = delete;
  CaCerts& operator=(const CaCerts&) = delete;
  ~CaCerts();
};

// The certificates of a PEM file; nullptr when it cannot be read or holds none.
std::shared_ptr<const CaCerts> ReadCaFile(const std::filesystem::path& path);

// Bytes curl receives at a time for a file target: big files arrive in few receives and writes.
// Answers kept in memory keep curl's default (16 KiB), which costs less per request.
inline constexpr long kFileReceiveBuffer = 512 * 1024;

struct Job {
  // Where the body goes; decided at its first byte, when the status is known.
  enum class Sink { Undecided, Memory, File };

  std::uint64_t id = 0;
  std::uint64_t order = 0;  // sending order, among equal priorities
  Request request;
  std::shared_ptr<const CaCerts> ca;
  std::shared_ptr<const std::string> userAgent;  // null: none (a request's own header wins anyway)
  Clock::time_point sentAt{};        // when Send() was called: every time limit counts from here
  Clock::time_point lastByteAt{};    // the last byte received or sent (sentAt before the first)
  curl_off_t uploaded = 0;           // request body bytes sent so far

  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  char errorText[CURL_ERROR_SIZE] = {};
  Answer answer;
  Sink sink = Sink::Undecided;
  int file = -1;               // the file target's descriptor while it is written
  int fileError = 0;          // errno of a failed open or write of the file target
  bool bodyTooLarge = false;  // the body passed request.maxBodyBytes
  curl_off_t resumeFrom = 0;

  curl_off_t expected = 0;  // announced body size (from the progress callback)
  std::uint64_t postedBytes = 0;
  Clock::time_point postedAt{};

  Job() = default;
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  ~Job();
};

// Sets up the easy handle of `job`; false when curl refuses (out of memory, an option it lacks).
bool Configure(Job& job);

// Fills job.answer once curl is done with the transfer (or a limit ended it: then `limitError`
// is the reason, and the outcome is ConnectionError).
void CompleteAnswer(Job& job, CURLcode result, const std::string& limitError = {});

// Why `job` must end at `now`, when one of its time limits has passed; empty while none has.
std::string PassedTimeLimit(const Job& job, Clock::time_point now);

// When the next of `job`'s time limits falls due; Clock::time_point::max() when it has none.
Clock::time_point NextTimeLimit(const Job& job);

}  // namespace web::detail
