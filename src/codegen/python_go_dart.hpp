// The Python (requests), Go (net/http) and Dart (package:http) targets.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "codegen/snippet_context.hpp"

namespace sorvel {

std::string write_python_snippet(const SnippetContext& context);
std::string write_go_snippet(const SnippetContext& context);
std::string write_dart_snippet(const SnippetContext& context);

// A parsed JSON value as a Python literal, four blanks per `level`.
std::string python_literal(const nlohmann::ordered_json& value, std::size_t level);

// A single-quoted Dart string: \ ' $ escaped, LF and CR as \n and \r.
std::string dart_string_literal(std::string_view text);

}  // namespace sorvel
