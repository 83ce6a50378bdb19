// Template part of model/json_read.hpp; include that header instead.
#pragma once

#include <limits>

namespace sorvel {

namespace json_detail {

// Fields<Rec> is the plain tuple type of the shape's field list, with const and reference stripped
// so that std::tuple_size and std::get apply to it.
template <class Rec>
using Fields = std::remove_cvref_t<decltype(JsonRecordShape<Rec>::fields)>;

template <class Rec>
inline constexpr std::size_t field_count = std::tuple_size_v<Fields<Rec>>;

// Each field's key in declared order. An index into this array is the same index used by
// field_kinds, read_field and the seen bits in read_object_fields.
template <class Rec>
inline constexpr auto field_keys = std::apply(
    [](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.key...}; },
    JsonRecordShape<Rec>::fields);

// Each field's kind in declared order, parallel to field_keys.
template <class Rec>
inline constexpr auto field_kinds = std::apply(
    [](const auto&... f) { return std::array<FieldKind, sizeof...(f)>{f.kind...}; }, JsonRecordShape<Rec>::fields);

// The positions of the array form: every field but the object-only ones,
// which come last.
template <class Rec>
inline constexpr std::size_t array_field_count = [] {
  // Counts the fields that are not object-only. Any other field found after the first object-only
  // one makes the throw run during constant evaluation, which stops compilation. For example,
  // kinds {required, object_only, defaulted} give n = 2, and position 2 is defaulted, so the shape
  // is rejected.
  std::size_t n = 0;
  for (FieldKind kind : field_kinds<Rec>) n += kind != FieldKind::object_only;
  for (std::size_t i = n; i < field_kinds<Rec>.size(); ++i)
    if (field_kinds<Rec>[i] != FieldKind::object_only) throw "object-only fields must come last";
  return n;
}();

// Reads field `index` of `rec` with that field's reader.
template <class Rec, class Src>
JsonReadStatus read_field(Src& src, Rec& rec, std::size_t index) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    JsonReadStatus result;
    (void)((index == I ? (result = [&] {
                           const auto& field = std::get<I>(JsonRecordShape<Rec>::fields);
                           using F = std::remove_cvref_t<decltype(field)>;
                           // The field's reader gets the record member through the
                           // pointer-to-member that the field type carries.
                           return field.reader(src, rec.*(F::member));
                         }(),
                          true)
                       : false) ||
           ...);
    return result;
  }(std::make_index_sequence<field_count<Rec>>{});
}

template <class Rec, class Src>
JsonReadStatus read_object_fields(Src& src, Rec& rec) {
  constexpr std::size_t n = field_count<Rec>;
  // One bit per field, and one bit for a record with no fields, to mark which keys have already
  // appeared.
  std::bitset<n == 0 ? 1 : n> seen;
  std::string key;
  for (;;) {
    // next_key stores the next member name in key. It yields false once the object has no more
    // members, and an error is passed on unchanged.
    auto more = src.next_key(key);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    auto index = json_field_index<Rec>(key);
    // Keys that match no field are not an error: their value is skipped and reading goes on.
    if (!index) {
      if (auto s = src.skip_value(); !s) return s;
      continue;
    }
    // A repeated key fails, and the message uses the field's declared key.
    if (seen[*index]) return json_fail(json_duplicate_field(field_keys<Rec>[*index]));
    seen.set(*index);
    if (auto s = read_field(src, rec, *index); !s) return s;
  }
  // After the object closes, only required fields must have been seen. Defaulted and object-only
  // fields keep the values from Shape::defaults().
  for (std::size_t i = 0; i < n; ++i)
    if (!seen[i] && field_kinds<Rec>[i] == FieldKind::required)
      return json_fail(json_missing_field(field_keys<Rec>[i]));
  return {};
}

template <class Rec, class Src>
JsonReadStatus read_array_fields(Src& src, Rec& rec, std::size_t& fields_read) {
  // Only the array positions are read, so object-only fields are never filled in array form.
  constexpr std::size_t n = array_field_count<Rec>;
  for (std::size_t i = 0; i < n; ++i) {
    auto more = src.next_element();
    if (!more) return std::unexpected(std::move(more.error()));
    // The array ended after i elements. Every position from i on must be defaulted. For kinds
    // {required, defaulted, defaulted} and a one-element array, positions 1 and 2 are both
    // defaulted, so it succeeds. For {required, defaulted, required}, position 2 fails with a
    // length error.
    if (!*more) {
      // Defaulted fields may be left out at the end; the first other one fails.
      for (std::size_t j = i; j < n; ++j)
        if (field_kinds<Rec>[j] != FieldKind::defaulted)
          return json_fail(json_invalid_length(j, json_array_text(JsonRecordShape<Rec>::expecting, n)));
      return {};
    }
    // Counted before the read, so end_record also sees an element whose read then failed.
    ++fields_read;
    if (auto s = read_field(src, rec, i); !s) return s;
  }
  return {};
}

