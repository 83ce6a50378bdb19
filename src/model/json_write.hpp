// Writing records as JSON, in three layouts that carry the same keys in the
// same order with the same values:
//   - the value form: an nlohmann::ordered_json tree, for replies that embed a
//     record;
//   - the compact form: text without any whitespace (the bootstrap reply);
//   - the pretty form: text indented by two spaces per level (data files and
//     the own-format export).
//
// Rules shared by every writer: keys in declaration order; the only keys ever
// left out are an empty `folder_path`, an empty `extractors`, an absent
// `on_401_refresh_request_id`, an empty KeyValue `description`, an empty
// Collection `description` or `folders`, and a HistoryEntry's absent
// `cut_body_bytes`; absent values are null, empty lists
// []; ids are 36-character lower-case text; date-times are RFC 3339 local
// time (see rfc3339_write.hpp); strings escape only ", \, \b \t \n \f \r and
// other controls as \u00xx (lower-case hex), everything else stays UTF-8.
// Invalid UTF-8 in a text is written with U+FFFD in its place, so every
// document written here reads back.
//
// Integers wider than 64 bits (HistoryEntry::duration_ms) cannot live in an
// ordered_json number. The value form holds such a number as a
// `big_uint_to_json` marker (a 16-byte binary value); the values that fit in
// 64 bits, i.e. every real duration, are plain unsigned numbers. Turn value
// trees into text with `json_to_compact_text` / `json_to_pretty_text` (or
// JsonWriter::value_json), never with ordered_json::dump(): ours writes the
// marker as its exact decimal digits, formats floats by the same rule as the
// text writers and never throws on bad UTF-8.
//
// None of these writers fails: they only read the records they are given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/datetime.hpp"
#include "model/records.hpp"
#include "model/uuid.hpp"

namespace sorvel {

// ---- Text writers -------------------------------------------------------

// Appends JSON text to a caller-owned buffer. Members and elements are
// separated and (in the pretty layout) indented automatically: call key()
// before each member value of an object, nothing before array elements.
class JsonWriter {
 public:
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);

  void value_string(std::string_view text);
  void value_bool(bool b);
  void value_null();
  void value_u64(std::uint64_t n);
  void value_u128(unsigned __int128 n);
  void value_i64(std::int64_t n);
  // Shortest text that reads back to the same double; "1.0" keeps its ".0";
  // NaN and infinities are null.
  void value_double(double d);
  void value_uuid(const Uuid& id);
  void value_timestamp(const LocalDateTime& t);
  template <class T>
  void value_optional_u(const std::optional<T>& n) {
    if (!n) value_null();
    else if constexpr (sizeof(T) > 8) value_u128(*n);
    else value_u64(*n);
  }
  // A whole value tree, laid out in this writer's form.
  void value_json(const nlohmann::ordered_json& value);
  // A value already written as JSON text in this writer's layout (a compact
  // writer's output for a compact writer), put in as it is.
  void value_json_text(std::string_view text);

  std::string& buffer() { return out_; }
  bool pretty() const { return pretty_; }

 protected:
  JsonWriter(std::string& out, bool pretty) : out_(out), pretty_(pretty) {}

 private:
  struct Level {
    bool is_object;
    std::size_t count;
  };
  void before_value();
  void open(char bracket, bool is_object);
  void close(char bracket);
  void newline_indent(std::size_t depth);

  std::string& out_;
  bool pretty_;
  bool after_key_ = false;
  std::vector<Level> levels_;
};

class CompactJsonWriter : public JsonWriter {
 public:
  explicit CompactJsonWriter(std::string& out) : JsonWriter(out, false) {}
};

class PrettyJsonWriter : public JsonWriter {
 public:
  explicit PrettyJsonWriter(std::string& out) : JsonWriter(out, true) {}
};

