/*
 * Keeps UTF-8 text in a row-major array of cells, where a wide character is a pair: its glyph in
 * the left cell and an empty glyph in the right one. Put and Clear mend the neighbours of what
 * they overwrite, so that Row can simply join the glyphs. Columns, Wrap and Put measure with the
 * same CellWidth, so they agree on what fits.
 */
#include "shell/ui/TextGrid.h"

#include <algorithm>

#include "shell/ui/TextLayout.h"

namespace {

using textlayout::Decode;
constexpr auto Width = &textlayout::CellWidth;

}  // namespace

TextGrid::TextGrid(int width, int height)
    : _width(std::max(width, 0)), _height(std::max(height, 0)), _cells(static_cast<std::size_t>(_width * _height)) {}

int TextGrid::Put(int x, int y, std::string_view text, int maxColumns, bool highlight) {
  if (y < 0 || y >= _height) return 0;
  // With a negative `x` the hidden columns count too: x = -2 in a grid 10 wide gives a limit of
  // 12, of which two are skipped below and ten land in cells 0 to 9.
  const int limit = maxColumns < 0 ? _width - x : std::min(maxColumns, _width - x);
  int used = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto [cp, length] = Decode(text, at);
    const std::string_view glyph = cp == 0xFFFD && length == 1 ? std::string_view("\xEF\xBF\xBD") : text.substr(at, length);
    at += length;
    const int w = Width(cp);
    if (w == 0) continue;  // combining marks and control characters are not drawn
    // A wide character is not split at the limit: with 3 columns, two CJK characters draw one and
    // return 2.
    if (used + w > limit) break;
    const int col = x + used;
    used += w;
    if (col < 0) continue;
    // Writing over half of a wide character blanks its other half.
    if (CellAt(col, y).glyph.empty() && col > 0) CellAt(col - 1, y) = Cell{};
    if (w == 1 && col + 1 < _width && CellAt(col + 1, y).glyph.empty()) CellAt(col + 1, y) = Cell{};
    CellAt(col, y) = Cell{std::string(glyph), highlight};
    if (w == 2) {
      if (col + 2 < _width && CellAt(col + 2, y).glyph.empty()) CellAt(col + 2, y) = Cell{};
      CellAt(col + 1, y) = Cell{"", highlight};
    }
  }
  return used;
}

void TextGrid::PutCentred(int y, std::string_view text, bool highlight) {
  // Capping at the grid's width keeps the start at 0 or above, so an overlong text loses its tail,
  // not both ends.
  const int columns = std::min(Columns(text), _width);
  Put((_width - columns) / 2, y, text, _width, highlight);
}

void TextGrid::Clear(int x, int y, int width, int height) {
  for (int row = std::max(y, 0); row < std::min(y + height, _height); ++row) {
    for (int col = std::max(x, 0); col < std::min(x + width, _width); ++col) {
      if (col == std::max(x, 0) && CellAt(col, row).glyph.empty() && col > 0) CellAt(col - 1, row) = Cell{};
      CellAt(col, row) = Cell{};
    }
    const int after = std::min(x + width, _width);
    // The cleared area may end on the left half of a wide character; its orphaned right half
    // becomes a space.
    if (after < _width && CellAt(after, row).glyph.empty()) CellAt(after, row) = Cell{};
  }
}

std::string TextGrid::Row(int y) const {
  std::string row;
  for (int x = 0; x < _width; ++x) row += At(x, y).glyph;
  return row;
}

std::string TextGrid::ToString() const {
  std::string all;
  for (int y = 0; y < _height; ++y) all += Row(y) + "\n";
  return all;
}

int TextGrid::Columns(std::string_view text) {
  int columns = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto [cp, length] = Decode(text, at);
    columns += Width(cp);
    at += length;
  }
  return columns;
}

std::vector<std::string> TextGrid::Wrap(std::string_view text, int columns) {
  return textlayout::Wrap(text, columns, Width);
}
