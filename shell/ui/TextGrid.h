// TextGrid: a fixed-size grid of character cells, rows from the top, as a text terminal shows
// them. The terminal presenter draws its screens into one, and the scene widgets' drawing
// (SceneWidgetsDrawing.h) writes into the same; a grid knows nothing of either. Columns follow
// the characters' display widths (a CJK character takes two cells).
//
// A plain value; no thread rule of its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A fixed-size grid of character cells, rows from the top.
class TextGrid {
 public:
  TextGrid(int width, int height);

  int width() const { return _width; }
  int height() const { return _height; }

  // Writes `text` from column `x` of row `y`, clipped to the grid and to `maxColumns` columns
  // (all that fit when negative); returns the columns used. `highlight` marks the cells.
  int Put(int x, int y, std::string_view text, int maxColumns = -1, bool highlight = false);
  // Writes `text` centred in row `y` (clipped to the grid).
  void PutCentred(int y, std::string_view text, bool highlight = false);
  // Sets every cell of the rectangle to a space.
  void Clear(int x, int y, int width, int height);

  // The row as text: each cell's character, a wide character once, trailing spaces kept.
  std::string Row(int y) const;
  // All rows, each followed by a line feed.
  std::string ToString() const;

  // The display width of a UTF-8 text in columns (CJK and fullwidth characters count two,
  // combining marks none).
  static int Columns(std::string_view text);
  // Splits `text` into lines of at most `columns` columns: at spaces where it can, inside a word
  // (as CJK text, which has no spaces, needs) where it must. Line feeds in the text end lines.
  static std::vector<std::string> Wrap(std::string_view text, int columns);

  struct Cell {
    std::string glyph = " ";  // the character (UTF-8); empty for the right half of a wide one
    bool highlight = false;
    bool operator==(const Cell&) const = default;
  };
  const Cell& At(int x, int y) const { return _cells[static_cast<std::size_t>(y * _width + x)]; }
  bool operator==(const TextGrid&) const = default;

 private:
  Cell& CellAt(int x, int y) { return _cells[static_cast<std::size_t>(y * _width + x)]; }
  int _width;
  int _height;
  std::vector<Cell> _cells;
};
