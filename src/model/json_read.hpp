// Reading records out of JSON with the system's own reading rules and failure
// texts (duplicate fields, array forms, depth limit, line/column positions).
//
// Three input kinds share one description per record:
//   - JSON text and JSON bytes: read by JsonPullReader, a pull reader over the
//     raw input that tracks line and column (column in bytes) and appends
//     " at line L column C" to its messages;
//   - a parsed value (nlohmann::ordered_json): read by JsonContentReader, whose
//     messages carry no position.
// Both readers offer the same small set of operations ("source" operations,
// listed on JsonPullReader), and the generic `read_json(src, out)` functions
// below are written once against them.
//
// Writing a reader for a new record:
//
//   template <> struct JsonRecordShape<IdRpc> {
//     static constexpr std::string_view expecting = "struct IdRpc";   // record text
//     static IdRpc defaults() { return {}; }                          // values of defaulted fields
//     static constexpr auto fields = std::tuple{
//         JsonField<&IdRpc::id>{"id", FieldKind::required}};
//   };
//   std::expected<IdRpc, std::string> r = read_json_bytes_as<IdRpc>(body);
//
// Field kinds: `required` (missing key or position fails), `defaulted` (missing
// key or position keeps the value from defaults()), `optional_in_object` (for a
// std::optional member without a default: a missing key gives absent, but the
// array form must give the position), `object_only` (a key of the object form
// only, defaulted when missing; the array form has no position for it, so
// such fields come last and leave the array form as it was before them).
// Null is accepted exactly by std::optional
// members (null gives absent). Each member is read with `read_json(src, member)`
// chosen by its type; a field may name its own reader instead, for example
// JsonField<&R::size, JsonUnsignedAs>{"size", FieldKind::required, {"u64"}}.
//
// Value types read out of the box: bool, std::string, std::uint16_t ("u16"),
// std::uint64_t (expected text "usize"; use JsonUnsignedAs for another width
// name), unsigned __int128 ("u128"), Uuid ("a formatted UUID string"),
// LocalDateTime (RFC 3339 text), std::optional<T>, std::vector<T>, every
// enumeration with a JsonEnumNames specialisation, every record with a
// JsonRecordShape specialisation, and the request records declared in
// model/record_readers.hpp.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/datetime.hpp"
#include "model/uuid.hpp"

namespace sorvel {

// ---------------------------------------------------------------------------
// Failures

// One failure of a read. `positioned` tells whether the position suffix has
// been settled (appended for text and bytes, or deliberately none for parsed
// values); an unpositioned failure gets the position of the place where the
// enclosing value ends, as the readers decide.
struct JsonReadError {
  std::string message;
  bool positioned = false;
};

template <class T>
using JsonReadResult = std::expected<T, JsonReadError>;
using JsonReadStatus = std::expected<void, JsonReadError>;

inline std::unexpected<JsonReadError> json_fail(std::string message) {
  return std::unexpected(JsonReadError{std::move(message), false});
}

// Message templates.
std::string json_missing_field(std::string_view key);     // missing field `k`
std::string json_duplicate_field(std::string_view key);   // duplicate field `k`
std::string json_unknown_variant(std::string_view found, std::span<const std::string_view> names);
std::string json_invalid_type(std::string_view found, std::string_view expected);
std::string json_invalid_value(std::string_view found, std::string_view expected);
std::string json_invalid_length(std::size_t n, std::string_view expected);

// Descriptions of a found value, as the invalid-type message names it.
std::string json_describe_string(std::string_view s);  // string "..." with escapes
std::string json_describe_float(double d);              // floating point `1.0`

// The "elements in sequence" expected text: "0 elements in sequence", "1 element in sequence".
std::string json_elements_in_sequence(std::size_t n);

// ---------------------------------------------------------------------------
// Untyped values

// A JSON value as read, keeping every object member in document order even
// when a key repeats (the member buffer of tagged records needs that).
struct JsonContent {
  enum class Kind { null, boolean, unsigned_int, signed_int, floating, string, array, object };
  Kind kind = Kind::null;
  bool boolean = false;
  std::uint64_t unsigned_int = 0;
  std::int64_t signed_int = 0;  // negative values only, as the text reader makes them
  double floating = 0;
  std::string string;
  std::vector<JsonContent> items;  // array elements, or object member values
  std::vector<std::string> keys;   // object member keys, parallel to `items`

