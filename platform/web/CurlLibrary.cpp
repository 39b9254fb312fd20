#include "platform/web/CurlLibrary.h"

// The forwards below take curl's function names, which curl's type-checking macros would
// otherwise replace.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdarg>

#include "platform/core/LoaderSymbols.h"
#include "platform/engine/Log.h"
#include "platform/web/ReceiveBuffers.h"

// Every curl function the web layer calls. A call to one not listed here fails to link (libcurl
// is not linked), so the list cannot fall behind the code.
#define SHELL_CURL_FUNCTIONS(X)                                                                        \
  X(curl_easy_init) X(curl_easy_cleanup) X(curl_easy_setopt) X(curl_easy_getinfo) X(curl_easy_strerror) \
  X(curl_easy_nextheader) X(curl_free) X(curl_global_init_mem) X(curl_multi_init) X(curl_multi_cleanup) \
  X(curl_multi_add_handle) X(curl_multi_remove_handle) X(curl_multi_perform) X(curl_multi_poll)        \
  X(curl_multi_info_read) X(curl_multi_setopt) X(curl_multi_wakeup) X(curl_slist_append)               \
  X(curl_slist_free_all) X(curl_url) X(curl_url_cleanup) X(curl_url_get) X(curl_url_set)               \
  X(curl_url_strerror)

namespace web::detail {
namespace {

struct CurlFunctions {
#define SHELL_CURL_SLOT(name) decltype(&::name) name = nullptr;
  SHELL_CURL_FUNCTIONS(SHELL_CURL_SLOT)
#undef SHELL_CURL_SLOT
};

// The outcome of opening the library once: the functions, or why there are none.
struct Opened {
  CurlFunctions functions;
  std::string error;  // empty when every function was found
};

// Opens `soname` (never closed: curl keeps global state, and handles outlive any one caller)
// and resolves every function, up to the first one missing (whose name the error then holds).
Opened Open(const char* soname) {
  Opened opened;
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    opened.error = "libcurl cannot be loaded: " + core::LoaderError();
    return opened;
  }
  CurlFunctions& f = opened.functions;
#define SHELL_CURL_RESOLVE(name) &&core::ResolveSymbol(library, soname, #name, f.name, opened.error)
  [[maybe_unused]] const bool all = true SHELL_CURL_FUNCTIONS(SHELL_CURL_RESOLVE);
#undef SHELL_CURL_RESOLVE
  if (!opened.error.empty()) opened.error = "libcurl cannot be used: " + opened.error;
  return opened;
}

std::atomic<bool> loadFailed{false};

const Opened& OpenedForProcess() {
  static const Opened opened = [] {  // once per process; concurrent callers wait
    Opened library = Open(kCurlLibrary);
    if (!library.error.empty()) loadFailed.store(true, std::memory_order_release);
    return library;
  }();
  return opened;
}

// The functions, or nullptr when libcurl could not be loaded.
const CurlFunctions* Curl() {
  const Opened& opened = OpenedForProcess();
  return opened.error.empty() ? &opened.functions : nullptr;
}

// Calls the function in `Slot` with `args`, or gives `fallback` without libcurl.
template <auto Slot, class Fallback, class... Args>
auto Forward(Fallback fallback, Args... args) {
  const CurlFunctions* f = Curl();
  using Result = decltype((f->*Slot)(args...));
  if (!f) {
    if constexpr (std::is_void_v<Result>) return;
    else return static_cast<Result>(fallback);
  } else {
    return (f->*Slot)(args...);
  }
}

// A setter's arguments after its option (one value), as the forward received them; ended with it.
struct SetterValues {
  va_list list;
  ~SetterValues() { va_end(list); }
};

// A setter's one value, read from `values` by the type its option's number range gives (the
// value must reach libcurl as the type it reads it as), and handed to the setter in `Slot`;
// `unloaded` without libcurl, `unknown` for an option outside the ranges.
template <auto Slot, class Code, class Handle, class Option>
Code ForwardOption(Handle* handle, Option option, va_list values, Code unloaded, Code unknown) {
  const CurlFunctions* f = Curl();
  if (!f) return unloaded;
  const auto set = f->*Slot;
  switch (static_cast<long>(option) / 10000 * 10000) {
    case CURLOPTTYPE_LONG: return set(handle, option, va_arg(values, long));
    case CURLOPTTYPE_OBJECTPOINT: return set(handle, option, va_arg(values, void*));
    case CURLOPTTYPE_FUNCTIONPOINT: return set(handle, option, va_arg(values, void (*)()));
    case CURLOPTTYPE_OFF_T: return set(handle, option, va_arg(values, curl_off_t));
    case CURLOPTTYPE_BLOB: return set(handle, option, va_arg(values, curl_blob*));
    default: return unknown;
  }
}

constexpr const char* kNotLoaded = "libcurl is not loaded";

}  // namespace

const std::string& LoadCurl() { return OpenedForProcess().error; }

bool CurlLoadFailed() { return loadFailed.load(std::memory_order_acquire); }

const std::string& StartCurl() {
  static const std::string error = [] {
    std::string why = LoadCurl();
    if (why.empty() && InitCurl(CURL_GLOBAL_DEFAULT) != CURLE_OK) why = "curl_global_init failed";
    if (!why.empty()) engine::Log::Error("web: " + why);
    return why;
  }();
  return error;
}

