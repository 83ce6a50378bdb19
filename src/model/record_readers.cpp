/*
 * Teaches the generic JSON reader the shapes of the workspace records. It does this through name
 * tables for the enumerations and field lists for each record, where each field is marked required
 * or defaulted and each record has a defaults() value. The authentication setting is tagged by a
 * "type" member and cannot be read field by field, so read_auth reads the whole value first. It
 * keeps every member other than the tag in a JsonContent buffer, then replays that buffer through
 * a JsonContentReader as the variant the tag picked. Every read_json overload forwards either a
 * pull reader or a content reader to the same generic function, so streamed and buffered values
 * take the same path. The entry points at the end read one top-level type from text, bytes or a
 * value tree.
 */
#include "model/record_readers.hpp"

#include "model/text.hpp"

namespace sorvel {
namespace {

// The "type" tag of an authentication setting.
enum class AuthType { None, Bearer, Basic, ApiKey };

// Sub-tabs of a saved tab whose key is missing.
constexpr std::string_view kDefaultReqSubTab = "params";
// Written into SavedWorkspaceTab::defaults() below, so a saved tab without "req_sub_tab" reopens
// on "params" and one without "resp_sub_tab" reopens on "body".
constexpr std::string_view kDefaultRespSubTab = "body";

}  // namespace

// ---------------------------------------------------------------------------
// Enumerations

template <>
struct JsonEnumNames<HttpMethod> {
  // Each pair gives the exact spelling matched for one enumerator; methods use upper-case names,
  // e.g. "DELETE" maps to HttpMethod::Delete, while the other tables below use lower-case names.
  static constexpr std::pair<std::string_view, HttpMethod> values[] = {
      {"GET", HttpMethod::Get},         {"POST", HttpMethod::Post}, {"PUT", HttpMethod::Put},
      {"PATCH", HttpMethod::Patch},     {"DELETE", HttpMethod::Delete}, {"HEAD", HttpMethod::Head},
      {"OPTIONS", HttpMethod::Options}, {"SSE", HttpMethod::Sse},   {"WS", HttpMethod::Ws}};
};

template <>
struct JsonEnumNames<BodyType> {
  // Body types are spelled in lower snake case, e.g. "form_url_encoded" maps to
  // BodyType::FormUrlEncoded.
  static constexpr std::pair<std::string_view, BodyType> values[] = {{"none", BodyType::None},
                                                                     {"json", BodyType::Json},
                                                                     {"form_url_encoded", BodyType::FormUrlEncoded},
                                                                     {"multipart", BodyType::Multipart},
                                                                     {"raw_text", BodyType::RawText}};
};

template <>
struct JsonEnumNames<ExtractorSource> {
  // Names for the "source" member of an extractor; an extractor without "source" keeps the value
  // from ResponseExtractor{}.
  static constexpr std::pair<std::string_view, ExtractorSource> values[] = {
      {"body", ExtractorSource::Body}, {"header", ExtractorSource::Header}, {"status", ExtractorSource::Status}};
};

template <>
struct JsonEnumNames<AuthType> {
  // Values of the "type" member of an authentication setting, looked up by read_auth_tag;
  // "api_key" selects the AuthApiKey variant.
  static constexpr std::pair<std::string_view, AuthType> values[] = {
      {"none", AuthType::None}, {"bearer", AuthType::Bearer}, {"basic", AuthType::Basic}, {"api_key", AuthType::ApiKey}};
};

template <>
struct JsonEnumNames<AddTo> {
  // Looked up through add_to_from_name rather than the plain enum reader, so the lookup sees valid
  // UTF-8.
  static constexpr std::pair<std::string_view, AddTo> values[] = {{"header", AddTo::Header}, {"query", AddTo::Query}};
};

namespace {

// Bytes that are not UTF-8 appear in the message with U+FFFD.
std::expected<AddTo, std::string> add_to_from_name(std::string_view name) {
  // Valid names are looked up as they are; only a name with bad bytes pays for the utf8_lossy
  // copy, which then fails the lookup with a readable message.
  if (is_valid_utf8(name)) return json_enum_from_name<AddTo>(name);
  return json_enum_from_name<AddTo>(utf8_lossy(name));
}

// `add_to` inside the member buffer of an API-key setting.
struct AddToRead {
  template <class Src>
  JsonReadStatus operator()(Src& src, AddTo& out) const {
    // read_enum takes the lookup as a callback, so the API-key field goes through the UTF-8-aware
    // lookup above; its error is passed on unchanged.
    auto v = src.template read_enum<AddTo>([](std::string_view name) { return add_to_from_name(name); });
    if (!v) return std::unexpected(std::move(v.error()));
    out = *v;
    return {};
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// Record descriptions

template <>
struct JsonRecordShape<KeyValue> {
  // Each record shape pairs a label for what was expected with defaults() and a field tuple
  // listing JSON keys in the order they are declared.
  static constexpr std::string_view expecting = "struct KeyValue";
  static KeyValue defaults() { return {}; }
  // A row must carry "key" and "value"; "enabled" and "description" are defaulted and may be
  // missing.
  static constexpr auto fields = std::tuple{
      JsonField<&KeyValue::enabled>{"enabled", FieldKind::defaulted},
      JsonField<&KeyValue::key>{"key", FieldKind::required},
      JsonField<&KeyValue::value>{"value", FieldKind::required},
      JsonField<&KeyValue::description>{"description", FieldKind::defaulted}};
};

template <>
struct JsonRecordShape<FormField> {
  static constexpr std::string_view expecting = "struct FormField";
  static FormField defaults() { return {}; }
  // Only "key" and "value" are required; "is_file" and "content_type" are defaulted.
  static constexpr auto fields = std::tuple{
      JsonField<&FormField::enabled>{"enabled", FieldKind::defaulted},
      JsonField<&FormField::key>{"key", FieldKind::required},
      JsonField<&FormField::value>{"value", FieldKind::required},
      JsonField<&FormField::is_file>{"is_file", FieldKind::defaulted},
      JsonField<&FormField::content_type>{"content_type", FieldKind::defaulted}};
};

template <>
struct JsonRecordShape<ResponseExtractor> {
  static constexpr std::string_view expecting = "struct ResponseExtractor";
  static ResponseExtractor defaults() { return {}; }
  // "path" and "variable" are required; "enabled", "source" and "secret" are defaulted.
  static constexpr auto fields = std::tuple{
      JsonField<&ResponseExtractor::enabled>{"enabled", FieldKind::defaulted},
      JsonField<&ResponseExtractor::source>{"source", FieldKind::defaulted},
      JsonField<&ResponseExtractor::path>{"path", FieldKind::required},
      JsonField<&ResponseExtractor::variable>{"variable", FieldKind::required},
      JsonField<&ResponseExtractor::secret>{"secret", FieldKind::defaulted}};
};

// Every field has its default, key by key: lists missing from a body object are
// empty (unlike request_body_default, which a request without a body gets).
template <>
struct JsonRecordShape<RequestBody> {
  static constexpr std::string_view expecting = "struct RequestBody";
  static RequestBody defaults() { return {}; }
  // All four members are defaulted, so a body object of {} reads as RequestBody{}.
  static constexpr auto fields = std::tuple{
      JsonField<&RequestBody::body_type>{"body_type", FieldKind::defaulted},
      JsonField<&RequestBody::raw>{"raw", FieldKind::defaulted},
      JsonField<&RequestBody::url_encoded>{"url_encoded", FieldKind::defaulted},
      JsonField<&RequestBody::multipart>{"multipart", FieldKind::defaulted}};
};

template <>
struct JsonRecordShape<AuthNone> {
  static constexpr std::string_view expecting = "unit variant AuthConfig::None";
  static AuthNone defaults() { return {}; }
  // The None variant has an empty field list; the tag alone selects it.
  static constexpr auto fields = std::tuple{};
};

template <>
struct JsonRecordShape<AuthBearer> {
  static constexpr std::string_view expecting = "struct variant AuthConfig::Bearer";
  static AuthBearer defaults() { return {}; }
  // A bearer setting needs its "token" beside the tag, e.g. {"type":"bearer","token":"t"}.
  static constexpr auto fields = std::tuple{JsonField<&AuthBearer::token>{"token", FieldKind::required}};
};

template <>
struct JsonRecordShape<AuthBasic> {
  static constexpr std::string_view expecting = "struct variant AuthConfig::Basic";
  static AuthBasic defaults() { return {}; }
  // In the array form, the elements after the tag fill these fields in this order, e.g.
  // ["basic","u","p"].
  static constexpr auto fields = std::tuple{JsonField<&AuthBasic::username>{"username", FieldKind::required},
                                            JsonField<&AuthBasic::password>{"password", FieldKind::required}};
};

template <>
struct JsonRecordShape<AuthApiKey> {
  static constexpr std::string_view expecting = "struct variant AuthConfig::ApiKey";
  static AuthApiKey defaults() { return {}; }
  // "add_to" is read with AddToRead instead of the default enum reader; "key" and "value" are
  // required.
  static constexpr auto fields =
      std::tuple{JsonField<&AuthApiKey::key>{"key", FieldKind::required},
                 JsonField<&AuthApiKey::value>{"value", FieldKind::required},
                 JsonField<&AuthApiKey::add_to, AddToRead>{"add_to", FieldKind::defaulted}};
};

template <>
struct JsonRecordShape<ApiRequest> {
  static constexpr std::string_view expecting = "struct ApiRequest";
  // A request object without "body" gets request_body_default() instead of an empty RequestBody{},
  // because defaults() sets it before any member is read.
  static ApiRequest defaults() {
    ApiRequest r;
    r.body = request_body_default();
    return r;
  }
  // id, name, method and url are required; every other key is defaulted, including auth, body and
  // on_401_refresh_request_id.
  static constexpr auto fields = std::tuple{
      JsonField<&ApiRequest::id>{"id", FieldKind::required},
      JsonField<&ApiRequest::name>{"name", FieldKind::required},
      JsonField<&ApiRequest::folder_path>{"folder_path", FieldKind::defaulted},
      JsonField<&ApiRequest::method>{"method", FieldKind::required},
      JsonField<&ApiRequest::url>{"url", FieldKind::required},
      JsonField<&ApiRequest::params>{"params", FieldKind::defaulted},
      JsonField<&ApiRequest::headers>{"headers", FieldKind::defaulted},
      JsonField<&ApiRequest::auth>{"auth", FieldKind::defaulted},
      JsonField<&ApiRequest::body>{"body", FieldKind::defaulted},
      JsonField<&ApiRequest::extractors>{"extractors", FieldKind::defaulted},
      JsonField<&ApiRequest::on_401_refresh_request_id>{"on_401_refresh_request_id", FieldKind::defaulted}};
};

template <>
struct JsonRecordShape<EnvVar> {
  static constexpr std::string_view expecting = "struct EnvVar";
  static EnvVar defaults() { return {}; }
  static constexpr auto fields = std::tuple{JsonField<&EnvVar::enabled>{"enabled", FieldKind::defaulted},
                                            JsonField<&EnvVar::key>{"key", FieldKind::required},
                                            JsonField<&EnvVar::value>{"value", FieldKind::required},
                                            JsonField<&EnvVar::secret>{"secret", FieldKind::defaulted}};
};

// file_stem is no field of the JSON form: a "file_stem" key is skipped.
template <>
struct JsonRecordShape<Environment> {
  static constexpr std::string_view expecting = "struct Environment";
  static Environment defaults() { return {}; }
  // Only "variables" may be missing; "id" and "name" are required.
  static constexpr auto fields = std::tuple{JsonField<&Environment::id>{"id", FieldKind::required},
                                            JsonField<&Environment::name>{"name", FieldKind::required},
                                            JsonField<&Environment::variables>{"variables", FieldKind::defaulted}};
};

template <>
struct JsonRecordShape<Collection> {
  static constexpr std::string_view expecting = "struct Collection";
  static Collection defaults() { return {}; }
  // "description", "folders" and "requests" are defaulted, so {"id":…,"name":…} is enough.
  static constexpr auto fields = std::tuple{JsonField<&Collection::id>{"id", FieldKind::required},
                                            JsonField<&Collection::name>{"name", FieldKind::required},
                                            JsonField<&Collection::description>{"description", FieldKind::defaulted},
                                            JsonField<&Collection::folders>{"folders", FieldKind::defaulted},
                                            JsonField<&Collection::requests>{"requests", FieldKind::defaulted}};
};

template <>
struct JsonRecordShape<HistoryEntry> {
  static constexpr std::string_view expecting = "struct HistoryEntry";
  static HistoryEntry defaults() { return {}; }
  // status, duration_ms and size_bytes use the optional_in_object kind and cut_body_bytes uses
  // object_only; duration_ms may hold an integer wider than 64 bits, as the writer's header
  // describes.
  static constexpr auto fields = std::tuple{
      JsonField<&HistoryEntry::id>{"id", FieldKind::required},
      JsonField<&HistoryEntry::timestamp>{"timestamp", FieldKind::required},
      JsonField<&HistoryEntry::request>{"request", FieldKind::required},
      JsonField<&HistoryEntry::status>{"status", FieldKind::optional_in_object},
      JsonField<&HistoryEntry::duration_ms>{"duration_ms", FieldKind::optional_in_object},
      JsonField<&HistoryEntry::size_bytes>{"size_bytes", FieldKind::optional_in_object},
      JsonField<&HistoryEntry::cut_body_bytes>{"cut_body_bytes", FieldKind::object_only}};
};

template <>
struct JsonRecordShape<SavedWorkspaceTab> {
  static constexpr std::string_view expecting = "struct SavedWorkspaceTab";
  // Sets the sub-tab defaults before reading, so a key in the JSON replaces them and a missing key
  // leaves them.
  static SavedWorkspaceTab defaults() {
    SavedWorkspaceTab t;
    t.req_sub_tab = kDefaultReqSubTab;
    t.resp_sub_tab = kDefaultRespSubTab;
    return t;
  }
  static constexpr auto fields = std::tuple{
      JsonField<&SavedWorkspaceTab::request>{"request", FieldKind::required},
      JsonField<&SavedWorkspaceTab::collection_id>{"collection_id", FieldKind::defaulted},
      JsonField<&SavedWorkspaceTab::dirty>{"dirty", FieldKind::defaulted},
      JsonField<&SavedWorkspaceTab::req_sub_tab>{"req_sub_tab", FieldKind::defaulted},
      JsonField<&SavedWorkspaceTab::resp_sub_tab>{"resp_sub_tab", FieldKind::defaulted}};
};

template <>
struct JsonRecordShape<WorkspacePrefs> {
  static constexpr std::string_view expecting = "struct WorkspacePrefs";
  static WorkspacePrefs defaults() { return {}; }
  // active_env_id is optional_in_object; "open_tabs" and "active_tab_idx" are defaulted.
  static constexpr auto fields = std::tuple{
      JsonField<&WorkspacePrefs::active_env_id>{"active_env_id", FieldKind::optional_in_object},
      JsonField<&WorkspacePrefs::open_tabs>{"open_tabs", FieldKind::defaulted},
      JsonField<&WorkspacePrefs::active_tab_idx>{"active_tab_idx", FieldKind::defaulted}};
};

// ---------------------------------------------------------------------------
// Authentication: tagged by "type", the other members buffered until the tag is known.

namespace {

template <class Src>
JsonReadResult<AuthType> read_auth_tag(Src& src) {
  // The tag must be a JSON string; read_string's own error is returned unchanged.
  auto name = src.read_string("variant identifier");
  if (!name) return std::unexpected(std::move(name.error()));
  auto tag = json_enum_from_name<AuthType>(*name);
  // The name lookup yields no position (false); fix attaches the source's current one, just past
  // the tag string.
  if (!tag) return std::unexpected(src.fix(JsonReadError{std::move(tag.error()), false}));
  return *tag;
}

// The variant's fields from the member buffer: an object (members other than
// "type", in order, keys may repeat) or an array (the elements after the tag).
// Failures are unpositioned; read_auth places them after the auth value.
template <class Variant>
JsonReadResult<Variant> variant_from_buffer(const JsonContent& buffer) {
  // Buffer mode reads the captured members instead of source text, in the form chosen by
  // buffer.kind.
  JsonContentReader reader(buffer, JsonContentReader::Mode::buffer);
  Variant out{};
  // Only the message is kept and the position is cleared, because a position inside the buffer
  // means nothing in the source text.
  if (auto s = read_json_record(reader, out); !s) return std::unexpected(JsonReadError{s.error().message, false});
  return out;
}

JsonReadResult<AuthConfig> auth_from_buffer(AuthType tag, const JsonContent& buffer) {
  // Turns a variant result into an AuthConfig result and passes any error through unchanged.
  auto wrap = [](auto r) -> JsonReadResult<AuthConfig> {
    if (!r) return std::unexpected(std::move(r.error()));
    return AuthConfig(std::move(*r));
  };
  switch (tag) {
    case AuthType::None: return wrap(variant_from_buffer<AuthNone>(buffer));
    case AuthType::Bearer: return wrap(variant_from_buffer<AuthBearer>(buffer));
    case AuthType::Basic: return wrap(variant_from_buffer<AuthBasic>(buffer));
    case AuthType::ApiKey: return wrap(variant_from_buffer<AuthApiKey>(buffer));
  }
  // Reached only if the tag holds none of the four enumerators; the result is then None.
  return AuthConfig(AuthNone{});
}

template <class Src>
JsonReadStatus read_auth(Src& src, AuthConfig& out) {
  // begin_record reports whether the value is an object or an array; both forms are accepted.
  auto form = src.begin_record("internally tagged enum AuthConfig");
  if (!form) return std::unexpected(std::move(form.error()));
  std::optional<AuthType> tag;
  JsonContent buffer;
  // The buffer takes the same form as the source, so the variant reader matches object members by
  // key and array elements by position.
  buffer.kind = *form == JsonForm::object ? JsonContent::Kind::object : JsonContent::Kind::array;
  // Wrapped in a lambda so that every exit, failed or not, reaches end_record below with its
  // status.
  JsonReadStatus status = [&]() -> JsonReadStatus {
    if (*form == JsonForm::object) {
      std::string key;
      for (;;) {
        auto more = src.next_key(key);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) break;
        // The tag is read on the spot and never buffered, so it may come after the other members:
        // {"token":"a","type":"bearer"} still reads as Bearer.
        if (key == "type") {
          // A second "type" fails even when it repeats the same name.
          if (tag) return json_fail(json_duplicate_field("type"));
          auto t = read_auth_tag(src);
          if (!t) return std::unexpected(std::move(t.error()));
          tag = *t;
          continue;
        }
        // Every other member is captured whole, duplicates included; whether a repeated or unknown
        // key is accepted is left to the variant reader.
        auto value = src.capture_value();
        if (!value) return std::unexpected(std::move(value.error()));
        buffer.keys.push_back(std::move(key));
        buffer.items.push_back(std::move(*value));
      }
      // An object that ends without "type" fails with a missing-field error, even when it has
      // other members.
      if (!tag) return json_fail(json_missing_field("type"));
      return {};
    }
    // Array form: the first element is the tag, and the rest become buffer items, e.g.
    // ["basic","u","p"] buffers "u" and "p".
    auto more = src.next_element();
    if (!more) return std::unexpected(std::move(more.error()));
    // An empty array has no tag, so it fails as a missing "type".
    if (!*more) return json_fail(json_missing_field("type"));
    auto t = read_auth_tag(src);
    if (!t) return std::unexpected(std::move(t.error()));
    tag = *t;
    for (;;) {
      more = src.next_element();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) return {};
      auto value = src.capture_value();
      if (!value) return std::unexpected(std::move(value.error()));
      // Array elements are buffered without keys; only the object form fills buffer.keys.
      buffer.items.push_back(std::move(*value));
    }
  }();
  // If the lambda failed, that failure is returned here; the lambda succeeds only with tag set, so
  // the dereference below always has a value.
  if (auto end = src.end_record(*form, std::move(status), 0); !end) return end;
  // The buffer is read once the whole value is read: its failures stand after it.
  auto config = auth_from_buffer(*tag, buffer);
  if (!config) return std::unexpected(src.fix(std::move(config.error())));
  out = std::move(*config);
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------
// Building blocks

JsonReadStatus read_json(JsonPullReader& src, ApiRequest& out) { return read_json_record(src, out); }
// One overload per source kind for each type: JsonPullReader reads a stream and JsonContentReader
// reads buffered content, and both call the same shape-driven reader.
JsonReadStatus read_json(JsonContentReader& src, ApiRequest& out) { return read_json_record(src, out); }
// Authentication has no field shape of its own and goes through the tag-first reader above.
JsonReadStatus read_json(JsonPullReader& src, AuthConfig& out) { return read_auth(src, out); }
JsonReadStatus read_json(JsonContentReader& src, AuthConfig& out) { return read_auth(src, out); }
JsonReadStatus read_json(JsonPullReader& src, RequestBody& out) { return read_json_record(src, out); }
JsonReadStatus read_json(JsonContentReader& src, RequestBody& out) { return read_json_record(src, out); }
JsonReadStatus read_json(JsonPullReader& src, KeyValue& out) { return read_json_record(src, out); }
JsonReadStatus read_json(JsonContentReader& src, KeyValue& out) { return read_json_record(src, out); }
JsonReadStatus read_json(JsonPullReader& src, FormField& out) { return read_json_record(src, out); }
JsonReadStatus read_json(JsonContentReader& src, FormField& out) { return read_json_record(src, out); }
JsonReadStatus read_json(JsonPullReader& src, ResponseExtractor& out) { return read_json_record(src, out); }
JsonReadStatus read_json(JsonContentReader& src, ResponseExtractor& out) { return read_json_record(src, out); }
JsonReadStatus read_json(JsonPullReader& src, EnvVar& out) { return read_json_record(src, out); }
JsonReadStatus read_json(JsonContentReader& src, EnvVar& out) { return read_json_record(src, out); }
JsonReadStatus read_json(JsonPullReader& src, Environment& out) { return read_json_record(src, out); }
JsonReadStatus read_json(JsonContentReader& src, Environment& out) { return read_json_record(src, out); }
JsonReadStatus read_json(JsonPullReader& src, Collection& out) { return read_json_record(src, out); }
JsonReadStatus read_json(JsonContentReader& src, Collection& out) { return read_json_record(src, out); }
JsonReadStatus read_json(JsonPullReader& src, HistoryEntry& out) { return read_json_record(src, out); }
JsonReadStatus read_json(JsonContentReader& src, HistoryEntry& out) { return read_json_record(src, out); }
JsonReadStatus read_json(JsonPullReader& src, SavedWorkspaceTab& out) { return read_json_record(src, out); }
JsonReadStatus read_json(JsonContentReader& src, SavedWorkspaceTab& out) { return read_json_record(src, out); }
JsonReadStatus read_json(JsonPullReader& src, WorkspacePrefs& out) { return read_json_record(src, out); }
JsonReadStatus read_json(JsonContentReader& src, WorkspacePrefs& out) { return read_json_record(src, out); }
// Enums are read by name, using the JsonEnumNames tables above.
JsonReadStatus read_json(JsonPullReader& src, HttpMethod& out) { return read_json_enum(src, out); }
JsonReadStatus read_json(JsonContentReader& src, HttpMethod& out) { return read_json_enum(src, out); }
JsonReadStatus read_json(JsonPullReader& src, BodyType& out) { return read_json_enum(src, out); }
JsonReadStatus read_json(JsonContentReader& src, BodyType& out) { return read_json_enum(src, out); }
JsonReadStatus read_json(JsonPullReader& src, ExtractorSource& out) { return read_json_enum(src, out); }
JsonReadStatus read_json(JsonContentReader& src, ExtractorSource& out) { return read_json_enum(src, out); }

// ---------------------------------------------------------------------------
// Whole files and bodies

ReadResult<Collection> collection_from_json_text(std::string_view text) { return read_json_text_as<Collection>(text); }
// Reads a collection from a value tree that has already been parsed, not from text.
ReadResult<Collection> collection_from_json_value(const nlohmann::ordered_json& v) {
  return read_json_value_as<Collection>(v);
}
ReadResult<Environment> environment_from_json_text(std::string_view text) {
  return read_json_text_as<Environment>(text);
}
// Environments alone have an entry point here that reads from raw bytes.
ReadResult<Environment> environment_from_json_bytes(std::string_view bytes) {
  return read_json_bytes_as<Environment>(bytes);
}
// A history file's top level is a JSON array of entries, read as a vector.
ReadResult<std::vector<HistoryEntry>> history_from_json_text(std::string_view text) {
  return read_json_text_as<std::vector<HistoryEntry>>(text);
}
ReadResult<WorkspacePrefs> workspace_prefs_from_json_text(std::string_view text) {
  return read_json_text_as<WorkspacePrefs>(text);
}

}  // namespace sorvel
