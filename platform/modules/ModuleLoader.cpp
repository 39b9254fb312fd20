#include "platform/modules/ModuleLoader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/core/LoaderSymbols.h"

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

}  // namespace

void* Module::Symbol(const char* symbolName) const { return dlsym(_handle, symbolName); }

ModuleLoader::Opened ModuleLoader::OpenFromMemoryFile(std::span<const std::uint8_t> image, const std::string& name,
                                                     bool& unavailable) {
  const int fd = memfd_create(name.c_str(), MFD_CLOEXEC);
  if (fd < 0) {
    unavailable = errno == ENOSYS || errno == EPERM || errno == EACCES;
    if (unavailable) return {};
    throw ModuleError(name + ": cannot create a memory file: " + std::strerror(errno));
  }
  if (!WriteAll(fd, image)) {
    const int error = errno;
    ::close(fd);
    throw ModuleError(name + ": cannot write the module image: " + std::strerror(error));
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  try {
    // A loaded module keeps its descriptor for the life of the process: the dynamic loader knows
    // the library by this path, and a closed descriptor's number would come back for the next
    // image, which the loader would then answer with this library.
    return {OpenUnique(path, name), fd};
  } catch (...) {
    ::close(fd);
    throw;
  }
}

ModuleLoader::Opened ModuleLoader::OpenFromPrivateFile(std::span<const std::uint8_t> image, const std::string& name) {
  std::error_code ec;
  std::filesystem::create_directories(_privateFolder, ec);
  std::filesystem::permissions(_privateFolder, std::filesystem::perms::owner_all, ec);
  // The process id and a count make the name one no other module of this process has had, even
  // after the file is gone (the dynamic loader matches libraries by path).
  static std::atomic<unsigned> opened{0};
  std::string pattern = (_privateFolder / ("module-" + std::to_string(::getpid()) + "-" +
                                           std::to_string(opened.fetch_add(1)) + "-XXXXXX"))
                            .string();
  const int fd = mkstemp(pattern.data());
  if (fd < 0) throw ModuleError(name + ": cannot create a private file: " + std::strerror(errno));
  fchmod(fd, S_IRUSR | S_IWUSR);
  const bool ok = WriteAll(fd, image) && ::fsync(fd) == 0;
  ::close(fd);
  void* handle = nullptr;
  try {
    if (!ok) throw ModuleError(name + ": not a loadable module: cannot write the module image");
    handle = OpenUnique(pattern, name);
  } catch (...) {
    std::filesystem::remove(pattern, ec);
    throw;
  }
  std::filesystem::remove(pattern, ec);  // the mapping stays valid after the name is gone
  return {handle, -1};
}

void* ModuleLoader::OpenUnique(const std::string& path, const std::string& name) {
  // Never hand back a library loaded earlier under the same path: that would run another
  // module's code under this module's name.
  if (void* earlier = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    dlclose(earlier);
    throw ModuleError(name + ": " + path + " names a module loaded before");
  }
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw ModuleError(name + ": not a loadable module: " + core::LoaderError());
  return handle;
}

ModuleLoader::Opened ModuleLoader::Open(std::span<const std::uint8_t> image, const std::string& name) {
  if (image.empty()) throw ModuleError(name + ": the module image is empty");
  if (_storage == Storage::MemoryFile) {
    bool unavailable = false;
    if (Opened opened = OpenFromMemoryFile(image, name, unavailable); opened.handle) return opened;
    _storage = Storage::PrivateFile;  // this system has no anonymous memory files
  }
  return OpenFromPrivateFile(image, name);
}

std::shared_ptr<Module> ModuleLoader::Load(std::span<const std::uint8_t> image, const std::string& name,
                                           const ModuleHost& host) {
  const Opened opened = Open(image, name);
  auto entry = reinterpret_cast<ModuleEntry>(dlsym(opened.handle, kModuleEntryName));
  if (!entry) {
    dlclose(opened.handle);  // none of its code has been called
    if (opened.fd >= 0) ::close(opened.fd);
    throw ModuleError(name + ": the module has no entry point " + kModuleEntryName);
  }
  const int result = entry(&host);
  // From here on the module may have registered types; it stays loaded even when it failed.
  if (result != 0) throw ModuleError(name + ": the module's entry point failed with " + std::to_string(result));
  return std::shared_ptr<Module>(new Module(name, opened.handle));
}

}  // namespace modules
