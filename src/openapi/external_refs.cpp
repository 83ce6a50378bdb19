/*
 * Finds the external "$ref" texts of OpenAPI documents, decides where each may be read from, and
 * inlines what was read. for_each_ref walks a tree with an explicit stack and serves counting,
 * collecting and rewriting. RefBundler keeps documents in docs_ with the first at entry 0, index_
 * from location to entry, and pending_depth_ for locations handed out but not yet supplied.
 * Callers repeat wanted() and supply() until wanted() returns nothing, then call finish(), which
 * rewrites references and moves entries 1 and up under kBundledDocumentsKey.
 */
#include "openapi/external_refs.hpp"

#include <filesystem>
#include <type_traits>
#include <utility>

#include "http_client/url.hpp"
#include "model/text.hpp"
#include "openapi/import_openapi.hpp"

namespace sorvel {

namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Calls `visit` on every "$ref" text of a document, without recursion.
template <class JsonT, class Visit>
void for_each_ref(JsonT& root, Visit visit) {
  using Text = std::conditional_t<std::is_const_v<JsonT>, const std::string, std::string>;
  std::vector<JsonT*> stack{&root};
  while (!stack.empty()) {
    JsonT* node = stack.back();
    stack.pop_back();
    if (node->is_object()) {
      for (auto it = node->begin(); it != node->end(); ++it) {
        // A string under "$ref" is visited and not descended into; any other structured value,
        // including a non-string "$ref", is pushed.
        if (it.key() == "$ref" && it.value().is_string()) visit(it.value().template get_ref<Text&>());
        else if (it.value().is_structured()) stack.push_back(&it.value());
      }
    } else if (node->is_array()) {
      for (auto& child : *node)
        if (child.is_structured()) stack.push_back(&child);
    }
  }
}

bool is_external(const std::string& ref) { return !ref.empty() && ref.front() != '#'; }

std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // A "%" needs two more characters, so "a%4" gives none.
    if (i + 2 >= text.size()) return std::nullopt;
    int high = hex_digit_value(text[i + 1]), low = hex_digit_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  // A decoded NUL, as from "%00", is refused.
  if (out.find('\0') != std::string::npos) return std::nullopt;
  return out;
}

bool has_document_extension(const fs::path& path) {
  std::string extension = ascii_lower(path.extension().string());
  return extension == ".json" || extension == ".yaml" || extension == ".yml";
}

std::optional<std::string> file_location(const std::string& first, const std::string& base,
                                         std::string_view document_part) {
  // Any colon counts, so "C:/x.json" is refused too.
  if (document_part.find(':') != std::string_view::npos) return std::nullopt;  // a scheme: not a file beside us
  auto decoded = percent_decoded(document_part);
  if (!decoded || decoded->empty()) return std::nullopt;
  fs::path relative(*decoded);
  if (relative.is_absolute()) return std::nullopt;
  // Resolved from the referring document's folder, then kept only if inside the first document's
  // folder. With /api/main.yaml first and /api/sub/a.yaml as base, "../../x.json" is /x.json,
  // which is "../x.json" from /api, so it is refused.
  fs::path target = (fs::path(base).parent_path() / relative).lexically_normal();
  fs::path folder = fs::path(first).parent_path().lexically_normal();
  fs::path inside = target.lexically_relative(folder);
  if (inside.empty() || *inside.begin() == "..") return std::nullopt;
  if (!has_document_extension(target)) return std::nullopt;
  return target.string();
}

std::optional<std::string> url_location(const std::string& first, const std::string& base,
                                        std::string_view document_part) {
  auto first_url = Url::parse(first);
  auto base_url = Url::parse(base);
  if (!first_url || !base_url) return std::nullopt;
  auto target = Url::parse(document_part, *base_url);
  if (!target) return std::nullopt;
  if (target->scheme() != first_url->scheme() || target->origin() != first_url->origin()) return std::nullopt;
  if (target->scheme() != "http" && target->scheme() != "https") return std::nullopt;
  // The fragment is dropped so that every reference into one document shares a single index_ key.
  return target->href_without_fragment();
}

std::string bundled_pointer(int index) {
  // Entry 1 maps to "/x-sorvel-bundled/0", since the array leaves out the first document.
  return "/" + std::string(kBundledDocumentsKey) + "/" + std::to_string(index - 1);
}

}  // namespace

std::size_t count_external_refs(const Json& root) {
  std::size_t count = 0;
  for_each_ref(root, [&](const std::string& ref) { count += is_external(ref) ? 1 : 0; });
  return count;
}

