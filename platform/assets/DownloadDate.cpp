#include "platform/assets/DownloadDate.h"

#include <ctime>
#include <fstream>

#include "platform/assets/Internal.h"
#include "platform/assets/Worker.h"

namespace assets::detail {

namespace fs = std::filesystem;

namespace {

fs::path DateFile(const fs::path& cacheRoot) { return TempFolder(cacheRoot) / "download.started"; }

// The date in the file, when it holds one; empty otherwise (none, or a write that a power cut cut
// short).
std::string ReadDate(const fs::path& file) {
  std::ifstream in(file);
  std::string text;
  std::getline(in, text);
  std::tm tm{};
  const char* end = ::strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return end && *end == '\0' ? text : std::string();
}

// True when a partial file stands in `temp`.
bool HoldsPartials(const fs::path& temp) {
  std::error_code error;
  for (fs::directory_iterator it(temp, error), end; !error && it != end; it.increment(error))
    if (it->path().extension() == kPartialSuffix) return true;
  return false;
}

}  // namespace

std::string HttpDate(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return text;
}

DownloadDate::DownloadDate(fs::path cacheRoot) : _cacheRoot(std::move(cacheRoot)) {}

void DownloadDate::Begin() {
  _text = ReadDate(DateFile(_cacheRoot));
  _kept = !_text.empty();
  if (_kept) return;
  _text = HttpDate(std::chrono::system_clock::now() - std::chrono::seconds(1));
  _file = File::Due;
}

void DownloadDate::WriteSoon() {
  // Creating a file costs a frame up to milliseconds on a busy storage: the date goes to its file
  // on a worker. Until it is there only this process continues the download's partial files (it
  // knows the date); a later one that finds no date starts them over.
  if (_file != File::Due) return;
  _file = File::Writing;
  _written = std::make_shared<Slot<bool>>();
  Worker::Shared().Post([written = _written, file = DateFile(_cacheRoot), date = _text] {
    std::ofstream(file, std::ios::trunc) << date << "\n";
    written->Put(true);
  });
}

void DownloadDate::Settle() {
  if (_file == File::Due)
    std::ofstream(DateFile(_cacheRoot), std::ios::trunc) << _text << "\n";
  else if (_file == File::Writing)
    _written->Wait();
  else
    return;  // none to write, or written
  _file = File::Written;
}

void DownloadDate::ForgetUnlessPartials() {
  Settle();
  std::error_code ignored;
  if (!HoldsPartials(TempFolder(_cacheRoot))) fs::remove(DateFile(_cacheRoot), ignored);
}

}  // namespace assets::detail
