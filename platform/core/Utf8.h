// core::IsValidUtf8: whether bytes are well-formed UTF-8.
//
// Texts that leave the process (preferences, JSON, request headers) must be UTF-8; bytes read
// from files or servers are checked with this before they are used as text. Well-formed means
// what the Unicode standard says: shortest forms only, no surrogates, nothing above U+10FFFF.
// Any thread.
#pragma once

#include <string_view>

namespace core {

// True when `text` is well-formed UTF-8 (an empty text is).
bool IsValidUtf8(std::string_view text);

}  // namespace core