// Tells std::optional apart from other types for JsonUnsignedAs.
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

}  // namespace json_detail

// Linear search in declared order. It returns the first matching position, or nullopt for a key
// the shape does not have.
template <JsonRecord Rec>
std::optional<std::size_t> json_field_index(std::string_view key) {
  const auto& keys = json_detail::field_keys<Rec>;
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == key) return i;
  return std::nullopt;
}

// Scans the name table once. On a miss, names holds every variant name for the error message. On a
// hit, the scan stops early and names is not used.
template <JsonEnum E>
std::expected<E, std::string> json_enum_from_name(std::string_view name) {
  constexpr auto& values = JsonEnumNames<E>::values;
  std::array<std::string_view, std::size(values)> names{};
  for (std::size_t i = 0; i < std::size(values); ++i) {
    if (values[i].first == name) return values[i].second;
    names[i] = values[i].first;
  }
  return std::unexpected(json_unknown_variant(name, names));
}

// ---- Source templates

template <class E, class Match>
JsonReadResult<E> JsonPullReader::read_enum(Match&& match) {
  // enum_name_begin reports whether the variant arrived in object form, and enum_name_end then
  // closes that form. The order is begin, name string, match, end.
  bool object_form = false;
  if (auto s = enum_name_begin(object_form); !s) return std::unexpected(std::move(s.error()));
  auto name = read_string("variant identifier");
  if (!name) return std::unexpected(std::move(name.error()));
  std::expected<E, std::string> value = match(std::string_view(*name));
  // A name that matches no variant becomes a reader error through fix.
  if (!value) return std::unexpected(fix(JsonReadError{std::move(value.error()), false}));
  if (auto s = enum_name_end(object_form); !s) return std::unexpected(std::move(s.error()));
  return *value;
}

template <class E, class Match>
JsonReadResult<E> JsonContentReader::read_enum(Match&& match) {
  // enum_name returns the variant name. When a value accompanies the name, it sets has_value and
  // points value at it, and that value goes to enum_unit only after the name has matched.
  bool has_value = false;
  const JsonContent* value = nullptr;
  auto name = enum_name(has_value, value);
  if (!name) return std::unexpected(std::move(name.error()));
  std::expected<E, std::string> found = match(std::string_view(*name));
  if (!found) return std::unexpected(fail(std::move(found.error())));
  if (has_value)
    if (auto s = enum_unit(value); !s) return std::unexpected(std::move(s.error()));
  return *found;
}

// ---- Generic record and enumeration readers

template <class Src, JsonRecord Rec>
JsonReadStatus read_json_record(Src& src, Rec& out) {
  using Shape = JsonRecordShape<Rec>;
  // begin_record decides whether this record arrives as an object or as an array.
  auto form = src.begin_record(Shape::expecting);
  if (!form) return std::unexpected(std::move(form.error()));
  // Reading starts from the shape's defaults and works on a local record, so out is only assigned
  // once the whole record has read and closed without error.
  Rec rec = Shape::defaults();
  std::size_t fields_read = 0;
  JsonReadStatus status = *form == JsonForm::object ? json_detail::read_object_fields(src, rec)
                                                    : json_detail::read_array_fields(src, rec, fields_read);
  // end_record receives the body's status and the element count, which stays 0 in object form. Its
  // result is returned as is when it fails.
  if (auto end = src.end_record(*form, std::move(status), fields_read); !end) return end;
  out = std::move(rec);
  return {};
}

template <class Src, JsonEnum E>
JsonReadStatus read_json_enum(Src& src, E& out) {
  // The template keyword is needed because read_enum is a member template of a dependent type.
  auto value = src.template read_enum<E>([](std::string_view name) { return json_enum_from_name<E>(name); });
  if (!value) return std::unexpected(std::move(value.error()));
  out = *value;
  return {};
}

template <class Src, JsonRecord Rec>
JsonReadStatus read_json(Src& src, Rec& out) {
  return read_json_record(src, out);
}

template <class Src, JsonEnum E>
JsonReadStatus read_json(Src& src, E& out) {
  return read_json_enum(src, out);
}

template <class Src>
JsonReadStatus read_json(Src& src, bool& out) {
  return src.read_bool(out);
}

template <class Src>
JsonReadStatus read_json(Src& src, std::string& out) {
  auto s = src.read_string("a string");
  if (!s) return std::unexpected(std::move(s.error()));
  out = std::move(*s);
  return {};
}