std::string CheckCurlLibrary(const char* soname) { return Open(soname).error; }

}  // namespace web::detail

using web::detail::Forward;
using web::detail::ForwardOption;
using F = web::detail::CurlFunctions;

// The forwards, with the signatures of curl's header; hidden, so that only this program's own
// calls reach them.
#define SHELL_CURL_FORWARD extern "C" __attribute__((visibility("hidden")))

SHELL_CURL_FORWARD CURL* curl_easy_init() { return Forward<&F::curl_easy_init>(nullptr); }
SHELL_CURL_FORWARD void curl_easy_cleanup(CURL* easy) { Forward<&F::curl_easy_cleanup>(0, easy); }
SHELL_CURL_FORWARD const char* curl_easy_strerror(CURLcode code) {
  return Forward<&F::curl_easy_strerror>(web::detail::kNotLoaded, code);
}
SHELL_CURL_FORWARD curl_header* curl_easy_nextheader(CURL* easy, unsigned int origin, int request, curl_header* prev) {
  return Forward<&F::curl_easy_nextheader>(nullptr, easy, origin, request, prev);
}
SHELL_CURL_FORWARD void curl_free(void* p) { Forward<&F::curl_free>(0, p); }
SHELL_CURL_FORWARD CURLcode curl_global_init_mem(long flags, curl_malloc_callback m, curl_free_callback f,
                                                 curl_realloc_callback r, curl_strdup_callback s,
                                                 curl_calloc_callback c) {
  return Forward<&F::curl_global_init_mem>(CURLE_FAILED_INIT, flags, m, f, r, s, c);
}

// curl declares its setters and its getter with an enumeration as the last named parameter, as
// these forwards must. The enumerations' values are ints, which promote to themselves, so va_start
// is sound on them; clang warns on any enumeration there.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif
SHELL_CURL_FORWARD CURLcode curl_easy_setopt(CURL* easy, CURLoption option, ...) {
  web::detail::SetterValues values;
  va_start(values.list, option);
  return ForwardOption<&F::curl_easy_setopt>(easy, option, values.list, CURLE_FAILED_INIT, CURLE_UNKNOWN_OPTION);
}

// Every information item is read through one pointer, whatever it points to.
SHELL_CURL_FORWARD CURLcode curl_easy_getinfo(CURL* easy, CURLINFO info, ...) {
  const F* f = web::detail::Curl();
  if (!f) return CURLE_FAILED_INIT;
  va_list values;
  va_start(values, info);
  void* into = va_arg(values, void*);
  va_end(values);
  return f->curl_easy_getinfo(easy, info, into);
}

SHELL_CURL_FORWARD CURLM* curl_multi_init() { return Forward<&F::curl_multi_init>(nullptr); }
SHELL_CURL_FORWARD CURLMcode curl_multi_cleanup(CURLM* multi) {
  return Forward<&F::curl_multi_cleanup>(CURLM_BAD_HANDLE, multi);
}
SHELL_CURL_FORWARD CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) {
  return Forward<&F::curl_multi_add_handle>(CURLM_BAD_HANDLE, multi, easy);
}
SHELL_CURL_FORWARD CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) {
  return Forward<&F::curl_multi_remove_handle>(CURLM_BAD_HANDLE, multi, easy);
}
SHELL_CURL_FORWARD CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  return Forward<&F::curl_multi_perform>(CURLM_BAD_HANDLE, multi, running);
}
SHELL_CURL_FORWARD CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int count, int timeoutMs,
                                             int* ready) {
  return Forward<&F::curl_multi_poll>(CURLM_BAD_HANDLE, multi, extra, count, timeoutMs, ready);
}
SHELL_CURL_FORWARD CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
  return Forward<&F::curl_multi_info_read>(nullptr, multi, left);
}
SHELL_CURL_FORWARD CURLMcode curl_multi_wakeup(CURLM* multi) {
  return Forward<&F::curl_multi_wakeup>(CURLM_BAD_HANDLE, multi);
}
SHELL_CURL_FORWARD CURLMcode curl_multi_setopt(CURLM* multi, CURLMoption option, ...) {
  web::detail::SetterValues values;
  va_start(values.list, option);
  return ForwardOption<&F::curl_multi_setopt>(multi, option, values.list, CURLM_BAD_HANDLE, CURLM_UNKNOWN_OPTION);
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

SHELL_CURL_FORWARD curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  return Forward<&F::curl_slist_append>(nullptr, list, text);
}
SHELL_CURL_FORWARD void curl_slist_free_all(curl_slist* list) { Forward<&F::curl_slist_free_all>(0, list); }

SHELL_CURL_FORWARD CURLU* curl_url() { return Forward<&F::curl_url>(nullptr); }
SHELL_CURL_FORWARD void curl_url_cleanup(CURLU* url) { Forward<&F::curl_url_cleanup>(0, url); }
SHELL_CURL_FORWARD CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** text, unsigned int flags) {
  return Forward<&F::curl_url_get>(CURLUE_BAD_HANDLE, url, part, text, flags);
}
SHELL_CURL_FORWARD CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* text, unsigned int flags) {
  return Forward<&F::curl_url_set>(CURLUE_BAD_HANDLE, url, part, text, flags);
}
SHELL_CURL_FORWARD const char* curl_url_strerror(CURLUcode code) {
  return Forward<&F::curl_url_strerror>(web::detail::kNotLoaded, code);
}
