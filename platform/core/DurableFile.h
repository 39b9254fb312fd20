// Durable file writing: the two steps that make a written file and a rename survive a power
// loss (the file's bytes flushed to the storage before it is renamed into place, then the folder
// that holds the new name flushed), shared by the preference store and the content cache.
//
// Not thread-bound: plain functions of the files they touch. Errors are errno values, so callers
// can tell a full or read-only storage from other failures.
#pragma once

#include <filesystem>
#include <string_view>

namespace core {

// Flushes a folder, so that the names just created or renamed in it survive a power loss; 0 or
// the errno of the failure.
int SyncFolder(const std::filesystem::path& folder);
// Writes `bytes` to `path` (created, or emptied first) and flushes them to the storage; 0 or the
// errno of the failure.
int WriteAndSync(const std::filesystem::path& path, std::string_view bytes);

}  // namespace core
