// assets::detail::DownloadDate: the date a download of the cache began, kept in a file of its
// temporary folder for the partial files of that download and of later ones.
//
// A range request that continues a partial file without validators of its own (the program ended
// before its transfer did) is conditional on the file being unchanged on the server since this
// date. One file for the whole download rather than one beside each file: creating a file per file
// costs more than a small file's transfer. The date is kept while partial files may still need
// it, and replaced by a new download's once none is left.
//
// Main thread only; the file itself is written on a worker (WriteSoon) or at the end (Settle).
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace assets::detail {

template <class T>
class Slot;

// A date as HTTP writes it ("Sun, 06 Nov 1994 08:49:37 GMT").
std::string HttpDate(std::chrono::system_clock::time_point when);

class DownloadDate {
 public:
  explicit DownloadDate(std::filesystem::path cacheRoot);

  // Reads the date an earlier download left, or makes this one's (a second early, so a change on
  // the server in the second the download began still counts); its file is due then.
  void Begin();
  const std::string& Text() const { return _text; }
  // The date was kept from an earlier download (else it is this one's).
  bool Kept() const { return _kept; }
  // Writes a due date to its file on a worker.
  void WriteSoon();
  // The date is in its file when this returns (written now, or the worker's write awaited).
  // Nothing when there is no date to write or it is written.
  void Settle();
  // At the end of a download: the date goes with the last partial file, so that a later download's
  // partials get a date of their own.
  void ForgetUnlessPartials();

 private:
  enum class File { None, Due, Writing, Written };
  std::filesystem::path _cacheRoot;
  std::string _text;
  bool _kept = false;
  File _file = File::None;
  std::shared_ptr<Slot<bool>> _written;  // filled once the worker wrote it
};

}  // namespace assets::detail
