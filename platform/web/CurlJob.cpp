#include "platform/web/CurlJob.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace web::detail {
namespace {

// Adds the extra certificates to the store curl has loaded with the system's ones.
CURLcode AddCaCerts(CURL*, void* sslContext, void* data) {
  const auto* extra = static_cast<const CaCerts*>(data);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  for (X509* cert : extra->certs) X509_STORE_add_cert(store, cert);  // a duplicate is only refused
  ERR_clear_error();
  return CURLE_OK;
}

// Decides at the first body byte, when the status is known, where the body goes: an error
// answer's body stays in memory so it never lands in (or is appended to) the file target.
bool OpenSink(Job& job) {
  long status = 0;
  curl_easy_getinfo(job.easy, CURLINFO_RESPONSE_CODE, &status);
  if (!job.request.file || status >= 400) {
    job.sink = Job::Sink::Memory;
    return true;
  }
  // A file target may hold at most maxSize bytes: an answer that announces more is refused before
  // anything is written.
  curl_off_t announced = -1;
  curl_easy_getinfo(job.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  const std::uint64_t limit = job.request.file->maxSize;
  if (limit > 0 && announced >= 0 && static_cast<std::uint64_t>(job.resumeFrom + announced) > limit) {
    job.fileError = EFBIG;
    return false;
  }
  // A file that starts over is emptied only when it holds bytes: truncating a file (even an empty
  // one, such as a file made ahead for the transfer) makes some file systems write it back to the
  // storage when it is closed, on this thread.
  job.file = ::open(job.request.file->path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (job.resumeFrom > 0 ? O_APPEND : 0), 0666);
  if (job.file < 0) {
    job.fileError = errno;
    return false;
  }
  struct stat held {};
  if (job.resumeFrom == 0 && (::fstat(job.file, &held) != 0 || (held.st_size > 0 && ::ftruncate(job.file, 0) != 0))) {
    job.fileError = errno;
    return false;
  }
  job.sink = Job::Sink::File;
  return true;
}

// Writes all of `data` to the file target: straight to the descriptor, so that the bytes are in
// the file (and visible to its readers) when the write returns.
bool WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto& job = *static_cast<Job*>(user);
  const size_t length = size * count;
  job.lastByteAt = Clock::now();
  // Checked before a byte is kept, so memory never holds more than the limit.
  if (length > job.request.maxBodyBytes - job.answer.downloadedBytes) {
    job.bodyTooLarge = true;
    return 0;  // curl ends with a write error
  }
  if (job.sink == Job::Sink::Undecided && !OpenSink(job)) return 0;
  if (job.sink == Job::Sink::Memory) {
    job.answer.body.append(data, length);
  } else if (const std::uint64_t limit = job.request.file->maxSize;
             limit > 0 && static_cast<std::uint64_t>(job.resumeFrom) + job.answer.downloadedBytes + length > limit) {
    job.fileError = EFBIG;  // nothing past the file's size is written
    return 0;
  } else if (!WriteAll(job.file, data, length)) {
    job.fileError = errno;
    return 0;
  }
  job.answer.downloadedBytes += length;
  if (job.sink == Job::Sink::File && job.request.file->onWritten)
    job.request.file->onWritten(static_cast<std::uint64_t>(job.resumeFrom) + job.answer.downloadedBytes);
  return length;
}

// Header bytes keep a transfer alive as body bytes do; curl keeps the headers for later itself.
size_t SeeHeader(char*, size_t size, size_t count, void* user) {
  static_cast<Job*>(user)->lastByteAt = Clock::now();
  return size * count;
}

int OnProgress(void* user, curl_off_t downloadTotal, curl_off_t, curl_off_t, curl_off_t uploadNow) {
  auto& job = *static_cast<Job*>(user);
  job.expected = downloadTotal;
  if (uploadNow > job.uploaded) {
    job.uploaded = uploadNow;
    job.lastByteAt = Clock::now();
  }
  return 0;
}

bool HasHeader(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (key.size() == name.size() && strncasecmp(key.c_str(), name.data(), name.size()) == 0) return true;
  return false;
}

long Milliseconds(double seconds) { return static_cast<long>(seconds * 1000 + 0.5); }

// "2 s", "0.5 s": a limit as the error texts give it.
std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", seconds);
  return text;
}

