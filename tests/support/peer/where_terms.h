// The conditions a test server understands in a query: "WHERE a='x' AND
// b='y'" or joined by OR, values with their quotes doubled. Any other text is
// refused, as a server's parser refuses a broken statement.
#pragma once

#include <cctype>
#include <string>
#include <utility>
#include <vector>

namespace ostrell::peer {

inline bool parseWhereTerms(const std::string& w, std::vector<std::pair<std::string, std::string>>& terms, bool& any) {
  if (w.rfind("WHERE ", 0) != 0) return false;
  size_t p = 6;
  int joins = 0;
  any = false;
  for (;;) {
    while (p < w.size() && w[p] == ' ') ++p;
    const size_t start = p;
    while (p < w.size() && (std::isalnum(static_cast<unsigned char>(w[p])) || w[p] == '_')) ++p;
    const std::string field = w.substr(start, p - start);
    if (field.empty() || w.compare(p, 2, "='") != 0) return false;
    p += 2;
    std::string value;
    for (;;) {
      if (p >= w.size()) return false;
      if (w[p] == '\'') {
        if (p + 1 < w.size() && w[p + 1] == '\'') {
          value += '\'';
          p += 2;
          continue;
        }
        ++p;
        break;
      }
      value += w[p++];
    }
    terms.emplace_back(field, value);
    while (p < w.size() && w[p] == ' ') ++p;
    if (p == w.size()) return true;
    if (w.compare(p, 4, "AND ") == 0 && joins != 2) {
      joins = 1;
      p += 4;
    } else if (w.compare(p, 3, "OR ") == 0 && joins != 1) {
      joins = 2;
      any = true;
      p += 3;
    } else {
      return false;
    }
  }
}

}  // namespace ostrell::peer