std::optional<std::string> external_location(const DocumentOrigin& origin, const std::string& base,
                                             std::string_view document_part) {
  switch (origin.kind) {
    case DocumentOrigin::Kind::file: return file_location(origin.location, base, document_part);
    case DocumentOrigin::Kind::url: return url_location(origin.location, base, document_part);
    case DocumentOrigin::Kind::none: break;
  }
  return std::nullopt;
}

RefBundler::RefBundler(Json root, DocumentOrigin origin) : origin_(std::move(origin)) {
  docs_.push_back(Doc{std::move(root), origin_.location, 0, false});
  // Registering the first document lets references back to it resolve to entry 0 instead of being
  // fetched.
  index_[origin_.location] = 0;
}

std::optional<std::string> RefBundler::target_location(const Doc& from, std::string_view document_part) const {
  return external_location(origin_, from.location, document_part);
}

std::vector<std::string> RefBundler::wanted() {
  std::vector<std::string> locations;
  if (origin_.kind == DocumentOrigin::Kind::none || !docs_.front().value.is_object()) return locations;
  for (std::size_t i = 0; i < docs_.size(); ++i) {
    Doc& doc = docs_[i];
    // Each document is scanned once, so a later call only looks at the documents supply added
    // since.
    if (doc.scanned) continue;
    doc.scanned = true;
    // Documents at the depth limit are kept, but what they refer to is not followed.
    if (doc.depth >= kExternalDepthMax) continue;
    for_each_ref(std::as_const(doc.value), [&](const std::string& ref) {
      if (!is_external(ref)) return;
      std::string_view part = std::string_view(ref).substr(0, ref.find('#'));
      auto location = target_location(doc, part);
      if (!location || index_.contains(*location) || pending_depth_.contains(*location)) return;
      // New locations are skipped once documents held plus pending exceed kExternalDocsMax.
      if (docs_.size() + pending_depth_.size() > kExternalDocsMax) return;
      pending_depth_[*location] = doc.depth + 1;
      locations.push_back(*location);
    });
  }
  return locations;
}

void RefBundler::supply(const std::string& location, const std::expected<std::string, std::string>& text) {
  auto pending = pending_depth_.find(location);
  if (pending == pending_depth_.end()) return;
  int depth = pending->second;
  pending_depth_.erase(pending);
  // Marked -1 before any check, so a failed location is never wanted again and finish leaves
  // references to it unchanged.
  index_[location] = -1;
  // bytes_ counts only the documents accepted here, so an oversized reply does not use up the
  // total.
  if (!text || text->size() > kExternalDocMaxBytes || bytes_ + text->size() > kOpenApiMaxBytes) return;
  auto document = read_openapi_text(*text);
  if (!document) return;
  bytes_ += text->size();
  index_[location] = static_cast<int>(docs_.size());
  docs_.push_back(Doc{std::move(*document), location, depth, false});
}

Json RefBundler::finish() && {
  if (docs_.size() == 1 || !docs_.front().value.is_object()) return std::move(docs_.front().value);
  for (std::size_t i = 0; i < docs_.size(); ++i) {
    Doc& doc = docs_[i];
    for_each_ref(doc.value, [&](std::string& ref) {
      if (ref.empty()) return;
      if (ref.front() == '#') {
        // Local references inside a bundled document are re-pointed at its array slot:
        // "#/components/a" in entry 2 becomes "#/x-sorvel-bundled/1/components/a".
        if (i > 0) ref = "#" + bundled_pointer(static_cast<int>(i)) + ref.substr(1);
        return;
      }
      std::size_t hash = ref.find('#');
      std::string pointer = hash == std::string::npos ? std::string() : ref.substr(hash + 1);
      // A fragment that is not a JSON pointer, such as a plain anchor, is left as written.
      if (!pointer.empty() && pointer.front() != '/') return;
      auto location = target_location(doc, std::string_view(ref).substr(0, hash));
      if (!location) return;
      auto found = index_.find(*location);
      if (found == index_.end() || found->second < 0) return;
      // References to the first document become "#" plus the pointer, or "#" alone when the
      // pointer is empty.
      ref = "#" + (found->second == 0 ? std::string() : bundled_pointer(found->second)) + pointer;
    });
  }
  Json bundled = Json::array();
  // The order matches entry minus one, the numbering that bundled_pointer used above.
  for (std::size_t i = 1; i < docs_.size(); ++i) bundled.push_back(std::move(docs_[i].value));
  Json root = std::move(docs_.front().value);
  root[std::string(kBundledDocumentsKey)] = std::move(bundled);
  return root;
}

}  // namespace sorvel