Clock::time_point After(Clock::time_point from, double seconds) {
  return from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

CaCerts::~CaCerts() {
  for (X509* cert : certs) X509_free(cert);
}

std::shared_ptr<const CaCerts> ReadCaFile(const std::filesystem::path& path) {
  auto result = std::make_shared<CaCerts>();
  BIO* bio = BIO_new_file(path.c_str(), "r");
  if (!bio) {
    ERR_clear_error();
    return nullptr;
  }
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) result->certs.push_back(cert);
  BIO_free(bio);
  ERR_clear_error();  // the loop ends on "no start line", which is not an error here
  if (result->certs.empty()) return nullptr;
  return result;
}

Job::~Job() {
  if (file >= 0) ::close(file);
  if (easy) curl_easy_cleanup(easy);
  if (headerList) curl_slist_free_all(headerList);
}

bool Configure(Job& job) {
  job.easy = curl_easy_init();
  if (!job.easy) return false;
  CURL* e = job.easy;
  const Request& r = job.request;
  bool ok = true;
  auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(e, option, value) == CURLE_OK; };

  set(CURLOPT_URL, r.url.c_str());
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PRIVATE, static_cast<void*>(&job));
  set(CURLOPT_ERRORBUFFER, job.errorText);
  set(CURLOPT_PROTOCOLS_STR, r.webOnly ? "http,https" : "http,https,file");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");  // a server never redirects into local files
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, 10L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_WRITEFUNCTION, &WriteBody);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&job));
  set(CURLOPT_HEADERFUNCTION, &SeeHeader);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&job));
  set(CURLOPT_XFERINFOFUNCTION, &OnProgress);
  set(CURLOPT_XFERINFODATA, static_cast<void*>(&job));
  set(CURLOPT_NOPROGRESS, 0L);
  // The lane ends requests at their stall and whole limits itself (curl would not count the wait
  // for a connection); curl's own connect time-out covers the name lookup, which its resolver runs
  // on a thread of its own, and the handshakes.
  if (r.connectTimeoutSeconds > 0) set(CURLOPT_CONNECTTIMEOUT_MS, Milliseconds(r.connectTimeoutSeconds));
  // A request ended during its name lookup leaves the lookup's thread to finish by itself: without
  // this, curl would wait for the resolver there and hold the whole lane as long as it hangs.
  set(CURLOPT_QUICK_EXIT, 1L);
  // An announced length past the limit is refused before the body starts (0 would mean no limit).
  if (r.maxBodyBytes != kNoBodyLimit && r.maxBodyBytes > 0)
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(r.maxBodyBytes));

  const bool sendsBody = !r.body.empty() || r.method == "POST";
  if (r.method == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
  } else if (sendsBody) {
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    set(CURLOPT_POSTFIELDS, r.body.data());
    if (r.method != "POST") set(CURLOPT_CUSTOMREQUEST, r.method.c_str());
  } else if (r.method != "GET") {
    set(CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }

  for (const auto& [name, value] : r.headers) {
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    job.headerList = curl_slist_append(job.headerList, line.c_str());
  }
  if (sendsBody && !HasHeader(r.headers, "Content-Type"))
    job.headerList = curl_slist_append(job.headerList, "Content-Type: application/octet-stream");
  // No "Expect: 100-continue" round trip before larger bodies unless the caller asks for one.
  if (!HasHeader(r.headers, "Expect")) job.headerList = curl_slist_append(job.headerList, "Expect:");
  set(CURLOPT_HTTPHEADER, job.headerList);
  if (job.userAgent) set(CURLOPT_USERAGENT, job.userAgent->c_str());

  if (job.ca) {
    set(CURLOPT_SSL_CTX_FUNCTION, &AddCaCerts);
    set(CURLOPT_SSL_CTX_DATA, const_cast<void*>(static_cast<const void*>(job.ca.get())));
#if LIBCURL_VERSION_NUM >= 0x075700
    set(CURLOPT_CA_CACHE_TIMEOUT, 0L);  // the store is changed per transfer: never share it
#endif
  }
  if (r.file) set(CURLOPT_BUFFERSIZE, kFileReceiveBuffer);
  if (r.file && r.file->resume) {
    std::error_code error;
    const auto size = std::filesystem::file_size(r.file->path, error);
    if (!error && size > 0) {
      job.resumeFrom = static_cast<curl_off_t>(size);
      set(CURLOPT_RESUME_FROM_LARGE, job.resumeFrom);
    }
  }
  return ok;
}

