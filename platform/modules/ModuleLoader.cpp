/*
 * Turns a library image held in memory into a running module: the bytes are written to a file the
 * dynamic loader can open by path, and the module's entry point is then looked up and called. Load
 * drives this through Open, which picks the storage. That choice is state of the loader object, so
 * one load that finds memory files unavailable also decides the storage of later loads. Failures
 * are raised as ModuleError with the module's name in front.
 */
#include "platform/modules/ModuleLoader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace modules {
namespace {

// Writes the whole image to `fd`; false on any error.
bool WriteAll(int fd, std::span<const std::uint8_t> image) {
  // write may take only part of the buffer, so the loop resumes at the first unwritten byte. A
  // call interrupted by a signal is repeated.
  std::size_t written = 0;
  while (written < image.size()) {
    const ssize_t n = ::write(fd, image.data() + written, image.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// dlerror forgets its message once read, so this is called once, straight after the dlopen that
// failed.
std::string DlError() {
  const char* text = dlerror();
  return text ? text : "unknown error";
}

}  // namespace

void* Module::Symbol(const char* symbolName) const { return dlsym(_handle, symbolName); }

void* ModuleLoader::OpenFromMemoryFile(std::span<const std::uint8_t> image, const std::string& name,
                                       bool& unavailable) {
  const int fd = memfd_create(name.c_str(), MFD_CLOEXEC);
  if (fd < 0) {
    // These codes mean the system lacks or forbids memory files, so Open can fall back. Others,
    // such as running out of descriptors, are raised.
    unavailable = errno == ENOSYS || errno == EPERM || errno == EACCES;
    if (unavailable) return nullptr;
    throw ModuleError(name + ": cannot create a memory file: " + std::strerror(errno));
  }
  if (!WriteAll(fd, image)) {
    // Saved first because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    throw ModuleError(name + ": cannot write the module image: " + std::strerror(error));
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  // RTLD_NOW makes an unresolved symbol fail here instead of at a later call; RTLD_LOCAL keeps the
  // module's symbols from resolving those of libraries loaded afterwards.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  const std::string error = handle ? "" : DlError();
  ::close(fd);  // the loader keeps its own mapping
  if (!handle) throw ModuleError(name + ": not a loadable module: " + error);
  return handle;
}

void* ModuleLoader::OpenFromPrivateFile(std::span<const std::uint8_t> image, const std::string& name) {
  std::error_code ec;
  std::filesystem::create_directories(_privateFolder, ec);
  std::filesystem::permissions(_privateFolder, std::filesystem::perms::owner_all, ec);
  std::string pattern = (_privateFolder / "module-XXXXXX").string();
  // mkstemp replaces the X's in place, so from here pattern is the real path that dlopen and
  // remove use.
  const int fd = mkstemp(pattern.data());
  if (fd < 0) throw ModuleError(name + ": cannot create a private file: " + std::strerror(errno));
  fchmod(fd, S_IRUSR | S_IWUSR);
  const bool ok = WriteAll(fd, image) && ::fsync(fd) == 0;
  ::close(fd);
  void* handle = ok ? dlopen(pattern.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
  const std::string error = ok ? (handle ? "" : DlError()) : std::string("cannot write the module image");
  std::filesystem::remove(pattern, ec);  // the mapping stays valid after the name is gone
  if (!handle) throw ModuleError(name + ": not a loadable module: " + error);
  return handle;
}

void* ModuleLoader::Open(std::span<const std::uint8_t> image, const std::string& name) {
  if (image.empty()) throw ModuleError(name + ": the module image is empty");
  if (_storage == Storage::MemoryFile) {
    bool unavailable = false;
    if (void* handle = OpenFromMemoryFile(image, name, unavailable)) return handle;
    _storage = Storage::PrivateFile;  // this system has no anonymous memory files
  }
  return OpenFromPrivateFile(image, name);
}

std::shared_ptr<Module> ModuleLoader::Load(std::span<const std::uint8_t> image, const std::string& name,
                                           const ModuleHost& host) {
  void* handle = Open(image, name);
  auto entry = reinterpret_cast<ModuleEntry>(dlsym(handle, kModuleEntryName));
  if (!entry) {
    dlclose(handle);  // nothing of it has run yet
    throw ModuleError(name + ": the module has no entry point " + kModuleEntryName);
  }
  const int result = entry(&host);
  // From here on the module may have registered types; it stays loaded even when it failed.
  if (result != 0) throw ModuleError(name + ": the module's entry point failed with " + std::to_string(result));
  return std::shared_ptr<Module>(new Module(name, handle));
}

}  // namespace modules
