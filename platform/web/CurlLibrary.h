// libcurl, opened at run time: the web layer calls curl's functions by their own names, and this
// file defines each of them as a forward to the library, which it opens on the first call.
//
// A start that makes no request (`--version`, a start that ends before the web) so never maps
// libcurl and the tens of libraries it pulls in. The I/O lanes start the load on their own
// threads (StartCurl) as soon as the client exists, so neither frame 0 nor, as a rule, the first
// request waits for it. The forwards are hidden in the program: libcurl's own calls stay inside
// libcurl, and game-logic modules never see them.
//
// Thread rule: any thread. The library opens once per process; callers that come while it opens
// wait for it. Without a loadable libcurl every forward fails with curl's own failure value
// (nullptr, CURLE_FAILED_INIT, ...) and LoadCurl() says why. Internal to platform/web.
#pragma once

#include <string>

namespace web::detail {

// The run-time name of the library the forwards open.
inline constexpr const char* kCurlLibrary = "libcurl.so.4";

// How a request that fails for want of libcurl begins its error.
inline const std::string kWebUnavailable = "the web is unavailable: ";

// Opens libcurl for the forwards, once per process: empty when it is loaded with every function
// the web layer calls, else why not ("libcurl cannot be loaded: ...").
const std::string& LoadCurl();

// True once LoadCurl() has failed; never waits for a load under way.
bool CurlLoadFailed();

// LoadCurl(), then curl's global set-up over the receive pool (InitCurl), once per process: empty
// when both succeeded, else why not. The first failure is logged.
const std::string& StartCurl();

// Opens the library `soname` and looks up every curl function the web layer calls in it, without
// handing it to the forwards: empty when all are there, else what is missing. The library stays
// loaded when it opened.
std::string CheckCurlLibrary(const char* soname);

}  // namespace web::detail