// Low-level pieces, shared with other reply writers.
void append_json_string(std::string& out, std::string_view text);  // with quotes
// The escaped form of valid UTF-8 text, quotes left out: the bytes escaping
// adds to it, and the form written at `w`, which has room for
// text.size() + json_escape_extra(text) bytes; returns the end.
std::size_t json_escape_extra(std::string_view text);
char* write_json_escaped(char* w, std::string_view text);
void append_json_double(std::string& out, double d);
std::string u128_to_decimal(unsigned __int128 n);

// ---- Value trees <-> text -------------------------------------------------

std::string json_to_compact_text(const nlohmann::ordered_json& value);
std::string json_to_pretty_text(const nlohmann::ordered_json& value);  // no final line break

// Unsigned integer of up to 128 bits as a value-tree node: a plain unsigned
// number when it fits 64 bits, else the big-integer marker the text writers
// above print as decimal digits.
nlohmann::ordered_json big_uint_to_json(unsigned __int128 n);
// Reads back a plain unsigned number or the marker; none for anything else.
std::optional<unsigned __int128> big_uint_from_json(const nlohmann::ordered_json& value);

// A JSON number kept exactly as it was written ("1.10", "2E+3", 30 digits):
// a value-tree node that the text writers above print as these characters.
// The text must be a JSON number token; nothing checks it here.
nlohmann::ordered_json json_number_as_written(std::string_view token);
// The characters of such a node; none for any other value.
std::optional<std::string_view> json_number_text(const nlohmann::ordered_json& value);

// A string node with invalid UTF-8 replaced by U+FFFD.
nlohmann::ordered_json json_text(std::string_view text);

// ---- ApiRequest ------------------------------------------------------------

nlohmann::ordered_json api_request_to_json_value(const ApiRequest& request);
// Writes one request object at the writer's current position (after a key,
// as an array element, or at the top).
void write_api_request(const ApiRequest& request, JsonWriter& writer);

nlohmann::ordered_json key_value_to_json_value(const KeyValue& row);
nlohmann::ordered_json form_field_to_json_value(const FormField& field);
nlohmann::ordered_json extractor_to_json_value(const ResponseExtractor& extractor);
nlohmann::ordered_json auth_to_json_value(const AuthConfig& auth);
nlohmann::ordered_json body_to_json_value(const RequestBody& body);

// ---- Workspace records -----------------------------------------------------

// Text forms: one record at the writer's current position.
void write_collection(const Collection& collection, JsonWriter& writer);
void write_environment(const Environment& environment, JsonWriter& writer);
void write_history_entry(const HistoryEntry& entry, JsonWriter& writer);
void write_workspace_prefs(const WorkspacePrefs& prefs, JsonWriter& writer);
// Arrays of records.
void write_collections(const std::vector<Collection>& collections, JsonWriter& writer);
void write_environments(const std::vector<Environment>& environments, JsonWriter& writer);
void write_history(const std::vector<HistoryEntry>& entries, JsonWriter& writer);
void write_saved_tabs(const std::vector<SavedWorkspaceTab>& tabs, JsonWriter& writer);

// Pretty documents, without the final line break (the file store adds it).
// They write the records as given: pass stored-form copies (blank_rows.hpp).
std::string collection_to_pretty_json(const Collection& collection);
std::string environment_to_pretty_json(const Environment& environment);
std::string history_to_pretty_json(const std::vector<HistoryEntry>& entries);
std::string workspace_prefs_to_pretty_json(const WorkspacePrefs& prefs);

// Value forms.
nlohmann::ordered_json collection_to_json_value(const Collection& collection);
nlohmann::ordered_json environment_to_json_value(const Environment& environment);
nlohmann::ordered_json history_entry_to_json_value(const HistoryEntry& entry);
// JSON arrays of the lists as they are in memory (blank rows included).
nlohmann::ordered_json collections_to_json(const std::vector<Collection>& collections);
nlohmann::ordered_json environments_to_json(const std::vector<Environment>& environments);
nlohmann::ordered_json history_to_json(const std::vector<HistoryEntry>& entries);

}  // namespace sorvel
