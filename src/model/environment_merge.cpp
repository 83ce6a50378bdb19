/*
 * Merges an environment edit as a three-way merge against the snapshot it was made on and the live
 * copy, matching rows by a (key, occurrence) id. Rows of base and current are indexed by that id.
 * Each edited row is then kept, dropped or merged field by field. Last, rows of current that
 * neither the edit nor base knows are inserted before the edit's trailing blank rows.
 */
#include "model/environment_merge.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/blank_rows.hpp"

namespace sorvel {
namespace {

// A variable's identity: its key and which row of that key it is.
using RowId = std::pair<std::string, std::size_t>;

std::vector<std::optional<RowId>> row_ids(const std::vector<EnvVar>& vars) {
  std::map<std::string, std::size_t> seen;
  std::vector<std::optional<RowId>> ids;
  ids.reserve(vars.size());
  for (const EnvVar& v : vars) {
    if (v.key.empty()) {
      ids.emplace_back();
    } else {
      // seen[v.key]++ numbers repeats of a key: the keys a, b, a get the ids (a,0), (b,0), (a,1).
      ids.emplace_back(RowId{v.key, seen[v.key]++});
    }
  }
  return ids;
}

std::map<RowId, const EnvVar*> rows_by_id(const std::vector<EnvVar>& vars) {
  std::map<RowId, const EnvVar*> rows;
  const auto ids = row_ids(vars);
  for (std::size_t i = 0; i < vars.size(); ++i) {
    if (ids[i]) rows.emplace(*ids[i], &vars[i]);
  }
  return rows;
}

template <class T>
const T& pick(const T& mine, const T& before, const T& theirs) {
  // Mine wins only when it differs from before: with mine "x", before "x" and theirs "y" the
  // result is "y", while mine "z" gives "z".
  return mine != before ? mine : theirs;
}

EnvVar merge_row(const EnvVar& before, const EnvVar& mine, const EnvVar& theirs) {
  return EnvVar{pick(mine.enabled, before.enabled, theirs.enabled), mine.key,
                pick(mine.value, before.value, theirs.value), pick(mine.secret, before.secret, theirs.secret)};
}

}  // namespace

Environment merge_environment_edit(const Environment& base, const Environment& edited, const Environment& current) {
  Environment out;
  out.id = current.id;
  out.name = pick(edited.name, base.name, current.name);
  out.file_stem = current.file_stem;

  const auto before = rows_by_id(base.variables);
  const auto theirs = rows_by_id(current.variables);
  const auto ids = row_ids(edited.variables);
  std::set<RowId> seen;
  for (std::size_t i = 0; i < edited.variables.size(); ++i) {
    const EnvVar& row = edited.variables[i];
    if (!ids[i]) {
      out.variables.push_back(row);
      continue;
    }
    seen.insert(*ids[i]);
    const auto b = before.find(*ids[i]);
    const auto t = theirs.find(*ids[i]);
    if (b == before.end()) {
      out.variables.push_back(row);
    } else if (t == theirs.end()) {
      // Current no longer holds this row, so it stays only if the edit changed one of its fields.
      if (row != *b->second) out.variables.push_back(row);
    } else {
      out.variables.push_back(merge_row(*b->second, row, *t->second));
    }
  }

  std::vector<EnvVar> added;
  const auto current_ids = row_ids(current.variables);
  for (std::size_t i = 0; i < current.variables.size(); ++i) {
    const auto& id = current_ids[i];
    // Skipping ids that base holds keeps rows the edit deleted from coming back.
    if (id && !seen.contains(*id) && !before.contains(*id)) added.push_back(current.variables[i]);
  }
  auto tail = out.variables.end();
  while (tail != out.variables.begin() && is_blank_row(*(tail - 1))) --tail;
  out.variables.insert(tail, added.begin(), added.end());
  return out;
}

}  // namespace sorvel