void CompleteAnswer(Job& job, CURLcode result, const std::string& limitError) {
  Answer& a = job.answer;
  curl_easy_getinfo(job.easy, CURLINFO_RESPONSE_CODE, &a.statusCode);
  if (result == CURLE_OK && job.request.file && job.sink == Job::Sink::Undecided && a.statusCode < 400 &&
      job.resumeFrom == 0) {
    // An empty body still makes (or empties) the target file.
    if (!OpenSink(job)) result = CURLE_WRITE_ERROR;
  }
  if (job.file >= 0) {
    if (::close(job.file) != 0 && job.fileError == 0) {
      job.fileError = errno;
      result = CURLE_WRITE_ERROR;
    }
    job.file = -1;
  }
  if (!limitError.empty()) {
    a.outcome = Outcome::ConnectionError;
    a.error = limitError;
  } else if (result == CURLE_OK) {
    a.outcome = a.statusCode >= 400 ? Outcome::ProtocolError : Outcome::Success;
    if (a.statusCode >= 400) a.error = "HTTP status " + std::to_string(a.statusCode);
  } else if (job.bodyTooLarge || result == CURLE_FILESIZE_EXCEEDED) {
    a.outcome = Outcome::DataProcessingError;
    a.error = "the answer body is longer than the limit of " + std::to_string(job.request.maxBodyBytes) + " bytes";
  } else if (result == CURLE_WRITE_ERROR && job.fileError == EFBIG) {
    a.outcome = Outcome::DataProcessingError;
    a.fileError = EFBIG;
    a.error = "the answer is larger than the " + std::to_string(job.request.file->maxSize) + " bytes its file may hold";
  } else if (result == CURLE_WRITE_ERROR && job.fileError != 0) {
    a.outcome = Outcome::DataProcessingError;
    a.fileError = job.fileError;
    a.error = "cannot write " + job.request.file->path.string() + ": " + std::strerror(job.fileError);
  } else if (result == CURLE_BAD_CONTENT_ENCODING) {
    a.outcome = Outcome::DataProcessingError;
    a.error = job.errorText[0] ? job.errorText : curl_easy_strerror(result);
  } else {
    a.outcome = Outcome::ConnectionError;
    a.error = job.errorText[0] ? job.errorText : curl_easy_strerror(result);
  }
  if (a.outcome == Outcome::Success && !job.request.headersOnSuccess) return;
  for (curl_header* h = nullptr; (h = curl_easy_nextheader(job.easy, CURLH_HEADER, -1, h));)
    a.headers.emplace_back(h->name, h->value);
}

std::string PassedTimeLimit(const Job& job, Clock::time_point now) {
  const Request& r = job.request;
  if (r.timeoutSeconds > 0 && now >= After(job.sentAt, r.timeoutSeconds))
    return "Timed out: no complete answer within " + SecondsText(r.timeoutSeconds);
  if (r.stallSeconds > 0 && now >= After(job.lastByteAt, r.stallSeconds)) {
    if (job.lastByteAt == job.sentAt) return "Timed out: no byte within " + SecondsText(r.stallSeconds) + " of sending";
    return "Timed out: no byte for " + SecondsText(r.stallSeconds);
  }
  return {};
}

Clock::time_point NextTimeLimit(const Job& job) {
  const Request& r = job.request;
  Clock::time_point next = Clock::time_point::max();
  if (r.timeoutSeconds > 0) next = std::min(next, After(job.sentAt, r.timeoutSeconds));
  if (r.stallSeconds > 0) next = std::min(next, After(job.lastByteAt, r.stallSeconds));
  return next;
}

}  // namespace web::detail
