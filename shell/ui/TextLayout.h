// Text measuring shared by the presenters: UTF-8 decoding, display widths of characters on a text
// screen, and line wrapping under any width measure (cells on the terminal, pixels in a window).
//
// Pure functions, any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace textlayout {

// The code point at `text[at]` and the bytes it takes; U+FFFD and one byte for a malformed sequence.
std::pair<char32_t, std::size_t> Decode(std::string_view text, std::size_t at);

// The columns a code point takes on a text screen: 2 for CJK and fullwidth characters, 0 for
// combining marks and control characters, else 1.
int CellWidth(char32_t cp);

// Splits `text` into lines no wider than `limit` under `widthOf` (the width of one code point): at
// spaces where it can, inside a word (as CJK text, which has no spaces, needs) where it must. Line
// feeds end lines; a space at a break is dropped. Always at least one line.
std::vector<std::string> Wrap(std::string_view text, int limit, const std::function<int(char32_t)>& widthOf);

}  // namespace textlayout
