// Rows of a parsed request as plain pairs, for comparing in tables. Every
// list of a parsed request ends with one blank enabled row, which is checked
// and left out.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "model/blank_rows.hpp"
#include "model/records.hpp"

namespace sorvel::test {

using Pairs = std::vector<std::pair<std::string, std::string>>;

inline Pairs pairs_of(const std::vector<KeyValue>& rows) {
  EXPECT_FALSE(rows.empty());
  EXPECT_TRUE(!rows.empty() && is_blank_row(rows.back()) && rows.back().enabled);
  Pairs out;
  for (std::size_t k = 0; k + 1 < rows.size(); ++k) {
    EXPECT_TRUE(rows[k].enabled);
    EXPECT_EQ(rows[k].description, "");
    out.emplace_back(rows[k].key, rows[k].value);
  }
  return out;
}

struct Field {
  std::string key;
  std::string value;
  bool is_file;
  friend bool operator==(const Field&, const Field&) = default;
  friend void PrintTo(const Field& f, std::ostream* os) {
    *os << (f.is_file ? "file(" : "text(") << f.key << ", " << f.value << ")";
  }
};

inline std::vector<Field> fields_of(const std::vector<FormField>& rows) {
  EXPECT_TRUE(!rows.empty() && is_blank_row(rows.back()) && !rows.back().is_file);
  std::vector<Field> out;
  for (std::size_t k = 0; k + 1 < rows.size(); ++k) out.push_back({rows[k].key, rows[k].value, rows[k].is_file});
  return out;
}

}  // namespace sorvel::test
