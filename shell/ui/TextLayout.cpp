/*
 * Reads UTF-8 text one code point at a time, gives display widths and breaks text into lines.
 * Decode reports a length of at least one byte even for invalid input, which is what makes the
 * loops that step by it end. Wrap measures lines in columns with the caller's width function but
 * cuts them by byte offset.
 */
#include "shell/ui/TextLayout.h"

namespace textlayout {

// The offset must lie inside the text, since the lead byte is read without a check.
std::pair<char32_t, std::size_t> Decode(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = lead >= 0xF0 && lead < 0xF5 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
  if (length == 0 || at + length > text.size()) return {0xFFFD, 1};
  // The mask keeps the lead's payload bits. For E4 B8 AD it leaves 4, and the next bytes make
  // 0x138 and then 0x4E2D.
  char32_t cp = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (byte(at + i) & 0x3F);
  }
  // Two-byte overlong forms need no test, as the leads 0xC0 and 0xC1 already got length 0.
  const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0xFFFD, 1};
  return {cp, length};
}

int CellWidth(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return 0;  // control characters are not drawn
  if ((cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0xFE00 && cp <= 0xFE0F)) return 0;
  const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0x303E) || (cp >= 0x3041 && cp <= 0x33FF) ||
                    (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xA000 && cp <= 0xA4CF) ||
                    (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
                    (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1F64F) ||
                    (cp >= 0x1F900 && cp <= 0x1F9FF) || (cp >= 0x20000 && cp <= 0x3FFFD);
  return wide ? 2 : 1;
}

std::vector<std::string> Wrap(std::string_view text, int limit, const std::function<int(char32_t)>& widthOf) {
  std::vector<std::string> lines;
  std::string line;
  int lineColumns = 0;
  std::size_t lastSpace = std::string::npos;  // byte offset in `line` of its last space
  int columnsAfterSpace = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto [cp, length] = Decode(text, at);
    const std::string_view glyph = text.substr(at, length);
    at += length;
    if (cp == '\n') {
      lines.push_back(line);
      line.clear();
      lineColumns = 0;
      lastSpace = std::string::npos;
      continue;
    }
    const int w = widthOf(cp);
    // An empty line takes its first character even if that is too wide, so a tiny limit still
    // makes progress.
    if (lineColumns + w > limit && !line.empty()) {
      if (cp == ' ') {  // a space at the break is dropped
        lines.push_back(line);
        line.clear();
        lineColumns = 0;
        lastSpace = std::string::npos;
        continue;
      }
      if (lastSpace != std::string::npos) {
        // With limit 7, "ab cdefg" overflows at g: "ab" is pushed, "cdef" stays with 4 columns,
        // and g joins it.
        lines.push_back(line.substr(0, lastSpace));
        line = line.substr(lastSpace + 1);
        lineColumns = columnsAfterSpace;
      } else {
        lines.push_back(line);
        line.clear();
        lineColumns = 0;
      }
      lastSpace = std::string::npos;
    }
    if (cp == ' ') {
      lastSpace = line.size();
      columnsAfterSpace = 0;
    } else if (lastSpace != std::string::npos) {
      columnsAfterSpace += w;
    }
    line += glyph;
    lineColumns += w;
  }
  // Empty text gives one empty line; a final line feed adds no extra one.
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

}  // namespace textlayout
