/*
 * Builds the parameter values that describe how a package is opened. A caller first makes a
 * description for each file system, then hands it to the function of a play mode, which puts it in
 * the matching optional slot. Each function starts from the defaults and sets only what its kind
 * or mode uses, so the other slots stay empty. Nothing is opened or checked here.
 */
#include "platform/assets/Services.h"

namespace assets {

FileSystemParameters FileSystemParameters::CreateDefaultEditorFileSystemParameters(std::filesystem::path simulateBuildRoot) {
  FileSystemParameters p;
  p.kind = FileSystemKind::Editor;
  p.rootDirectory = std::move(simulateBuildRoot);
  return p;
}

FileSystemParameters FileSystemParameters::CreateDefaultBuiltinFileSystemParameters(
    std::shared_ptr<IDecryptionServices> decryption) {
  FileSystemParameters p;
  p.kind = FileSystemKind::Builtin;
  p.decryptionServices = std::move(decryption);
  return p;
}

FileSystemParameters FileSystemParameters::CreateDefaultCacheFileSystemParameters(
    std::shared_ptr<IRemoteServices> remote, std::shared_ptr<IDecryptionServices> decryption) {
  FileSystemParameters p;
  p.kind = FileSystemKind::Cache;
  p.remoteServices = std::move(remote);
  p.decryptionServices = std::move(decryption);
  return p;
}

InitializeParameters InitializeParameters::EditorSimulation(FileSystemParameters editor) {
  InitializeParameters p;
  p.playMode = PlayMode::EditorSimulation;
  p.editorFileSystem = std::move(editor);
  return p;
}

// `kind` is not compared with the slot, so the caller must pass a description made for the
// built-in file system.
InitializeParameters InitializeParameters::Offline(FileSystemParameters builtin) {
  InitializeParameters p;
  p.playMode = PlayMode::Offline;
  p.builtinFileSystem = std::move(builtin);
  return p;
}

InitializeParameters InitializeParameters::Host(FileSystemParameters builtin, FileSystemParameters cache) {
  InitializeParameters p;
  p.playMode = PlayMode::Host;
  p.builtinFileSystem = std::move(builtin);
  p.cacheFileSystem = std::move(cache);
  return p;
}

}  // namespace assets
