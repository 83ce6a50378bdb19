// OpenAPI 3.x and Swagger 2.0 documents (JSON or YAML text) to one new
// collection with one request per operation and, on request, one new
// environment holding the base address and the credential placeholders the
// requests refer to. Synchronous and pure: the caller picks, downloads and
// saves.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/records.hpp"

namespace sorvel {

// Base address of a document that names neither a host nor a server, and
// that was not downloaded from anywhere.
inline constexpr std::string_view kPlaceholderBaseUrl = "https://api.example.com";

// Largest document taken, whether downloaded, picked or pasted.
inline constexpr std::size_t kOpenApiMaxBytes = std::size_t{64} << 20;

struct OpenApiImport {
  Collection collection;
  std::optional<Environment> environment;  // present exactly with use_env_var
  std::size_t skipped_refs = 0;            // "$ref"s into other documents that were not followed
  std::size_t skipped_trace = 0;           // TRACE operations, which Sorvel does not send
};

// `source_url`: the address the document came from, used only for its origin.
std::expected<OpenApiImport, std::string> import_openapi(std::string_view text,
                                                         const std::optional<std::string>& source_url,
                                                         bool use_env_var);

// The two halves of import_openapi, for a caller that adds the documents
// the text refers to in between: the text read (byte-order mark skipped,
// size bounded, JSON or YAML), then the document imported. `pasted`: the
// text was pasted, so that what it refers to in other files could not be
// read; a document whose paths are all such references says so.
std::expected<nlohmann::ordered_json, std::string> read_openapi_text(std::string_view text);
std::expected<OpenApiImport, std::string> import_openapi_document(const nlohmann::ordered_json& root,
                                                                  const std::optional<std::string>& source_url,
                                                                  bool use_env_var, bool pasted = false);

// "Tài liệu OpenAPI quá lớn (hơn 64 MiB)."
std::string openapi_too_large_message();

// The message shown when "$ref"s into other documents were left out; empty
// when none were.
std::string skipped_refs_message(std::size_t skipped_refs);
// Everything an import left out that the user should hear of; empty for nothing.
std::string openapi_import_message(const OpenApiImport& imported);

// The text read as JSON, else as one YAML document; the failure is the YAML
// reader's message.
std::expected<nlohmann::ordered_json, std::string> read_openapi_document(std::string_view text);

// Splits at every "/", trims each piece (White_Space) and drops empty ones.
std::vector<std::string> split_path_segments(std::string_view text);
// The folder path a tag names: its segments, cut to kMaxFolderDepth.
std::vector<std::string> tag_folder_path(std::string_view tag);

// Swagger 2 mode: a "swagger" text beginning with "2", or a YAML number 2.x.
bool is_swagger2_document(const nlohmann::ordered_json& root);

// "http://localhost:8000": the host a server given as a bare path is joined to.
std::string local_base_url();

// scheme "://" host [":" port when not the default], or none when the text is
// not an absolute http(s) URL.
std::optional<std::string> source_origin(const std::optional<std::string>& source_url);

// The base address of the document before any request is made.
std::string openapi_base_address(const nlohmann::ordered_json& root, bool swagger_mode,
                                 const std::optional<std::string>& origin);

}  // namespace sorvel
