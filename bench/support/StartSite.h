// What a launcher start reaches, as static answers for nginx: the configuration-URL and
// configuration answers as files, analytics answered by the server itself (its answer to a
// record that was taken), and the content package (the demo's bundles, with more random files
// beside them for the size of start a benchmark wants) under "content/Android/<version>/".
//
// The answers name the server the launcher talks to (its "front": nginx itself, or a proxy in
// front of it), so PointAt() rewrites them when a benchmark changes fronts. The launcher's files
// (settings pointing at the front, with the run's manifest key; a device on the local network, so
// no download asks first) are written per installation folder. Main thread only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/assets/Manifest.h"

namespace bench {

class StartSite {
 public:
  // The site below `www` (nginx's root, made when missing); the launcher's built-in copy (the
  // demo's, signed with the run's key) in `builtin`.
  StartSite(std::filesystem::path www, std::filesystem::path builtin);

  // The lines of nginx's server block that the site needs beside its files.
  static std::string NginxLocations();

  // Writes the content package: the demo content's bundles and `count` random files of `size`
  // bytes, with a manifest signed with the run's key (ServedPackages.h). Replaces earlier content.
  void MakeContent(int count, std::uint64_t size);
  // The package's manifest (after MakeContent).
  const assets::Manifest& Content() const { return _manifest; }
  // Removes the content files and forgets the manifest (the answers stay).
  void RemoveContent();

  // Writes the configuration answers so that every address in them is below `front`
  // ("http://127.0.0.1:<port>/"); nothing when they name it already.
  void PointAt(const std::string& front);

  // Writes the launcher's settings (every service below `front`) and device files into `folder`;
  // returns the launcher's arguments for a headless start to the main scene with its data in
  // `folder`/data, and with `trace` (when not empty) its trace file.
  std::vector<std::string> LauncherArguments(const std::filesystem::path& folder, const std::string& front,
                                             const std::filesystem::path& trace = {}) const;

  // One file a start fetched: its address and the SHA-256 (hex) of what the site serves there.
  struct Fetched {
    std::string url;
    std::string sha256;
  };
  // The files that the start which wrote `trace` fetched with GET, in its order. Throws
  // std::runtime_error when the trace cannot be read or names a file the site does not hold.
  std::vector<Fetched> FetchedFiles(const std::filesystem::path& trace) const;

 private:
  std::filesystem::path ContentFolder() const;

  std::filesystem::path _www;
  std::filesystem::path _builtin;
  std::string _front;
  assets::Manifest _manifest;
};

// The times the content update ran in a start (its patch machine's passes), counted in the trace
// of that start: each pass ends with the load state "DownLoadABFinish".
int ContentUpdatePasses(const std::filesystem::path& trace);

}  // namespace bench
