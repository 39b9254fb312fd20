// json::PullReader: reads a JSON text value by value, as the caller asks for them, without
// building a document.
//
// For large documents of a known shape whose values go straight into the caller's own structures
// (a manifest of a hundred thousand entries), where a parsed document would cost its size several
// times over. The caller walks the text:
//
//   json::PullReader reader(text);
//   reader.BeginObject();
//   for (std::string_view key; reader.NextKey(key);)
//     if (key == "size") size = reader.ReadUnsigned(); else reader.Skip();
//   reader.Finish();
//
// Reading is strict RFC 8259: no comments, no trailing commas, no leading zeros, no control
// characters or invalid UTF-8 inside strings, nothing but white space after the value. A value
// of a kind other than the one asked for, malformed text, or nesting deeper than kMaxDepth is a
// json::ReadError naming the byte offset, never the text itself. The reader keeps no copy of the
// text: it must outlive the reader.
//
// Not thread-safe; one reader per thread. Not for documents of unknown shape (json::Document).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/Record.h"

namespace json {

class PullReader {
 public:
  // The kinds of value the next read may meet.
  enum class Kind { Object, Array, String, Number, Bool, Null };

  // Containers nested deeper than this are refused, so hostile text cannot exhaust the stack of
  // a caller that recurses or the memory of this reader's own stack.
  static constexpr std::size_t kMaxDepth = 256;

  explicit PullReader(std::string_view text) : _text(text) {}

  // [SECTION] Values

  // The kind of the next value (white space skipped); ReadError when no value starts there.
  Kind Peek();
  // Enters an object; then NextKey until it returns false.
  void BeginObject();
  // The next key of the object entered last, its ':' consumed; false (the '}' consumed) at its
  // end. The view lasts until the next read.
  bool NextKey(std::string_view& key);
  // Enters an array; then NextElement until it returns false.
  void BeginArray();
  // True when the array entered last has another element (read it next); false (the ']'
  // consumed) at its end.
  bool NextElement();
  // A string, its escapes decoded; the view lasts until the next read.
  std::string_view ReadString();
  // A number that is a whole number from 0 to 2^64-1 (no fraction, no exponent, no sign).
  std::uint64_t ReadUnsigned();
  bool ReadBool();
  // Passes over the next value, whatever it is, checking it as strictly as a read would.
  void Skip();
  // Checks that only white space follows the top-level value.
  void Finish();

  // The offset of the next byte to be read.
  std::size_t Offset() const { return _at; }

  // [SECTION] Reading a long array on two threads

  // A reader of the same text at `offset`, inside the same containers as this one, as if the
  // separator before an element of the innermost one had just been read: its first read is that
  // element. For reading the rest of a long array on another thread; whether an element does
  // begin at `offset` is for this reader to find when it gets there.
  PullReader At(std::size_t offset) const;
  // Goes on from where `other` (a reader of the same text, made by At) stopped.
  void TakeOver(const PullReader& other);

 private:
  [[noreturn]] void Fail(const char* what) const;
  void SkipSpace();
  char Next();  // the next byte after white space, not consumed; '\0' at the end
  void Expect(char c, const char* what);
  // The separator before a container's next member: ',' or the container's end; false at the end.
  bool MoreMembers(char end);
  void Enter(char end);
  std::string_view ScanString();
  void ScanNumber();
  void ScanLiteral(std::string_view word);

  std::string_view _text;
  std::size_t _at = 0;
  std::string _scratch;          // a string with escapes, decoded
  std::vector<char> _open;       // the ends of the containers entered, innermost last
  std::vector<bool> _first;      // whether each open container has had no member yet
};

}  // namespace json
