/*
 * Implements {{name}} handling with one scanner, scan_placeholders, which substitution and both
 * unresolved tests drive through callbacks. substitute_vars rebuilds the text.
 * collect_unresolved_in_text and find_unresolved_vars gather missing names into a set.
 * has_unresolved_vars and request_has_unresolved_vars stop at the first placeholder that has no
 * variable or whose variable is blank. Lookup takes the first enabled variable with a matching
 * trimmed key, so later duplicates are shadowed.
 */
#include "env/substitute.hpp"

#include <type_traits>

#include "model/text.hpp"

namespace sorvel {
namespace {

constexpr std::string_view kOpen = "{{";
constexpr std::string_view kClose = "}}";

// Walks `text` left to right. `plain(view)` receives text outside
// placeholders (including an unmatched "{{" and what follows it);
// `placeholder(raw_name)` receives each raw name and returns false to stop.
template <typename Plain, typename Placeholder>
void scan_placeholders(std::string_view text, Plain&& plain, Placeholder&& placeholder) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find(kOpen, pos);
    if (open == std::string_view::npos) break;
    // The close is searched for from after the opening mark, so "{{}}" is an empty name and
    // "{{a{{b}}" gives the raw name "a{{b".
    const std::size_t close = text.find(kClose, open + kOpen.size());
    // With no "}}" after the last "{{", the rest, opening mark included, goes to plain unchanged
    // below.
    if (close == std::string_view::npos) break;
    plain(text.substr(pos, open - pos));
    const std::string_view raw = text.substr(open + kOpen.size(), close - open - kOpen.size());
    // Only has_unresolved_vars stops early; the other callers return true every time.
    if (!placeholder(raw)) return;
    pos = close + kClose.size();
  }
  if (pos < text.size()) plain(text.substr(pos));
}

bool holds_brace_or_line_feed(std::string_view name) {
  return name.find_first_of("{\n") != std::string_view::npos;
}

// The first enabled variable whose trimmed key equals `name`, or null.
const EnvVar* first_enabled_var(const Environment& env, std::string_view name) {
  for (const EnvVar& v : env.variables) {
    // Keys are trimmed on each lookup, so a key " token " matches {{token}}.
    if (v.enabled && trim_white_space(v.key) == name) return &v;
  }
  return nullptr;
}

// A trimmed name both unresolved tests consider, or empty when they skip it.
std::string_view usable_name(std::string_view raw) {
  const std::string_view name = trim_white_space(raw);
  // A raw name such as "a{{b", made by nested marks, is skipped.
  if (name.empty() || holds_brace_or_line_feed(name)) return {};
  return name;
}

bool row_counts(const KeyValue& row) {
  // A row counts when it is enabled and not wholly blank, so a blank key with a value is still
  // tested.
  return row.enabled && !(is_blank(row.key) && is_blank(row.value));
}
bool row_counts(const FormField& row) {
  return row.enabled && !(is_blank(row.key) && is_blank(row.value));
}

// Calls `fn(text)` for each auth text in the order both tests use; stops
// when `fn` returns true and reports whether it did.
template <typename Fn>
bool any_auth_text(const AuthConfig& auth, Fn&& fn) {
  return std::visit(
      [&](const auto& a) -> bool {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, AuthBearer>) {
          return fn(a.token);
        } else if constexpr (std::is_same_v<T, AuthBasic>) {
          return fn(a.username) || fn(a.password);
        } else if constexpr (std::is_same_v<T, AuthApiKey>) {
          return fn(a.key) || fn(a.value);
        } else {
          return false;
        }
      },
      auth);
}

}  // namespace

std::string substitute_vars(std::string_view text, const Environment* env) {
  // No environment or no "{{" means nothing can be replaced, so the text is copied as is.
  if (env == nullptr || text.find(kOpen) == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  scan_placeholders(
      text, [&](std::string_view plain) { out += plain; },
      [&](std::string_view raw) {
        // The brace and line-feed test looks at the raw name while lookup uses the trimmed one:
        // "{{ a }}" takes a's value.
        const EnvVar* var =
            holds_brace_or_line_feed(raw) ? nullptr : first_enabled_var(*env, trim_white_space(raw));
        if (var != nullptr) {
          out += var->value;
        } else {
          // An unresolved placeholder is written back as it was, inner spaces included: "{{ x }}"
          // stays "{{ x }}".
          out += kOpen;
          out += raw;
          out += kClose;
        }
        return true;
      });
  return out;
}

void collect_unresolved_in_text(std::string_view text, const Environment* env,
                                std::set<std::string>& out) {
  if (text.find(kOpen) == std::string_view::npos) return;
  scan_placeholders(
      text, [](std::string_view) {},
      [&](std::string_view raw) {
        const std::string_view name = usable_name(raw);
        if (name.empty()) return true;
        // Without an environment, every usable name is collected.
        if (env != nullptr && first_enabled_var(*env, name) != nullptr) return true;
        out.emplace(name);
        return true;
      });
}

std::vector<std::string> find_unresolved_vars(const ApiRequest& request, const Environment* env) {
  std::set<std::string> names;
  auto collect = [&](std::string_view text) { collect_unresolved_in_text(text, env, names); };
  collect(request.url);
  // Params and headers share one loop as KeyValue lists; the set keeps the result sorted and
  // unique whatever the visiting order.
  for (const auto* rows : {&request.params, &request.headers}) {
    for (const KeyValue& row : *rows) {
      if (!row_counts(row)) continue;
      collect(row.key);
      collect(row.value);
    }
  }
  // Returning false makes any_auth_text visit every auth text instead of stopping.
  any_auth_text(request.auth, [&](const std::string& t) {
    collect(t);
    return false;
  });
  collect(request.body.raw);
  for (const KeyValue& row : request.body.url_encoded) {
    if (!row_counts(row)) continue;
    collect(row.key);
    collect(row.value);
  }
  for (const FormField& row : request.body.multipart) {
    if (!row_counts(row)) continue;
    collect(row.key);
    collect(row.value);
  }
  return {names.begin(), names.end()};
}

bool has_unresolved_vars(std::string_view text, const Environment* env) {
  if (text.find(kOpen) == std::string_view::npos) return false;
  bool unresolved = false;
  scan_placeholders(
      text, [](std::string_view) {},
      [&](std::string_view raw) {
        const std::string_view name = usable_name(raw);
        if (name.empty()) return true;
        // Without an environment, the first usable name is already unresolved.
        if (env == nullptr) {
          unresolved = true;
          return false;
        }
        const EnvVar* var = first_enabled_var(*env, name);
        // A blank value counts as missing here: {{token}} defined as "  " makes the test true.
        if (var == nullptr || is_blank(var->value)) {
          unresolved = true;
          return false;
        }
        return true;
      });
  return unresolved;
}

bool request_has_unresolved_vars(const ApiRequest& request, const Environment* env) {
  auto test = [&](std::string_view text) { return has_unresolved_vars(text, env); };
  if (test(request.url) || test(request.body.raw)) return true;
  for (const auto* rows : {&request.params, &request.headers}) {
    for (const KeyValue& row : *rows) {
      if (row_counts(row) && (test(row.key) || test(row.value))) return true;
    }
  }
  return any_auth_text(request.auth, [&](const std::string& t) { return test(t); });
}

}  // namespace sorvel
