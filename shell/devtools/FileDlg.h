// Common::FileDlg and the desktop open/save file dialogs, for development tools.
//
// A FileDlg mirrors, member for member, the wide-character open/save-file record of the Windows
// common-dialog library; texts are UTF-16 and an absent text (std::nullopt) is passed as a null
// pointer. OpenFileDialog::GetOpenFileName and SaveFileDialog::GetSaveFileName show the system's
// dialog and return true when the user confirmed a file; the chosen path is then in `file` (and
// its name in `fileTitle`). Cancellation and every failure are only `false`.
//
// Before a call, set `structSize` to kNativeFileDlgSize (NativeFileDlg.h) and `maxFile` (and
// `maxFileTitle`) to the room the dialog may use; the buffers are made that large.
//
// The dialogs exist only on Windows, where the library is loaded from the system folder on first
// use and its two entries are resolved once and kept. On other systems both calls log a warning
// (once) and return false without touching the record: there is no system dialog of this form.
//
// Main thread only (the dialog is modal and runs on the calling thread). Not for the game: nothing
// in the launcher calls these; developers do, from tools.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Common {

// The record, in the native member order.
struct FileDlg {
  std::int32_t structSize = 0;                 // the native record's size; callers must set it
  void* dlgOwner = nullptr;                    // owner window
  void* instance = nullptr;                    // module holding a dialog template
  std::optional<std::u16string> filter;        // "Name\0pattern\0...\0" pairs
  std::optional<std::u16string> customFilter;  // user-defined filter pair, written back
  std::int32_t maxCustFilter = 0;              // room for customFilter, in characters
  std::int32_t filterIndex = 0;                // chosen filter pair (1-based), written back
  std::optional<std::u16string> file;          // initial file name in; the chosen path out
  std::int32_t maxFile = 0;                    // room for file, in characters
  std::optional<std::u16string> fileTitle;     // the chosen file's name (no folder) out
  std::int32_t maxFileTitle = 0;               // room for fileTitle, in characters
  std::optional<std::u16string> initialDir;    // folder shown first
  std::optional<std::u16string> title;         // the dialog's title
  std::int32_t flags = 0;                      // the library's option bits, some written back
  std::int16_t fileOffset = 0;                 // offset of the name within file, written back
  std::int16_t fileExtension = 0;              // offset of the extension within file, written back
  std::optional<std::u16string> defExt;        // extension added when the user types none
  void* custData = nullptr;                    // passed to the hook
  void* hook = nullptr;                        // hook procedure
  std::optional<std::u16string> templateName;  // dialog template name
  void* reservedPtr = nullptr;
  std::int32_t reservedInt = 0;
  std::int32_t flagsEx = 0;
};

// The record of an open-file dialog.
struct OpenFileDlg : FileDlg {};
// The record of a save-file dialog.
struct SaveFileDlg : FileDlg {};

class OpenFileDialog {
 public:
  // Shows the open-file dialog for `ofd` and copies its answer back; true when a file was chosen.
  static bool GetOpenFileName(OpenFileDlg& ofd);
};

class SaveFileDialog {
 public:
  // Shows the save-file dialog for `ofd` and copies its answer back; true when a file was chosen.
  static bool GetSaveFileName(SaveFileDlg& ofd);
};

}  // namespace Common
