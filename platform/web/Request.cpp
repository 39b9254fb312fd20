#include "platform/web/Request.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "platform/web/CurlLibrary.h"

namespace web {
namespace {

// Characters of an HTTP token (method and header names).
bool IsTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 folds 'A' (0x41) onto 'a' (0x61), so one range test covers both cases without
  // depending on the locale. The neighbours stay out: '@' becomes 0x60 and '[' becomes 0x7b.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsToken(std::string_view text) {
  // all_of is true for an empty range, so emptiness needs its own test.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return IsTokenChar(c); });
}

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// The lower-case scheme of a URL curl can parse; throws when it cannot.
std::string ParsedScheme(const std::string& url, UrlHandle& handle) {
  handle.reset(curl_url());
  std::string result;
  if (!handle && !detail::LoadCurl().empty()) {
    // Without libcurl nothing can be sent, and the client says why when something is: the URL
    // keeps the scheme its text names, unchecked, so that settings naming it stay readable.
    result = url.substr(0, url.find(':'));
  } else if (!handle) {
    throw std::runtime_error("out of memory parsing a URL");
  } else if (CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME)) {
    throw std::invalid_argument("invalid URL '" + url + "': " + curl_url_strerror(rc));
  } else {
    char* scheme = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || !scheme)
      throw std::invalid_argument("invalid URL '" + url + "': no scheme");
    result = scheme;
    curl_free(scheme);
  }
  std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return std::tolower(c); });
  return result;
}

// The URL's scheme and authority ("https://host:port"), when it has a path, query or fragment
// after them; empty otherwise.
std::string_view Origin(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  const std::size_t rest = url.find_first_of("/?#", scheme + 3);
  return rest == std::string_view::npos ? std::string_view{} : url.substr(0, rest);
}

// True when the text after a URL's authority is one curl takes as it is: no control character,
// no space (curl refuses both there) and no byte it would have to encode.
bool PlainRest(std::string_view rest) {
  return std::all_of(rest.begin(), rest.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7f;
  });
}

// "http" or "https" when `origin` is plainly one curl takes: that scheme (in any case), "://", a
// host name of letters, digits and hyphens in dot-separated labels, and at most a port from 1 to
// 65535. Empty for anything else (user names, IP literals in brackets, other characters), which
// only curl's own parse decides.
std::string PlainWebScheme(std::string_view origin) {
  const std::size_t colon = origin.find("://");
  std::string scheme(origin.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  if (scheme != "http" && scheme != "https") return {};
  std::string_view host = origin.substr(colon + 3);
  if (const std::size_t portAt = host.find(':'); portAt != std::string_view::npos) {
    const std::string_view port = host.substr(portAt + 1);
    unsigned number = 0;
    if (port.empty() || port.size() > 5) return {};
    for (const char c : port) {
      if (c < '0' || c > '9') return {};
      number = number * 10 + static_cast<unsigned>(c - '0');
    }
    if (number == 0 || number > 65535) return {};
    host = host.substr(0, portAt);
  }
  if (host.empty() || host.size() > 253 || host.front() == '.' || host.back() == '.' ||
      host.find("..") != std::string_view::npos)
    return {};
  const bool plain = std::all_of(host.begin(), host.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.';
  });
  return plain ? scheme : std::string();
}

// The longest URL curl takes.
constexpr std::size_t kLongestUrl = 8000000;

// The scheme of `url`. A parse by curl costs allocations and most of a request's sending (and,
// for the first one, the loading of libcurl): a URL whose origin and rest are plainly ones curl
// takes needs no parse, nor does one of the last http(s) origin curl took on this thread (a caller
// that sends many requests sends them to one origin).
std::string Scheme(const std::string& url) {
  thread_local std::string knownOrigin, knownScheme;
  const std::string_view origin = Origin(url);
  if (!origin.empty() && url.size() < kLongestUrl && PlainRest(std::string_view(url).substr(origin.size()))) {
    if (origin == knownOrigin) return knownScheme;
    if (std::string plain = PlainWebScheme(origin); !plain.empty()) return plain;
  }
  UrlHandle handle;
  std::string scheme = ParsedScheme(url, handle);
  if (!origin.empty() && (scheme == "http" || scheme == "https")) {
    knownOrigin = origin;
    knownScheme = scheme;
  }
  return scheme;
}

}  // namespace

std::string_view OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::InProgress: return "InProgress";
    case Outcome::Success: return "Success";
    case Outcome::ConnectionError: return "ConnectionError";
    case Outcome::ProtocolError: return "ProtocolError";
    case Outcome::DataProcessingError: return "DataProcessingError";
  }
  // Reached only by a value outside the enumerators.
  return "ConnectionError";
}

void Validate(const Request& request) {
  if (!IsToken(request.method)) throw std::invalid_argument("invalid HTTP method '" + request.method + "'");
  const std::string scheme = Scheme(request.url);
  if (scheme == "file" && request.webOnly) {
    throw std::invalid_argument("only http:// and https:// addresses are taken here, not '" + request.url + "'");
  } else if (scheme == "file") {
    // Reading a local file is the job; writing one through a request is not offered.
    if ((request.method != "GET" && request.method != "HEAD") || !request.body.empty())
      throw std::invalid_argument("a file:// URL can only be read (GET or HEAD without a body)");
  } else if (scheme != "http" && scheme != "https") {
    throw std::invalid_argument("unsupported URL scheme '" + scheme + "' in '" + request.url + "'");
  }
  for (const auto& [name, value] : request.headers) {
    if (!IsToken(name)) throw std::invalid_argument("invalid header name '" + name + "'");
    // A line break would end the header and let the value write further headers or a body.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      throw std::invalid_argument("header '" + name + "' has a line break or NUL in its value");
  }
  if (request.file && request.file->path.empty()) throw std::invalid_argument("file target without a path");
}

std::string HostOfUrl(std::string_view urlOrHost) {
  const std::string text(urlOrHost);
  // Text without a scheme separator comes back unparsed, so a port in it would stay.
  if (text.find("://") == std::string::npos) return text;
  UrlHandle handle;
  try {
    ParsedScheme(text, handle);
  } catch (const std::exception&) {
    return {};
  }
  char* host = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host) return {};
  std::string result(host);
  curl_free(host);
  // "[::1]" becomes "::1", the form getaddrinfo reads in Ping().
  if (result.size() >= 2 && result.front() == '[' && result.back() == ']') result = result.substr(1, result.size() - 2);
  return result;
}

}  // namespace web
