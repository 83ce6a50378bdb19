// "$ref"s into other documents. Which documents a document refers to, where
// each may be taken from (a file beside the picked one or in a folder below
// it; an address on the same origin and scheme as the downloaded one), and
// the bundling of the documents read into the first one, so that every
// reference the importer meets is local. Pure: the caller reads the files and
// downloads the addresses that `wanted` names.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace sorvel {

// Bounds on what one import follows.
inline constexpr std::size_t kExternalDocsMax = 64;
inline constexpr std::size_t kExternalDocMaxBytes = std::size_t{16} << 20;
inline constexpr int kExternalDepthMax = 4;  // references followed from the first document

// Where documents of an import come from.
struct DocumentOrigin {
  enum class Kind { none, file, url };
  Kind kind = Kind::none;
  std::string location;  // the first document: an absolute path or an address
};

// "$ref" texts that point into another document (not beginning with "#").
std::size_t count_external_refs(const nlohmann::ordered_json& root);

// The location that the document part of a reference (the text before "#")
// names, seen from the document at `base`; none when it may not be followed.
// Files: .json, .yaml or .yml, in the first document's folder or below it.
// Addresses: http(s), on the first document's origin and scheme.
std::optional<std::string> external_location(const DocumentOrigin& origin, const std::string& base,
                                             std::string_view document_part);

class RefBundler {
 public:
  RefBundler(nlohmann::ordered_json root, DocumentOrigin origin);

  // Locations to read next; empty once nothing more can be followed.
  std::vector<std::string> wanted();
  // The text read from a location named by `wanted`, or the reason it was not.
  void supply(const std::string& location, const std::expected<std::string, std::string>& text);
  // The first document, with the documents read added under one extension
  // key and every reference into them made local. References that could not
  // be followed are left as they are.
  nlohmann::ordered_json finish() &&;

  std::size_t documents() const { return docs_.size(); }

 private:
  struct Doc {
    nlohmann::ordered_json value;
    std::string location;
    int depth = 0;
    bool scanned = false;
  };
  std::optional<std::string> target_location(const Doc& from, std::string_view document_part) const;

  DocumentOrigin origin_;
  std::vector<Doc> docs_;
  std::unordered_map<std::string, int> index_;  // location -> document, -1 when it could not be read
  std::unordered_map<std::string, int> pending_depth_;
  std::size_t bytes_ = 0;
};

// Where bundled documents are kept in the first one.
inline constexpr std::string_view kBundledDocumentsKey = "x-sorvel-bundled";

}  // namespace sorvel
