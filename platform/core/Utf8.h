// core::IsValidUtf8: whether bytes are well-formed UTF-8; core::AppendUtf8: a code point encoded.
//
// Texts that leave the process (preferences, JSON, request headers) must be UTF-8; bytes read
// from files or servers are checked with this before they are used as text. Well-formed means
// what the Unicode standard says: shortest forms only, no surrogates, nothing above U+10FFFF.
// Any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace core {

// True when `text` is well-formed UTF-8 (an empty text is).
bool IsValidUtf8(std::string_view text);
// The length of the well-formed sequence that starts at `at` (< text.size()), or 0 when the bytes
// there are malformed.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);
// Appends the UTF-8 form of `code` (at most U+10FFFF; the caller replaces surrogates) to `out`.
void AppendUtf8(std::string& out, char32_t code);

}  // namespace core
