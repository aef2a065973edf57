// Reading keeldir's listing back: its rows split at the column bars.
#pragma once

#include <string>
#include <vector>

namespace listing {

// Cells of every row after the heading: DOS name, Macintosh name, size (not
// there for names of 26 characters and more), date, time, creator and type.
inline std::vector<std::vector<std::string>> Rows(const std::string &out) {
  std::vector<std::vector<std::string>> rows;
  size_t pos = 0;
  while ((pos = out.find("\n\xBA", pos)) != std::string::npos) {
    size_t end = out.find('\xBA', pos + 2);
    if (end == std::string::npos) break;
    std::string row = out.substr(pos + 2, end - pos - 2);
    pos = end;
    if (row.compare(0, 12, "DOS NAME.EXT") == 0) continue;
    std::vector<std::string> cells;
    size_t start = 0, bar;
    while ((bar = row.find('\xB3', start)) != std::string::npos) {
      cells.push_back(row.substr(start, bar - start));
      start = bar + 1;
    }
    cells.push_back(row.substr(start));
    if (cells.size() == 5) cells.insert(cells.begin() + 2, std::string());
    rows.push_back(cells);
  }
  return rows;
}

inline std::string TrimRight(const std::string &s) {
  size_t e = s.find_last_not_of(' ');
  return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

}  // namespace listing