  // A tree value: objects keep their (unique) keys in order.
  static JsonContent from_json(const nlohmann::ordered_json& value);
  // To a tree value: a repeated key keeps its first place and takes the last value.
  nlohmann::ordered_json to_json() const;
  // How the invalid-type message names this value: "null", "boolean `true`",
  // "integer `5`", "floating point `1.5`", "string \"a\"", "sequence", "map".
  std::string describe() const;
};

// ---------------------------------------------------------------------------
// Sources

enum class JsonForm { object, array };

// Text and bytes. Reads values one after the other from the input, which it
// does not own. Strings must be UTF-8 ("invalid unicode code point"); nesting
// is limited to 127 levels ("recursion limit exceeded" at the 128th), skipped
// values included.
//
// Source operations (JsonContentReader has the same ones):
//   begin_record(expecting)   next value must be an object or an array
//   begin_list(expecting)     next value must be an array
//   next_key(key)             next member key of the current object; false at its end
//   next_element()            whether the current array has another element
//   end_record(form, status, fields_read) / end_list(status)
//                             closes the compound; returns `status` (its
//                             unpositioned failure positioned) or a failure of
//                             the closing itself (too many elements, ...)
//   skip_value(), capture_value()
//   take_null()               consumes a null when one comes; tells whether it did
//   read_bool, read_string, read_unsigned, read_u128, read_enum_name
//   fix(error)                positions an unpositioned failure here
class JsonPullReader {
 public:
  explicit JsonPullReader(std::string_view input) : in_(input) {}

  JsonReadResult<JsonForm> begin_record(std::string_view expecting);
  JsonReadStatus begin_list(std::string_view expecting = "a sequence");
  JsonReadResult<bool> next_key(std::string& key);
  JsonReadResult<bool> next_element();
  JsonReadStatus end_record(JsonForm form, JsonReadStatus status, std::size_t fields_read);
  JsonReadStatus end_list(JsonReadStatus status);

  JsonReadStatus skip_value();
  JsonReadResult<JsonContent> capture_value();

  JsonReadResult<bool> take_null();
  JsonReadStatus read_bool(bool& out, std::string_view expecting = "a boolean");
  JsonReadResult<std::string> read_string(std::string_view expecting);
  JsonReadStatus read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view width);
  JsonReadStatus read_u128(unsigned __int128& out);
  // An enumeration value: a string, or an object with one key whose value is
  // null. `match` turns the name into a value or an unknown-variant message.
  template <class E, class Match>
  JsonReadResult<E> read_enum(Match&& match);

  JsonReadError fix(JsonReadError error) const;
  // After a whole input: only white space may follow ("trailing characters").
  JsonReadStatus finish();

  // Byte offset of the next unread byte.
  std::size_t offset() const { return pos_; }

 private:
  // Low-level steps that mirror the tokenizer.
  int peek_ws();  // skips white space, returns next byte or -1
  int peek() const { return pos_ < in_.size() ? static_cast<unsigned char>(in_[pos_]) : -1; }
  JsonReadError error_here(std::string_view msg) const;       // position: bytes consumed
  JsonReadError error_at_peek(std::string_view msg) const;    // position: the next byte
  JsonReadStatus expect_colon_if_pending();
  JsonReadStatus enter_compound();  // depth check at '[' or '{', then consumes it
  JsonReadStatus parse_ident(std::string_view rest);
  JsonReadResult<std::string> parse_string_body();  // after the opening quote; decoded
  std::size_t string_bytes_left(std::size_t from) const;
  JsonReadStatus ignore_string_body();
  JsonReadStatus ignore_number();
  JsonReadResult<JsonContent> parse_number(bool negative);  // after an optional '-'
  JsonReadError invalid_type_here(std::string_view expecting);  // peek_invalid_type
  JsonReadResult<JsonContent> capture_any();
  JsonReadStatus enum_name_begin(bool& object_form);
  JsonReadStatus enum_name_end(bool object_form);

  std::string_view in_;
  std::size_t pos_ = 0;
  int remaining_depth_ = 128;
  bool colon_pending_ = false;
  std::vector<bool> first_;  // per open compound: no member/element read yet
};

// Parsed values, and the member buffer of a tagged record (mode `buffer`: object
// members may repeat, a too-long array fails with "... elements in sequence",
// and an enumeration's one-key object also takes an empty object for its value).
class JsonContentReader {
 public:
  enum class Mode { parsed_value, buffer };
  explicit JsonContentReader(const JsonContent& root, Mode mode = Mode::parsed_value)
      : root_(&root), mode_(mode) {}

  JsonReadResult<JsonForm> begin_record(std::string_view expecting);
  JsonReadStatus begin_list(std::string_view expecting = "a sequence");
  JsonReadResult<bool> next_key(std::string& key);
  JsonReadResult<bool> next_element();
  JsonReadStatus end_record(JsonForm form, JsonReadStatus status, std::size_t fields_read);
  JsonReadStatus end_list(JsonReadStatus status);

  JsonReadStatus skip_value();
  JsonReadResult<JsonContent> capture_value();

