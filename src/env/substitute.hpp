// {{name}} placeholders: substitution from an environment and the two
// "what is still unresolved" tests (the preview list and the refresh test).
//
// A placeholder is "{{", a raw name, and the first "}}" after the opening
// mark. Scanning resumes after the "}}", so text produced by a replacement
// is never scanned again. An environment is passed as a pointer: null means
// no environment is active.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.hpp"

namespace sorvel {

// Replaces each placeholder with the value of the first enabled variable
// whose trimmed key equals the trimmed name. A raw name holding "{" or a
// line feed, or one no variable defines, stays as written.
std::string substitute_vars(std::string_view text, const Environment* env);

// Adds to `out` the trimmed names of `text` that no enabled variable defines
// (a variable with an empty value still counts as defined). Names that are
// empty or hold "{" or a line feed after trimming are ignored.
void collect_unresolved_in_text(std::string_view text, const Environment* env,
                                std::set<std::string>& out);

// The sorted, unique unresolved names of a request: url, enabled non-blank
// params and headers, auth fields, raw body, url-encoded and multipart rows.
std::vector<std::string> find_unresolved_vars(const ApiRequest& request,
                                              const Environment* env);

// True when `text` holds a usable placeholder that has no environment, no
// enabled variable, or whose first enabled variable has a blank value.
bool has_unresolved_vars(std::string_view text, const Environment* env);

// Whether a send should run the request's refresh request first: the url,
// raw body, enabled non-blank params and headers, and the auth fields are
// tested with has_unresolved_vars (form and multipart rows are not).
bool request_has_unresolved_vars(const ApiRequest& request, const Environment* env);

}  // namespace sorvel
