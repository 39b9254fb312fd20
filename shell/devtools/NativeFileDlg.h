// Common::NativeFileDlg and Common::MarshaledFileDlg: the native form of a file-dialog record.
//
// NativeFileDlg is the wide-character open/save-file record of the Windows common-dialog library,
// member for member, with natural alignment; its size and every offset are checked at compile
// time for 64-bit and 32-bit Windows (and, on Windows, against the system header's own record).
// MarshaledFileDlg builds that native record from a Common::FileDlg (each text a UTF-16 copy with
// its terminator), keeps the copies alive while the dialog runs, and copies the dialog's answer
// back. The buffers the dialog writes into (file, file title, custom filter) are made at least as
// long as the record's maxFile, maxFileTitle and maxCustFilter say, so the dialog never writes
// past a buffer whatever texts the caller passed.
//
// Plain data and a plain owner of buffers: no thread affinity, one call at a time. Not for use
// beyond the dialog call it was made for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/devtools/FileDlg.h"

namespace Common {

// The native record, in the order and with the types of the library's wide-character form.
struct NativeFileDlg {
  std::uint32_t structSize;
  void* dlgOwner;
  void* instance;
  const char16_t* filter;
  char16_t* customFilter;
  std::uint32_t maxCustFilter;
  std::uint32_t filterIndex;
  char16_t* file;
  std::uint32_t maxFile;
  char16_t* fileTitle;
  std::uint32_t maxFileTitle;
  const char16_t* initialDir;
  const char16_t* title;
  std::uint32_t flags;
  std::uint16_t fileOffset;
  std::uint16_t fileExtension;
  const char16_t* defExt;
  void* custData;
  void* hook;
  const char16_t* templateName;
  void* reservedPtr;
  std::uint32_t reservedInt;
  std::uint32_t flagsEx;
};

// Expected layout: {size, offsets of the 23 members in order} for 8-byte and 4-byte pointers.
namespace detail {
struct FileDlgLayout {
  std::size_t size;
  std::size_t offsets[23];
};
inline constexpr FileDlgLayout kLayout64{152, {0, 8, 16, 24, 32, 40, 44, 48, 56, 64, 72, 80,
                                              88, 96, 100, 102, 104, 112, 120, 128, 136, 144, 148}};
inline constexpr FileDlgLayout kLayout32{88, {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44,
                                             48, 52, 56, 58, 60, 64, 68, 72, 76, 80, 84}};
inline constexpr std::size_t kActualOffsets[23] = {
    offsetof(NativeFileDlg, structSize),   offsetof(NativeFileDlg, dlgOwner),
    offsetof(NativeFileDlg, instance),     offsetof(NativeFileDlg, filter),
    offsetof(NativeFileDlg, customFilter), offsetof(NativeFileDlg, maxCustFilter),
    offsetof(NativeFileDlg, filterIndex),  offsetof(NativeFileDlg, file),
    offsetof(NativeFileDlg, maxFile),      offsetof(NativeFileDlg, fileTitle),
    offsetof(NativeFileDlg, maxFileTitle), offsetof(NativeFileDlg, initialDir),
    offsetof(NativeFileDlg, title),        offsetof(NativeFileDlg, flags),
    offsetof(NativeFileDlg, fileOffset),   offsetof(NativeFileDlg, fileExtension),
    offsetof(NativeFileDlg, defExt),       offsetof(NativeFileDlg, custData),
    offsetof(NativeFileDlg, hook),         offsetof(NativeFileDlg, templateName),
    offsetof(NativeFileDlg, reservedPtr),  offsetof(NativeFileDlg, reservedInt),
    offsetof(NativeFileDlg, flagsEx)};
constexpr bool MatchesLayout(const FileDlgLayout& layout) {
  if (sizeof(NativeFileDlg) != layout.size) return false;
  for (std::size_t i = 0; i < 23; ++i)
    if (kActualOffsets[i] != layout.offsets[i]) return false;
  return true;
}
}  // namespace detail

static_assert(sizeof(void*) == 8 || sizeof(void*) == 4, "file-dialog record laid out for 4- or 8-byte pointers only");
static_assert(sizeof(void*) != 8 || detail::MatchesLayout(detail::kLayout64),
              "NativeFileDlg must match the 64-bit Windows record: 152 bytes, members at the listed offsets");
static_assert(sizeof(void*) != 4 || detail::MatchesLayout(detail::kLayout32),
              "NativeFileDlg must match the 32-bit Windows record: 88 bytes, members at the listed offsets");

// The size to put in FileDlg::structSize for this build.
inline constexpr std::int32_t kNativeFileDlgSize = static_cast<std::int32_t>(sizeof(NativeFileDlg));

// A native record made from a FileDlg, with the text copies it points at.
class MarshaledFileDlg {
 public:
  // Copies every field of `record`; each present text becomes a UTF-16 buffer of its length plus
  // a terminator (longer for the buffers the dialog writes into, see above); an absent text is a
  // null pointer.
  explicit MarshaledFileDlg(const FileDlg& record);
  MarshaledFileDlg(const MarshaledFileDlg&) = delete;
  MarshaledFileDlg& operator=(const MarshaledFileDlg&) = delete;

  // The native record to hand to the dialog; valid while this object lives.
  NativeFileDlg* Native() { return &_native; }

  // Copies the native record back into `record`: every number and pointer, and the texts the
  // dialog writes (file, fileTitle, customFilter) as it left them. The texts it only reads keep
  // the caller's values.
  void CopyBack(FileDlg& record) const;

 private:
  // A buffer of at least `minimum` characters holding `text` and a terminator, or none.
  char16_t* Copy(const std::optional<std::u16string>& text, std::size_t minimum = 0);

  NativeFileDlg _native{};
  std::vector<std::unique_ptr<char16_t[]>> _buffers;
  std::size_t _fileLength = 0, _fileTitleLength = 0, _customFilterLength = 0;  // in characters
};

}  // namespace Common