  JsonReadResult<bool> take_null();
  JsonReadStatus read_bool(bool& out, std::string_view expecting = "a boolean");
  JsonReadResult<std::string> read_string(std::string_view expecting);
  JsonReadStatus read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view width);
  JsonReadStatus read_u128(unsigned __int128& out);
  template <class E, class Match>
  JsonReadResult<E> read_enum(Match&& match);

  JsonReadError fix(JsonReadError error) const {
    error.positioned = true;
    return error;
  }
  JsonReadStatus finish() { return {}; }

 private:
  struct Frame {
    const JsonContent* node;
    std::size_t next = 0;
  };
  const JsonContent& current() const { return *current_; }
  JsonReadError fail(std::string message) const { return JsonReadError{std::move(message), true}; }
  JsonReadResult<std::string> enum_name(bool& has_value, const JsonContent*& value);
  JsonReadStatus enum_unit(const JsonContent* value);

  const JsonContent* root_;
  const JsonContent* current_ = root_;
  Mode mode_;
  std::vector<Frame> frames_;
};

// ---------------------------------------------------------------------------
// Record and enumeration descriptions

enum class FieldKind { required, defaulted, optional_in_object, object_only };

// Default member reader: `read_json(src, member)`.
struct JsonDefaultRead {
  template <class Src, class T>
  JsonReadStatus operator()(Src& src, T& out) const;
};

// An unsigned integer field whose width has another name than its type's
// default, e.g. {"u64"} for a std::uint64_t, or an optional of one.
struct JsonUnsignedAs {
  std::string_view width;
  template <class Src, class T>
  JsonReadStatus operator()(Src& src, T& out) const;
};

template <auto Member, class Reader = JsonDefaultRead>
struct JsonField {
  std::string_view key;
  FieldKind kind;
  Reader reader{};
  static constexpr auto member = Member;
};

// Specialise for each record: `expecting` (the record text), `defaults()` and
// `fields` (a std::tuple of JsonField in declaration order). The array text is
// derived: "<record text> with N elements" ("element" for one field).
template <class Rec>
struct JsonRecordShape;

template <class Rec>
concept JsonRecord = requires {
  JsonRecordShape<Rec>::expecting;
  JsonRecordShape<Rec>::fields;
  JsonRecordShape<Rec>::defaults();
};

// Specialise for each enumeration: `values`, an array of (name, value) in
// declaration order. Names are compared byte for byte.
template <class E>
struct JsonEnumNames;

template <class E>
concept JsonEnum = requires { JsonEnumNames<E>::values; };

// Name to value, else the unknown-variant message listing every name.
template <JsonEnum E>
std::expected<E, std::string> json_enum_from_name(std::string_view name);

// Key to field position of a record, or none for a key that names no field.
template <JsonRecord Rec>
std::optional<std::size_t> json_field_index(std::string_view key);

// "struct X with N elements".
std::string json_array_text(std::string_view record_text, std::size_t field_count);

// ---------------------------------------------------------------------------
// Generic value readers (both sources)

template <class Src> JsonReadStatus read_json(Src& src, bool& out);
template <class Src> JsonReadStatus read_json(Src& src, std::string& out);
template <class Src> JsonReadStatus read_json(Src& src, std::uint16_t& out);
template <class Src> JsonReadStatus read_json(Src& src, std::uint64_t& out);
template <class Src> JsonReadStatus read_json(Src& src, unsigned __int128& out);
template <class Src> JsonReadStatus read_json(Src& src, Uuid& out);
template <class Src> JsonReadStatus read_json(Src& src, LocalDateTime& out);
template <class Src, class T> JsonReadStatus read_json(Src& src, std::optional<T>& out);
template <class Src, class T> JsonReadStatus read_json(Src& src, std::vector<T>& out);
template <class Src, JsonEnum E> JsonReadStatus read_json(Src& src, E& out);
template <class Src, JsonRecord Rec> JsonReadStatus read_json(Src& src, Rec& out);

// Unsigned integer with a named width and maximum.
template <class Src, class T>
JsonReadStatus read_json_unsigned(Src& src, T& out, std::string_view width);

// A RFC 3339 date-time parse (expressed in the local zone); the error is the
// date-time parser's message.
std::expected<LocalDateTime, std::string> parse_rfc3339(std::string_view text);

// ---------------------------------------------------------------------------
// Whole inputs

// One value of type T from a whole JSON text (or byte string): white space may
// follow the value, nothing else. An empty input fails with "EOF while parsing
// a value".
template <class T>
std::expected<T, std::string> read_json_text_as(std::string_view text);
template <class T>
std::expected<T, std::string> read_json_bytes_as(std::string_view bytes);
// One value of type T from a parsed value.
template <class T>
std::expected<T, std::string> read_json_value_as(const nlohmann::ordered_json& value);

// Text (or bytes) to a value tree with the same syntax rules, depth limit and
// messages as the record readers. A repeated key keeps its first place and
// takes the last value. A leading byte-order mark is not JSON ("expected value").
std::expected<nlohmann::ordered_json, std::string> parse_json_text(std::string_view text);
std::expected<nlohmann::ordered_json, std::string> parse_json_bytes(std::string_view bytes);

}  // namespace sorvel

#include "model/json_read_impl.hpp"