template <class Src, class T>
JsonReadStatus read_json_unsigned(Src& src, T& out, std::string_view width) {
  // read_unsigned gets the type's maximum, such as 65535 for std::uint16_t, together with the
  // width name used in its messages.
  static_assert(std::is_unsigned_v<T> && sizeof(T) <= 8);
  std::uint64_t v = 0;
  if (auto s = src.read_unsigned(v, std::numeric_limits<T>::max(), width); !s) return s;
  out = static_cast<T>(v);
  return {};
}

template <class Src>
JsonReadStatus read_json(Src& src, std::uint16_t& out) {
  return read_json_unsigned(src, out, "u16");
}

template <class Src>
JsonReadStatus read_json(Src& src, std::uint64_t& out) {
  return read_json_unsigned(src, out, "usize");
}

template <class Src>
JsonReadStatus read_json(Src& src, unsigned __int128& out) {
  return src.read_u128(out);
}

template <class Src>
JsonReadStatus read_json(Src& src, Uuid& out) {
  auto s = src.read_string("a formatted UUID string");
  if (!s) return std::unexpected(std::move(s.error()));
  auto id = parse_uuid(*s);
  // The parser's message gets a prefix before fix turns it into a reader error.
  if (!id) return std::unexpected(src.fix(JsonReadError{"UUID parsing failed: " + id.error(), false}));
  out = *id;
  return {};
}

template <class Src>
JsonReadStatus read_json(Src& src, LocalDateTime& out) {
  auto s = src.read_string("an RFC 3339 formatted date and time string");
  if (!s) return std::unexpected(std::move(s.error()));
  auto t = parse_rfc3339(*s);
  if (!t) return std::unexpected(src.fix(JsonReadError{std::move(t.error()), false}));
  out = *t;
  return {};
}

template <class Src, class T>
JsonReadStatus read_json(Src& src, std::optional<T>& out) {
  // take_null reports whether a null was taken. A null empties out; anything else is read as T.
  auto is_null = src.take_null();
  if (!is_null) return std::unexpected(std::move(is_null.error()));
  if (*is_null) {
    out.reset();
    return {};
  }
  // Read into a temporary so that out is unchanged when the read fails.
  T value{};
  if (auto s = read_json(src, value); !s) return s;
  out = std::move(value);
  return {};
}

template <class Src, class T>
JsonReadStatus read_json(Src& src, std::vector<T>& out) {
  // Elements go into a local vector until next_element reports the end. end_list then gets the
  // loop status, and out is replaced only when the list closes without error.
  if (auto s = src.begin_list(); !s) return s;
  std::vector<T> items;
  JsonReadStatus status = [&]() -> JsonReadStatus {
    for (;;) {
      auto more = src.next_element();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) return {};
      T item{};
      if (auto s = read_json(src, item); !s) return s;
      items.push_back(std::move(item));
    }
  }();
  if (auto end = src.end_list(std::move(status)); !end) return end;
  out = std::move(items);
  return {};
}

template <class Src, class T>
JsonReadStatus JsonDefaultRead::operator()(Src& src, T& out) const {
  return read_json(src, out);
}

template <class Src, class T>
JsonReadStatus JsonUnsignedAs::operator()(Src& src, T& out) const {
  // Handles both std::optional of an unsigned type and a plain unsigned type. A null empties the
  // optional; any other value is read with this reader's width.
  if constexpr (json_detail::is_optional<T>::value) {
    auto is_null = src.take_null();
    if (!is_null) return std::unexpected(std::move(is_null.error()));
    if (*is_null) {
      out.reset();
      return {};
    }
    typename T::value_type value{};
    if (auto s = read_json_unsigned(src, value, width); !s) return s;
    out = value;
    return {};
  } else {
    return read_json_unsigned(src, out, width);
  }
}

// ---- Whole inputs

template <class T>
std::expected<T, std::string> read_json_text_as(std::string_view text) {
  // The whole text is read as one T. finish runs only after the value has read, and an error from
  // either step is reduced to its message.
  JsonPullReader reader(text);
  T out{};
  if (auto s = read_json(reader, out); !s) return std::unexpected(std::move(s.error().message));
  if (auto s = reader.finish(); !s) return std::unexpected(std::move(s.error().message));
  return out;
}

template <class T>
std::expected<T, std::string> read_json_bytes_as(std::string_view bytes) {
  return read_json_text_as<T>(bytes);
}

template <class T>
std::expected<T, std::string> read_json_value_as(const nlohmann::ordered_json& value) {
  // A value tree is first turned into JsonContent and read from there. There is no finish step on
  // this path.
  JsonContent content = JsonContent::from_json(value);
  JsonContentReader reader(content);
  T out{};
  if (auto s = read_json(reader, out); !s) return std::unexpected(std::move(s.error().message));
  return out;
}

}  // namespace sorvel
