/*
 * Checks the round trip of a file dialog record: MarshaledFileDlg turns the caller's record, with
 * its optional UTF-16 texts, into a native one, the dialog writes into that record's buffers, and
 * CopyBack brings the answers home. The tests play the dialog's part themselves, directly or
 * through ChooseFile. The last test covers platforms other than Windows, where both dialog calls
 * fail and the caller's texts stay as they were.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/engine/Log.h"
#include "shell/devtools/FileDlg.h"
#include "shell/devtools/NativeFileDlg.h"

namespace {

using namespace std::string_literals;

// Characters in a native buffer up to and including its first zero.
std::size_t TextLength(const char16_t* text) { return std::char_traits<char16_t>::length(text); }

// What the system dialog does with a chosen file: writes the path and the name into the buffers
// (within the room the record gives) and sets the name's and the extension's offsets.
void ChooseFile(Common::NativeFileDlg& native, const std::u16string& path) {
  // The path must be shorter than the room, not just fit it, because a terminator follows at index
  // path.size(). A failed ASSERT leaves only this helper; the calling test runs on.
  ASSERT_LT(path.size(), native.maxFile);
  std::copy(path.begin(), path.end(), native.file);
  native.file[path.size()] = u'\0';
  // For C:\levels\a.txt the last backslash is at 9, so the name starts at 10 and the extension,
  // after the dot at 11, starts at 12. Without a backslash npos + 1 wraps to 0, and the whole path
  // is the name.
  const auto slash = path.rfind(u'\\');
  const std::u16string name = path.substr(slash + 1);
  std::copy(name.begin(), name.end(), native.fileTitle);
  native.fileTitle[name.size()] = u'\0';
  native.fileOffset = static_cast<std::uint16_t>(slash + 1);
  native.fileExtension = static_cast<std::uint16_t>(path.rfind(u'.') + 1);
  native.filterIndex = 2;
}

Common::OpenFileDlg Record() {
  Common::OpenFileDlg ofd;
  ofd.structSize = Common::kNativeFileDlgSize;
  // The s suffix keeps the zeros between the filter's parts: the text has 19 characters, its own
  // last zero included.
  ofd.filter = u"Text\0*.txt\0All\0*.*\0"s;
  // Empty is not the same as absent: a present text gets a native buffer of the size set below it,
  // while an absent one becomes a null pointer.
  ofd.file = u""s;
  ofd.maxFile = 260;
  ofd.fileTitle = u""s;
  ofd.maxFileTitle = 64;
  ofd.initialDir = u"C:\\levels"s;
  ofd.title = u"Öffnen"s;
  ofd.defExt = u"txt"s;
  ofd.flags = 0x1000;
  return ofd;
}

TEST(FileDlg, new_record_has_null_pointers_and_no_texts) {
  const Common::SaveFileDlg record;
  EXPECT_EQ(record.dlgOwner, nullptr);
  EXPECT_EQ(record.instance, nullptr);
  EXPECT_EQ(record.custData, nullptr);
  EXPECT_EQ(record.hook, nullptr);
  EXPECT_EQ(record.reservedPtr, nullptr);
  EXPECT_FALSE(record.file.has_value());
  EXPECT_EQ(Common::kNativeFileDlgSize, sizeof(void*) == 8 ? 152 : 88);
}

TEST(FileDlg, native_record_holds_terminated_utf16_copies_and_null_for_absent_texts) {
  Common::OpenFileDlg ofd = Record();
  int owner = 0;
  ofd.dlgOwner = &owner;
  Common::MarshaledFileDlg marshaled(ofd);
  const Common::NativeFileDlg& native = *marshaled.Native();
  EXPECT_EQ(native.structSize, sizeof(Common::NativeFileDlg));
  EXPECT_EQ(native.dlgOwner, &owner);
  EXPECT_EQ(native.flags, 0x1000u);
  // The filter keeps its inner zeros; after its last pair come the copy's terminator.
  EXPECT_EQ(std::u16string(native.filter, ofd.filter->size() + 1), *ofd.filter + u'\0');
  EXPECT_EQ(native.title, u"Öffnen"s);
  EXPECT_EQ(TextLength(native.title), 6u);
  EXPECT_EQ(native.defExt, u"txt"s);
  EXPECT_EQ(native.customFilter, nullptr);
  EXPECT_EQ(native.templateName, nullptr);
  EXPECT_NE(static_cast<const void*>(native.title), static_cast<const void*>(ofd.title->data()));
}

TEST(FileDlg, buffers_the_dialog_writes_have_the_room_the_record_gives_even_for_short_texts) {
  Common::OpenFileDlg ofd = Record();
  Common::MarshaledFileDlg marshaled(ofd);
  Common::NativeFileDlg& native = *marshaled.Native();
  // The whole room may be written (the caller passed empty texts): no overrun (ASan checks it).
  std::fill(native.file, native.file + native.maxFile - 1, u'x');
  native.file[native.maxFile - 1] = u'\0';
  std::fill(native.fileTitle, native.fileTitle + native.maxFileTitle, u'y');
  marshaled.CopyBack(ofd);
  EXPECT_EQ(ofd.file, std::u16string(259, u'x'));
  EXPECT_EQ(ofd.fileTitle, std::u16string(64, u'y'));  // no terminator left: read to the end only
}

TEST(FileDlg, copy_back_takes_the_chosen_file_and_keeps_the_texts_the_dialog_only_reads) {
  Common::OpenFileDlg ofd = Record();
  // These 37 characters outlast the 15 of the answer, so old characters stay in the buffer behind
  // the new terminator. CopyBack must stop there, or the old tail would show up.
  ofd.file = u"start-name-longer-than-the-answer.txt"s;
  Common::MarshaledFileDlg marshaled(ofd);
  ChooseFile(*marshaled.Native(), u"C:\\levels\\a.txt");
  marshaled.CopyBack(ofd);
  EXPECT_EQ(ofd.file, u"C:\\levels\\a.txt"s);
  EXPECT_EQ(ofd.fileTitle, u"a.txt"s);
  EXPECT_EQ(ofd.fileOffset, 10);
  EXPECT_EQ(ofd.fileExtension, 12);
  EXPECT_EQ(ofd.filterIndex, 2);
  EXPECT_EQ(ofd.filter, u"Text\0*.txt\0All\0*.*\0"s);  // not cut at its first zero
  EXPECT_EQ(ofd.initialDir, u"C:\\levels"s);
  EXPECT_FALSE(ofd.customFilter.has_value());
}

TEST(FileDlg, copy_back_reads_several_files_and_the_custom_filter_pair) {
  Common::OpenFileDlg ofd = Record();
  ofd.flags = 0x200;  // several files
  ofd.customFilter = u""s;
  ofd.maxCustFilter = 40;
  Common::MarshaledFileDlg marshaled(ofd);
  Common::NativeFileDlg& native = *marshaled.Native();
  // Several files come as the folder and then the names, each ended by a zero, with one more zero
  // closing the list. The inner zeros stay in the result; the two last ones are dropped.
  const std::u16string several = u"C:\\levels\0a.txt\0b.txt\0\0"s;
  std::copy(several.begin(), several.end(), native.file);
  const std::u16string custom = u"Mine\0*.lvl\0"s;
  std::copy(custom.begin(), custom.end(), native.customFilter);
  marshaled.CopyBack(ofd);
  EXPECT_EQ(ofd.file, u"C:\\levels\0a.txt\0b.txt"s);
  EXPECT_EQ(ofd.customFilter, u"Mine\0*.lvl"s);
}

#ifndef _WIN32
TEST(FileDlg, without_the_system_dialog_both_calls_return_false_leave_the_record_and_warn_once) {
  engine::ScopedLogCapture log;
  Common::OpenFileDlg open = Record();
  Common::SaveFileDlg save;
  save.file = u"x"s;
  EXPECT_FALSE(Common::OpenFileDialog::GetOpenFileName(open));
  EXPECT_FALSE(Common::SaveFileDialog::GetSaveFileName(save));
  EXPECT_EQ(open.file, u""s);
  EXPECT_EQ(open.filter, u"Text\0*.txt\0All\0*.*\0"s);
  EXPECT_EQ(save.file, u"x"s);
  // The two dialogs share one warning: the second failing call must add none.
  EXPECT_EQ(log.Count(engine::LogLevel::Warning, "only on Windows"), 1u);
}
#endif

}  // namespace
