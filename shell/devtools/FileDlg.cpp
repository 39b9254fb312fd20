/*
 * Shows the Windows open and save dialogs by turning a FileDlg into a native record, calling the
 * library, and reading the answer back. Both public calls go through ShowDialog, where a
 * MarshaledFileDlg owns the text buffers for the length of the call. The buffer lengths noted
 * during construction later bound the reading in CopyBack. Builds for other systems replace the
 * calls with a stub that warns and returns false.
 */
#include "shell/devtools/FileDlg.h"

#include <algorithm>

#include "shell/devtools/NativeFileDlg.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h must come first.
#include <commdlg.h>
// The library's headers name these two as macros; the names here are the dialog classes' own.
#undef GetOpenFileName
#undef GetSaveFileName
#else
#include <atomic>

#include "platform/engine/Log.h"
#endif

namespace Common {

namespace {

// Option bit of the library: several files may be chosen; the answer is then the folder and the
// names, each ended by a zero character, with an empty text at the end (explorer-style dialogs).
constexpr std::int32_t kAllowMultiSelect = 0x200;

// A negative count becomes 0, because converting it straight to size_t would ask for an enormous
// buffer.
std::size_t Room(std::int32_t characters) { return characters > 0 ? static_cast<std::size_t>(characters) : 0; }

// Up to `most` zero-terminated texts from the start of `buffer` (never past `length`), ending
// early at an empty one, joined by zero characters.
std::optional<std::u16string> ReadTexts(const char16_t* buffer, std::size_t length, std::size_t most) {
  // A null buffer stands for an absent text, so it comes back as nullopt and not as an empty
  // string.
  if (!buffer) return std::nullopt;
  std::u16string out;
  std::size_t at = 0;
  for (std::size_t n = 0; n < most && at < length; ++n) {
    const char16_t* end = std::find(buffer + at, buffer + length, u'\0');
    const std::size_t size = static_cast<std::size_t>(end - (buffer + at));
    // Only a later empty text ends the list; an empty first one is kept, giving an empty string.
    // For "dir", 0, "a", 0, "b", 0, 0 the position goes 0, 4, 6, 8 and stops there, leaving "dir",
    // "a" and "b" with single zeros between them.
    if (size == 0 && n > 0) break;
    if (n > 0) out.push_back(u'\0');
    out.append(buffer + at, size);
    // Skips the terminator too. If none was found, the position lands one past the length and the
    // loop ends.
    at += size + 1;
  }
  return out;
}

}  // namespace

MarshaledFileDlg::MarshaledFileDlg(const FileDlg& record) {
  NativeFileDlg& n = _native;
  n.structSize = static_cast<std::uint32_t>(record.structSize);
  n.dlgOwner = record.dlgOwner;
  n.instance = record.instance;
  // The string's size counts embedded zeros, so all the filter pairs are copied. When the text
  // already ends in a zero, the added terminator forms the double zero that closes the list.
  n.filter = Copy(record.filter);
  n.customFilter = Copy(record.customFilter, Room(record.maxCustFilter));
  n.maxCustFilter = static_cast<std::uint32_t>(record.maxCustFilter);
  n.filterIndex = static_cast<std::uint32_t>(record.filterIndex);
  n.file = Copy(record.file, Room(record.maxFile));
  n.maxFile = static_cast<std::uint32_t>(record.maxFile);
  n.fileTitle = Copy(record.fileTitle, Room(record.maxFileTitle));
  n.maxFileTitle = static_cast<std::uint32_t>(record.maxFileTitle);
  n.initialDir = Copy(record.initialDir);
  n.title = Copy(record.title);
  n.flags = static_cast<std::uint32_t>(record.flags);
  n.fileOffset = static_cast<std::uint16_t>(record.fileOffset);
  n.fileExtension = static_cast<std::uint16_t>(record.fileExtension);
  n.defExt = Copy(record.defExt);
  n.custData = record.custData;
  n.hook = record.hook;
  n.templateName = Copy(record.templateName);
  n.reservedPtr = record.reservedPtr;
  n.reservedInt = static_cast<std::uint32_t>(record.reservedInt);
  n.flagsEx = static_cast<std::uint32_t>(record.flagsEx);
  auto lengthOf = [](const std::optional<std::u16string>& text, std::size_t minimum) {
    return text ? std::max(text->size() + 1, minimum) : 0;
  };
  // These repeat the length calculation in Copy and must change together with it, since CopyBack
  // trusts them as the allocated sizes. An absent text has length 0.
  _customFilterLength = lengthOf(record.customFilter, Room(record.maxCustFilter));
  _fileLength = lengthOf(record.file, Room(record.maxFile));
  _fileTitleLength = lengthOf(record.fileTitle, Room(record.maxFileTitle));
}

char16_t* MarshaledFileDlg::Copy(const std::optional<std::u16string>& text, std::size_t minimum) {
  if (!text) return nullptr;
  // The larger of text and room wins: a 5-character name with room for 260 gets 260 characters,
  // with room for 3 it gets 6, so the text is not cut.
  const std::size_t length = std::max(text->size() + 1, minimum);
  auto buffer = std::make_unique<char16_t[]>(length);  // zero-filled
  std::copy(text->begin(), text->end(), buffer.get());
  // Growing the vector moves only the owning pointers, not the arrays, so addresses already stored
  // in the native record stay valid.
  _buffers.push_back(std::move(buffer));
  return _buffers.back().get();
}

void MarshaledFileDlg::CopyBack(FileDlg& record) const {
  const NativeFileDlg& n = _native;
  record.structSize = static_cast<std::int32_t>(n.structSize);
  record.dlgOwner = n.dlgOwner;
  record.instance = n.instance;
  // Two texts, because a custom filter is a name followed by its pattern.
  record.customFilter = ReadTexts(n.customFilter, _customFilterLength, 2);
  record.maxCustFilter = static_cast<std::int32_t>(n.maxCustFilter);
  record.filterIndex = static_cast<std::int32_t>(n.filterIndex);
  // Tested on the flags as they stand after the dialog returns, not on the caller's copy.
  const bool several = (static_cast<std::int32_t>(n.flags) & kAllowMultiSelect) != 0;
  // Each text uses at least one character, so the buffer length is a limit on the count that
  // cannot cut a multiple selection short. Otherwise reading stops at the first zero.
  record.file = ReadTexts(n.file, _fileLength, several ? _fileLength : 1);
  record.maxFile = static_cast<std::int32_t>(n.maxFile);
  record.fileTitle = ReadTexts(n.fileTitle, _fileTitleLength, 1);
  record.maxFileTitle = static_cast<std::int32_t>(n.maxFileTitle);
  record.flags = static_cast<std::int32_t>(n.flags);
  record.fileOffset = static_cast<std::int16_t>(n.fileOffset);
  record.fileExtension = static_cast<std::int16_t>(n.fileExtension);
  record.custData = n.custData;
  record.hook = n.hook;
  record.reservedPtr = n.reservedPtr;
  record.reservedInt = static_cast<std::int32_t>(n.reservedInt);
  record.flagsEx = static_cast<std::int32_t>(n.flagsEx);
}

#ifdef _WIN32

// The system header's record must be ours, byte for byte.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "wide characters are UTF-16 units on Windows");
static_assert(sizeof(OPENFILENAMEW) == sizeof(NativeFileDlg), "NativeFileDlg has the size of OPENFILENAMEW");
// Equal size alone would miss two swapped members of the same width, so offsets are compared
// member by member. The library receives our struct through a DialogEntry pointer, and a mismatch
// would make it read the wrong fields.
#define SHELL_SAME_OFFSET(ours, theirs)                                           \
  static_assert(offsetof(NativeFileDlg, ours) == offsetof(OPENFILENAMEW, theirs), \
                "NativeFileDlg::" #ours " lies where OPENFILENAMEW::" #theirs " does")
SHELL_SAME_OFFSET(structSize, lStructSize);
SHELL_SAME_OFFSET(dlgOwner, hwndOwner);
SHELL_SAME_OFFSET(instance, hInstance);
SHELL_SAME_OFFSET(filter, lpstrFilter);
SHELL_SAME_OFFSET(customFilter, lpstrCustomFilter);
SHELL_SAME_OFFSET(maxCustFilter, nMaxCustFilter);
SHELL_SAME_OFFSET(filterIndex, nFilterIndex);
SHELL_SAME_OFFSET(file, lpstrFile);
SHELL_SAME_OFFSET(maxFile, nMaxFile);
SHELL_SAME_OFFSET(fileTitle, lpstrFileTitle);
SHELL_SAME_OFFSET(maxFileTitle, nMaxFileTitle);
SHELL_SAME_OFFSET(initialDir, lpstrInitialDir);
SHELL_SAME_OFFSET(title, lpstrTitle);
SHELL_SAME_OFFSET(flags, Flags);
SHELL_SAME_OFFSET(fileOffset, nFileOffset);
SHELL_SAME_OFFSET(fileExtension, nFileExtension);
SHELL_SAME_OFFSET(defExt, lpstrDefExt);
SHELL_SAME_OFFSET(custData, lCustData);
SHELL_SAME_OFFSET(hook, lpfnHook);
SHELL_SAME_OFFSET(templateName, lpTemplateName);
SHELL_SAME_OFFSET(reservedPtr, pvReserved);
SHELL_SAME_OFFSET(reservedInt, dwReserved);
SHELL_SAME_OFFSET(flagsEx, FlagsEx);
#undef SHELL_SAME_OFFSET

namespace {

using DialogEntry = BOOL(WINAPI*)(NativeFileDlg*);

// The library, loaded from the system folder once (never from the program's or the current
// folder), and one of its entries; nullptr when either is missing.
DialogEntry ResolveEntry(const char* name) {
  // A failed load is remembered as well, so later calls do not retry it. The handle is not
  // released here, which keeps the resolved entry addresses usable.
  static const HMODULE library = ::LoadLibraryExW(L"comdlg32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!library) return nullptr;
  return reinterpret_cast<DialogEntry>(reinterpret_cast<void (*)()>(::GetProcAddress(library, name)));
}

// Without an entry it returns before the record is touched.
bool ShowDialog(DialogEntry entry, FileDlg& record) {
  if (!entry) return false;
  MarshaledFileDlg native(record);
  const BOOL confirmed = entry(native.Native());
  // Runs after a cancelled or failed dialog too, so the caller's record can change even when the
  // result is false. It must come before the marshaled object, which owns the buffers, goes out of
  // scope.
  native.CopyBack(record);
  return confirmed != 0;
}

}  // namespace

bool OpenFileDialog::GetOpenFileName(OpenFileDlg& ofd) {
  // Resolved on the first call and kept, even when null; the dialog then returns false on every
  // later call.
  static const DialogEntry entry = ResolveEntry("GetOpenFileNameW");
  return ShowDialog(entry, ofd);
}

bool SaveFileDialog::GetSaveFileName(SaveFileDlg& ofd) {
  static const DialogEntry entry = ResolveEntry("GetSaveFileNameW");
  return ShowDialog(entry, ofd);
}

#else

namespace {

bool NoSystemDialog() {
  static std::atomic<bool> warned{false};
  // The exchange returns the previous value, so only the first caller sees false and logs, even if
  // calls overlap.
  if (!warned.exchange(true))
    engine::Log::Warning("file dialogs exist only on Windows; the dialog call returns false here");
  return false;
}

}  // namespace

bool OpenFileDialog::GetOpenFileName(OpenFileDlg&) { return NoSystemDialog(); }

// Shares the one flag with the open dialog, so whichever is called first uses up the warning.
bool SaveFileDialog::GetSaveFileName(SaveFileDlg&) { return NoSystemDialog(); }

#endif

}  // namespace Common
