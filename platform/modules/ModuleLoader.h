// modules::ModuleLoader: loads game-logic modules from bytes.
//
// The image is written to an anonymous memory file (memfd_create) and opened with dlopen through
// /proc/self/fd; where anonymous memory files are missing, a private file under a folder of the
// caller's (owner-only permissions, a name with the process id and a count) is opened and removed
// at once. Then the module's entry point runs with the host's services. Loaded modules stay loaded
// until the process ends: the types they registered point into their code. The dynamic loader
// knows a library by its path, so every image is opened under a path no earlier module had: a
// memory file's descriptor stays open with its module (one descriptor per loaded module), and a
// path that names a loaded library is refused rather than answered with that library. Each load
// gives a library of its own, even of the same bytes: a caller that must load a name once (the
// code loading's map of modules) checks the name first.
//
// Code is downloaded content that runs: callers load only bytes from a package whose manifest and
// file hashes were verified. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "platform/modules/ModuleAbi.h"

namespace modules {

// A module image that could not be loaded or whose entry point failed.
class ModuleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A loaded module (its library stays open for the life of the process).
class Module {
 public:
  const std::string& name() const { return _name; }
  // The address of an exported symbol, or nullptr.
  void* Symbol(const char* symbolName) const;

 private:
  friend class ModuleLoader;
  Module(std::string name, void* handle) : _name(std::move(name)), _handle(handle) {}
  std::string _name;
  void* _handle;
};

class ModuleLoader {
 public:
  enum class Storage { MemoryFile, PrivateFile };

  // `privateFolder` holds the private files of the fallback (created when needed).
  explicit ModuleLoader(std::filesystem::path privateFolder) : _privateFolder(std::move(privateFolder)) {}

  // Loads the image and runs its entry point with `host`. Throws ModuleError naming the module
  // when the bytes are not a loadable library, when the entry point is missing, or when it fails.
  std::shared_ptr<Module> Load(std::span<const std::uint8_t> image, const std::string& name, const ModuleHost& host);

  // Which storage the next loads use: MemoryFile when the system offers it (the default).
  void SetStorage(Storage storage) { _storage = storage; }
  Storage storage() const { return _storage; }

 private:
  // An opened library and the memory file that backs it (-1 for a private file, removed at once).
  struct Opened {
    void* handle = nullptr;
    int fd = -1;
  };
  Opened Open(std::span<const std::uint8_t> image, const std::string& name);
  Opened OpenFromMemoryFile(std::span<const std::uint8_t> image, const std::string& name, bool& unavailable);
  Opened OpenFromPrivateFile(std::span<const std::uint8_t> image, const std::string& name);
  // dlopen under a path no loaded library has; throws ModuleError when it is not loadable.
  static void* OpenUnique(const std::string& path, const std::string& name);

  std::filesystem::path _privateFolder;
  Storage _storage = Storage::MemoryFile;
};

}  // namespace modules
