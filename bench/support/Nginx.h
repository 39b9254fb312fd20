// Debian's nginx serving a folder on 127.0.0.1 for the length of a run: a configuration of its own
// in a folder of the scratch space (no daemon, one worker, sendfile, keep-alive), a free port, and
// SIGTERM when it is destroyed. Running() is false when the program is missing or did not listen
// within 5 s. Main thread only.
#pragma once

#include <filesystem>
#include <string>

namespace bench {

class Nginx {
 public:
  // Serves `root`; keeps its configuration, logs and temporary folders below `dir`. `locations`
  // are more lines of its server block (answers that are no files, a default type).
  Nginx(const std::filesystem::path& dir, const std::filesystem::path& root, const std::string& locations = {});
  ~Nginx();
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;

  bool Running() const { return _pid != 0; }
  int Port() const { return _port; }
  // "http://127.0.0.1:<port>/<path>".
  std::string Base(const std::string& path) const;

 private:
  int _pid = 0;
  int _port = 0;
};

}  // namespace bench
