/*
 * Chooses a snippet writer by the lower-cased language key. "curl" goes to the cURL exporter,
 * which gets the environment only when resolve_vars is set. Five other keys share one
 * SnippetContext built from the request, environment and flag. Any other key fails with a message
 * naming it.
 */
#include "codegen/generate_code.hpp"

#include "codegen/js_snippets.hpp"
#include "codegen/python_go_dart.hpp"
#include "codegen/snippet_context.hpp"
#include "curl/curl_export.hpp"
#include "model/text.hpp"

namespace sorvel {

std::expected<std::string, std::string> generate_code(std::string_view lang, const ApiRequest& request,
                                                      const Environment* env, bool resolve_vars) {
  // Keys are lowered but not trimmed, so " go" fails.
  std::string key = ascii_lower(lang);
  if (key == "curl") return export_curl(request, resolve_vars ? env : nullptr);

  using Writer = std::string (*)(const SnippetContext&);
  Writer writer = nullptr;
  if (key == "fetch") writer = write_fetch_snippet;
  else if (key == "axios") writer = write_axios_snippet;
  else if (key == "python") writer = write_python_snippet;
  else if (key == "go") writer = write_go_snippet;
  else if (key == "dart") writer = write_dart_snippet;
  if (!writer) return std::unexpected("Ngôn ngữ chưa hỗ trợ: " + key);
  return writer(prepare_snippet_context(request, env, resolve_vars));
}

}  // namespace sorvel
