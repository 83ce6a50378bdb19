/*
 * Turns the workspace records into JSON in two ways: as text through JsonWriter, or as nlohmann
 * ordered_json trees. JsonWriter keeps a stack of open levels, adds commas and, in pretty mode,
 * newlines with indentation, while the tree builders append members in order into reserved
 * storage. The request, collection, environment and history records have both a text writer and a
 * value builder, with the same keys in the same order and the same optional keys left out when
 * empty. Every string goes through append_json_string, which copies plain ASCII in one step,
 * replaces invalid UTF-8 lossily, and otherwise sizes the escaped output first and fills it with
 * 16-byte block loops, using a byte-shuffle table on x86-64 with SSSE3. In trees, unsigned numbers
 * wider than 64 bits and number tokens kept verbatim travel as binary nodes with their own
 * subtypes, which value_json turns back into digits.
 */
#include "model/json_write.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#include <tmmintrin.h>
#endif

#include "model/json_read_scan.hpp"
#include "model/rfc3339_write.hpp"
#include "model/text.hpp"

namespace sorvel {

using Json = nlohmann::ordered_json;

namespace {

// One key and its value, into the object being built or the writer.
void value_put_id(Json& object, const Uuid& id);
void value_put_request(Json& object, const ApiRequest& request);
void value_put_rows(Json& object, std::string_view key, const std::vector<KeyValue>& rows);
void value_put_extractors(Json& object, const std::vector<ResponseExtractor>& extractors);
void value_put_auth_type(Json& object, const AuthConfig& auth);
void value_put_refresh_id(Json& object, const Uuid& id);
void value_put_timestamp(Json& object, const LocalDateTime& date_time);
void put_id(JsonWriter& w, const Uuid& id);
void put_request(JsonWriter& w, const ApiRequest& request);
void put_rows(JsonWriter& w, std::string_view key, const std::vector<KeyValue>& rows);
void put_timestamp(JsonWriter& w, const LocalDateTime& date_time);
void put_auth_type(JsonWriter& w, const AuthConfig& auth);
std::string_view auth_type_word(const AuthConfig& auth);  // "none", "bearer", "basic", "api_key"

// Binary subtype that marks an unsigned integer too wide for a JSON number
// node: 16 bytes, most significant first.
constexpr std::uint64_t kBigUintSubtype = 0x5B128;
// Binary subtype that marks a number token kept as written: its bytes.
constexpr std::uint64_t kNumberTextSubtype = 0x5B10A;

// Bytes the escape of c adds to it: \" \\ and the short control escapes
// one, other controls five (\u00xx).
constexpr std::size_t escape_extra(unsigned char c) {
  switch (c) {
    case '"': case '\\': case '\b': case '\t': case '\n': case '\f': case '\r': return 1;
    default: return 5;
  }
}

// The letter of a two-byte escape (\" \\ \b \t \n \f \r), 0 for a byte
// that needs none or \u00xx.
constexpr auto kShortEscape = [] {
  std::array<char, 256> t{};
  t['"'] = '"';
  t['\\'] = '\\';
  t['\b'] = 'b';
  t['\t'] = 't';
  t['\n'] = 'n';
  t['\f'] = 'f';
  t['\r'] = 'r';
  return t;
}();

// Set bits of a 16-bit mask (no popcount instruction in the base x86-64 set).
constexpr auto kBitsIn = [] {
  // Popcount of every byte value, built at compile time.
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::popcount(static_cast<unsigned>(i)));
  return t;
}();

// Counts only the low 16 bits. For example, m = 0x0103 gives kBitsIn[0x03] + kBitsIn[0x01] = 2 + 1
// = 3.
std::size_t bits_in16(std::uint32_t m) { return kBitsIn[m & 0xFF] + kBitsIn[(m >> 8) & 0xFF]; }

// Writes the escape of one special byte at w; returns the end.
[[gnu::always_inline]] inline char* put_escape(char* w, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  w[0] = '\\';
  if (const char letter = kShortEscape[c]) {
    w[1] = letter;
    return w + 2;
  }
  const char u[5] = {'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
  std::memcpy(w + 1, u, 5);
  return w + 6;
}

// Written in two passes: one counts the escapes so the output is sized once,
// the next copies each plain run whole and writes the escapes between them.
void append_escaped_valid(std::string& out, std::string_view s) {
  // An empty string adds nothing and leaves the capacity alone.
  if (s.empty()) return;
  const std::size_t extra = json_escape_extra(s);
  const std::size_t start = out.size();
  // Grows to at least double the capacity, so that repeated appends to one growing buffer do not
  // reallocate every time.
  if (out.capacity() < start + s.size() + extra) out.reserve(std::max(start + s.size() + extra, 2 * out.capacity()));
  // The buffer is sized to exactly size + extra past start. write_json_escaped must fill exactly
  // that many bytes, so it depends on json_escape_extra counting the same escapes it writes.
  out.resize_and_overwrite(start + s.size() + extra, [&](char* buf, std::size_t n) {
    write_json_escaped(buf + start, s);
    return n;
  });
}

// An ordered_json object is stored as a vector of pairs, so reserving room avoids regrowth while
// members are appended.
Json make_object(std::size_t room) {
  Json o = Json::object();
  o.get_ref<Json::object_t&>().reserve(room);
  return o;
}

Json make_array(std::size_t room) {
  Json a = Json::array();
  a.get_ref<Json::array_t&>().reserve(room);
  return a;
}

// Keys are unique by construction, so members go straight to the end.
void put(Json& object, std::string_view key, Json value) {
  // emplace_back skips the key lookup of operator[], so a repeated key would be stored twice.
  object.get_ref<Json::object_t&>().emplace_back(std::string(key), std::move(value));
}

Json folder_path_to_json(const FolderPath& path) {
  Json a = make_array(path.size());
  // Segments go through json_text, so a segment with invalid UTF-8 is stored in its lossy form.
  for (const auto& segment : path) a.push_back(json_text(segment));
  return a;
}

Json uuid_to_json(const Uuid& id) { return Json(to_string(id)); }

Json optional_uuid_to_json(const std::optional<Uuid>& id) {
  return id ? uuid_to_json(*id) : Json(nullptr);
}

void write_folder_path(const FolderPath& path, JsonWriter& w) {
  w.begin_array();
  for (const auto& segment : path) w.value_string(segment);
  w.end_array();
}

// The description key is written only when it is not empty, matching key_value_to_json_value.
void write_key_value(const KeyValue& row, JsonWriter& w) {
  w.begin_object();
  w.key("enabled");
  w.value_bool(row.enabled);
  w.key("key");
  w.value_string(row.key);
  w.key("value");
  w.value_string(row.value);
  if (!row.description.empty()) {
    w.key("description");
    w.value_string(row.description);
  }
  w.end_object();
}

void write_form_field(const FormField& field, JsonWriter& w) {
  w.begin_object();
  w.key("enabled");
  w.value_bool(field.enabled);
  w.key("key");
  w.value_string(field.key);
  w.key("value");
  w.value_string(field.value);
  w.key("is_file");
  w.value_bool(field.is_file);
  if (!field.content_type.empty()) {
    w.key("content_type");
    w.value_string(field.content_type);
  }
  w.end_object();
}

void write_extractor(const ResponseExtractor& e, JsonWriter& w) {
  w.begin_object();
  w.key("enabled");
  w.value_bool(e.enabled);
  w.key("source");
  w.value_string(to_string(e.source));
  w.key("path");
  w.value_string(e.path);
  w.key("variable");
  w.value_string(e.variable);
  w.key("secret");
  w.value_bool(e.secret);
  w.end_object();
}

// The type word comes first, then the fields of the active alternative. An alternative with no
// fields writes the type alone.
void write_auth(const AuthConfig& auth, JsonWriter& w) {
  w.begin_object();
  put_auth_type(w, auth);
  if (const auto* b = std::get_if<AuthBearer>(&auth)) {
    w.key("token");
    w.value_string(b->token);
  } else if (const auto* b = std::get_if<AuthBasic>(&auth)) {
    w.key("username");
    w.value_string(b->username);
    w.key("password");
    w.value_string(b->password);
  } else if (const auto* k = std::get_if<AuthApiKey>(&auth)) {
    w.key("key");
    w.value_string(k->key);
    w.key("value");
    w.value_string(k->value);
    w.key("add_to");
    w.value_string(to_string(k->add_to));
  }
  w.end_object();
}

void write_body(const RequestBody& body, JsonWriter& w) {
  w.begin_object();
  w.key("body_type");
  w.value_string(to_string(body.body_type));
  w.key("raw");
  w.value_string(body.raw);
  // put_rows writes the url_encoded key itself before the list.
  put_rows(w, "url_encoded", body.url_encoded);
  w.key("multipart");
  w.begin_array();
  for (const auto& field : body.multipart) write_form_field(field, w);
  w.end_array();
  w.end_object();
}

template <class T, class F>
void write_list(const std::vector<T>& items, JsonWriter& w, F write_one) {
  w.begin_array();
  for (const auto& item : items) write_one(item, w);
  w.end_array();
}

template <class T, class F>
Json list_to_json(const std::vector<T>& items, F to_value) {
  Json a = make_array(items.size());
  for (const auto& item : items) a.push_back(to_value(item));
  return a;
}

template <class T, class F>
std::string pretty_document(const T& record, F write_one) {
  // The pretty writer appends into out, which is returned once the record has been written.
  std::string out;
  out.reserve(128);
  PrettyJsonWriter w(out);
  write_one(record, w);
  return out;
}

}  // namespace

// ---- Low-level text ---------------------------------------------------------

std::size_t json_escape_extra(std::string_view s) {
  // Full 16-byte blocks are counted with masks: each special adds at least 1, and each control
  // without a short escape adds 4 more. For a block holding one quote and one 0x01 byte, that is 2
  // + 4 = 6, the same as 1 + 5. The tail under 16 bytes is scanned byte by byte.
  const char* p = s.data();
  const char* const end = p + s.size();
  std::size_t extra = 0;
  for (; end - p >= 16; p += 16) {
    const std::uint32_t special = json_scan::special_mask16(p);
    if (!special) continue;
    extra += bits_in16(special);
    // Controls without a short escape take \u00xx: four bytes more.
    for (std::uint32_t c = json_scan::control_mask16(p); c; c &= c - 1)
      extra += escape_extra(static_cast<unsigned char>(p[std::countr_zero(c)])) - 1;
  }
  // Each search resumes one byte past the special just counted.
  for (const char* at = json_scan::find_special(p, end); at != end; at = json_scan::find_special(at + 1, end))
    extra += escape_extra(static_cast<unsigned char>(*at));
  return extra;
}

namespace {

// One block of sixteen bytes with specials: each run before a special goes
// out as a 16-byte store of which only the run counts, the escape is written
// over the rest, and so on.
char* escape_block(char* w, const char* p, std::uint32_t special) {
  // Example with 'a','b','"' at the start of the block (special = bit 2). Sixteen bytes are copied
  // to w, and the escape lands at w + 2 and ends at w + 4. run moves to p + 3, the last copy takes
  // 16 bytes from there, and w advances by 13, giving 17 bytes in all. That final read runs to p +
  // 19, which is why callers keep 32 input bytes in hand.
  const char* run = p;
  do {
    const char* at = p + std::countr_zero(special);
    std::memcpy(w, run, 16);
    w = put_escape(w + (at - run), static_cast<unsigned char>(*at));
    run = at + 1;
    special &= special - 1;
  } while (special);
  std::memcpy(w, run, 16);
  return w + (p + 16 - run);
}

#if defined(__x86_64__) && defined(__GNUC__)

// Blocks whose only specials are quotes and backslashes (most of a JSON body
// carried as a string) are escaped eight bytes at a time with one byte
// shuffle: for each mask of specials in eight bytes, where each output byte
// comes from. Source bytes 0-7 are the input, 8 a backslash; 0x80 writes 0.
struct Expansion {
  // For each 8-bit mask: a shuffle control row, and the number of output bytes it produces.
  std::array<std::array<std::uint8_t, 16>, 256> control{};
  std::array<std::uint8_t, 256> length{};
};

constexpr Expansion kExpansion = [] {
  Expansion e;
  // A quote or backslash escapes as a backslash followed by the byte itself, so one shuffle is
  // enough. For m = 0b10, the row is 0, 8, 1, 2, …, 7 with length 9, and the rest is 0x80.
  for (int m = 0; m < 256; ++m) {
    std::size_t j = 0;
    for (int i = 0; i < 8; ++i) {
      if (m & (1 << i)) e.control[m][j++] = 8;
      e.control[m][j++] = static_cast<std::uint8_t>(i);
    }
    e.length[m] = static_cast<std::uint8_t>(j);
    for (; j < 16; ++j) e.control[m][j] = 0x80;
  }
  return e;
}();

[[gnu::target("ssse3")]] inline char* put_expanded(char* w, __m128i source, std::uint32_t mask) {
  // The source's low eight bytes are input and its high eight are backslashes, so index 8 yields a
  // backslash. Bytes past length are stored as zeros and later overwritten or left outside the
  // final size.
  const __m128i control = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kExpansion.control[mask].data()));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_shuffle_epi8(source, control));
  return w + kExpansion.length[mask];
}

[[gnu::target("ssse3")]] const char* escape_blocks_ssse3(char*& w, const char* p, const char* end) {
  const __m128i backslashes = _mm_set1_epi8('\\');
  // Same 32-byte margin as the general loop, so 16-byte loads and stores stay within bounds.
  while (end - p >= 32) {
    const std::uint32_t special = json_scan::special_mask16(p);
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (!special) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w), x);
      w += 16;
      p += 16;
      continue;
    }
    if (json_scan::control_mask16(p)) return p;  // \u00xx and short escapes: the general loop
    // The low half uses the mask's low 8 bits, and the high half uses bits 8 to 15.
    w = put_expanded(w, _mm_unpacklo_epi64(x, backslashes), special & 0xFF);
    w = put_expanded(w, _mm_unpackhi_epi64(x, backslashes), special >> 8);
    p += 16;
  }
  return p;
}

// Checked once during static initialization.
const bool kHasSsse3 = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));

#endif

}  // namespace

// Writes the escaped form of s at w and returns its end. The caller must supply s.size() +
// json_escape_extra(s) bytes.
char* write_json_escaped(char* w, std::string_view s) {
  const char* p = s.data();
  const char* const end = p + s.size();
  // Sixteen bytes at a time, while 32 are left: the input read stays before
  // p + 32 and the output written never passes the room the input left
  // still needs.
#if defined(__x86_64__) && defined(__GNUC__)
  if (kHasSsse3) {
    // Blocks without controls go eight bytes a step; one with a control goes
    // through the general step, then the fast ones resume.
    for (p = escape_blocks_ssse3(w, p, end); end - p >= 32; p = escape_blocks_ssse3(w, p, end)) {
      // escape_blocks_ssse3 stopped at a block holding a control byte. That block goes through
      // escape_block here, then the loop condition checks the 32-byte margin again.
      w = escape_block(w, p, json_scan::special_mask16(p));
      p += 16;
    }
  }
#endif
  // Covers machines without SSSE3 and whatever blocks are left after the SSSE3 loop.
  for (; end - p >= 32; p += 16) {
    const std::uint32_t special = json_scan::special_mask16(p);
    if (special) {
      w = escape_block(w, p, special);
    } else {
      std::memcpy(w, p, 16);
      w += 16;
    }
  }
  // Fewer than 32 bytes remain. Copies here are exact-length, so nothing is written past the sized
  // end.
  for (;;) {
    const char* at = json_scan::find_special(p, end);
    std::memcpy(w, p, static_cast<std::size_t>(at - p));
    w += at - p;
    if (at == end) return w;
    w = put_escape(w, static_cast<unsigned char>(*at));
    p = at + 1;
  }
}

void append_json_string(std::string& out, std::string_view text) {
  const char* const end = text.data() + text.size();
  // Most texts are plain ASCII with nothing to escape: one copy.
  const char* at = json_scan::find_special_or_non_ascii(text.data(), end);
  out += '"';
  if (at == end) {
    out.append(text);
  } else if (is_valid_utf8(text.substr(json_scan::ascii_prefix_length(text.data(), end)))) {
    append_escaped_valid(out, text);
  } else {
    // Invalid UTF-8 is replaced by its lossy form and then escaped.
    append_escaped_valid(out, utf8_lossy(text));
  }
  out += '"';
}

std::string u128_to_decimal(unsigned __int128 n) {
  // Digits go in least significant first and are read back in reverse. 2^128 − 1 has 39 digits, so
  // 40 bytes are enough, and the do-while makes zero come out as "0".
  char buf[40];
  int len = 0;
  do {
    buf[len++] = static_cast<char>('0' + static_cast<int>(n % 10));
    n /= 10;
  } while (n != 0);
  std::string out;
  out.reserve(static_cast<std::size_t>(len));
  while (len > 0) out += buf[--len];
  return out;
}

// Shortest round-trip digits, laid out as the JSON platform lays out its
// floats: plain decimals while the point sits within 15 digits (always with a
// fraction, so 1.0 stays "1.0"), otherwise d.ddde+XX.
void append_json_double(std::string& out, double d) {
  // NaN and infinities have no JSON number, so they are written as null.
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  char buf[64];
  // Scientific format gives the shortest digits that round-trip, such as "1.5e-03" for 0.0015.
  const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  if (!sci.empty() && sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const std::size_t e_pos = sci.find('e');
  char digit_buf[32];
  std::size_t digit_count = 0;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digit_buf[digit_count++] = c;
  }
  const std::string_view digits(digit_buf, digit_count);
  int exp10 = 0;
  // The '+' sign is skipped because from_chars does not accept a leading '+'.
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);
  const int k = static_cast<int>(digits.size());
  // n is the number of digits before the decimal point. For "1.5e-03", exp10 = −3, so n = −2.
  const int n = exp10 + 1;  // position of the decimal point after the first k digits
  constexpr int kMinExp = -4;
  constexpr int kMaxExp = 15;

  // All digits come before the point. For example, 100.0 gives digits "1", k = 1, n = 3, and the
  // output is "1" + "00" + ".0" = "100.0".
  if (k <= n && n <= kMaxExp) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
    out += ".0";
  } else if (0 < n && n <= kMaxExp) {
    out.append(digits.substr(0, static_cast<std::size_t>(n)));
    out += '.';
    out.append(digits.substr(static_cast<std::size_t>(n)));
  } else if (kMinExp < n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out.append(digits.substr(1));
    }
    out += 'e';
    int e = n - 1;
    out += e < 0 ? '-' : '+';
    if (e < 0) e = -e;
    if (e < 10) out += '0';
    out += std::to_string(e);
  }
}

// ---- JsonWriter ---------------------------------------------------------------

void JsonWriter::newline_indent(std::size_t depth) {
  // Two spaces per open level.
  out_ += '\n';
  out_.append(depth * 2, ' ');
}

// A value right after a key takes no separator, and a top-level value takes none either. Inside a
// level, every value after the first is preceded by a comma, and in pretty mode also by a newline
// and indentation.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (level.count > 0) out_ += ',';
  if (pretty_) newline_indent(levels_.size());
  ++level.count;
}

// A key counts as one member of its level. after_key_ makes the next value skip the separator
// step.
void JsonWriter::key(std::string_view name) {
  if (!levels_.empty()) {
    Level& level = levels_.back();
    if (level.count > 0) out_ += ',';
    if (pretty_) newline_indent(levels_.size());
    ++level.count;
  }
  append_json_string(out_, name);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
}

// The opening bracket is itself a value of the enclosing level, so it gets that level's separator
// first.
void JsonWriter::open(char bracket, bool is_object) {
  before_value();
  out_ += bracket;
  levels_.push_back({is_object, 0});
}

void JsonWriter::close(char bracket) {
  // The level is copied before it is popped. The closing bracket goes on its own line only when
  // the level had members, so empty containers come out as {} and [].
  const Level level = levels_.back();
  levels_.pop_back();
  if (pretty_ && level.count > 0) newline_indent(levels_.size());
  out_ += bracket;
}

void JsonWriter::begin_object() { open('{', true); }
void JsonWriter::end_object() { close('}'); }
void JsonWriter::begin_array() { open('[', false); }
void JsonWriter::end_array() { close(']'); }

void JsonWriter::value_string(std::string_view text) {
  before_value();
  append_json_string(out_, text);
}

void JsonWriter::value_bool(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void JsonWriter::value_null() {
  before_value();
  out_ += "null";
}

void JsonWriter::value_u64(std::uint64_t n) {
  before_value();
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, res.ptr);
}

void JsonWriter::value_u128(unsigned __int128 n) {
  before_value();
  out_ += u128_to_decimal(n);
}

void JsonWriter::value_i64(std::int64_t n) {
  before_value();
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, res.ptr);
}

void JsonWriter::value_double(double d) {
  before_value();
  append_json_double(out_, d);
}

// The UUID text is written between quotes without passing through the string escaper.
void JsonWriter::value_uuid(const Uuid& id) {
  before_value();
  out_ += '"';
  out_ += to_string(id);
  out_ += '"';
}

void JsonWriter::value_timestamp(const LocalDateTime& t) {
  before_value();
  out_ += '"';
  out_ += format_rfc3339(t);
  out_ += '"';
}

// The text is inserted verbatim, so it must already be valid JSON.
void JsonWriter::value_json_text(std::string_view text) {
  before_value();
  out_ += text;
}

// Walks the tree recursively through the same calls as the record writers. A binary node is
// written as a wide unsigned number or as its kept token when it carries one of those subtypes,
// and as null otherwise.
void JsonWriter::value_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object:
      begin_object();
      for (const auto& [k, v] : value.items()) {
        key(k);
        value_json(v);
      }
      end_object();
      return;
    case Json::value_t::array:
      begin_array();
      for (const auto& element : value) value_json(element);
      end_array();
      return;
    case Json::value_t::string:
      value_string(value.get_ref<const Json::string_t&>());
      return;
    case Json::value_t::boolean:
      value_bool(value.get<bool>());
      return;
    case Json::value_t::number_integer:
      value_i64(value.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      value_u64(value.get<std::uint64_t>());
      return;
    case Json::value_t::number_float:
      value_double(value.get<double>());
      return;
    case Json::value_t::binary:
      if (auto big = big_uint_from_json(value)) {
        value_u128(*big);
        return;
      }
      if (auto token = json_number_text(value)) {
        before_value();
        out_ += *token;
        return;
      }
      value_null();
      return;
    case Json::value_t::null:
    case Json::value_t::discarded:
      value_null();
      return;
  }
  // Reached only by a type value that none of the cases above handles.
  value_null();
}

// ---- Value trees ------------------------------------------------------------------

std::string json_to_compact_text(const Json& value) {
  std::string out;
  CompactJsonWriter w(out);
  w.value_json(value);
  return out;
}

std::string json_to_pretty_text(const Json& value) {
  std::string out;
  out.reserve(128);
  PrettyJsonWriter w(out);
  w.value_json(value);
  return out;
}

Json big_uint_to_json(unsigned __int128 n) {
  // Values that fit in 64 bits stay plain numbers. For n = 2^64, byte 7 is 1 and every other byte
  // is 0, most significant first.
  if (n <= UINT64_MAX) return Json(static_cast<std::uint64_t>(n));
  Json::binary_t::container_type bytes(16);
  for (int i = 15; i >= 0; --i) {
    bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n & 0xFF);
    n >>= 8;
  }
  return Json::binary(std::move(bytes), kBigUintSubtype);
}

std::optional<unsigned __int128> big_uint_from_json(const Json& value) {
  // Accepts both forms that big_uint_to_json produces.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (!value.is_binary()) return std::nullopt;
  const auto& bin = value.get_binary();
  // Any other subtype, or any length other than 16, is not a wide number.
  if (!bin.has_subtype() || bin.subtype() != kBigUintSubtype || bin.size() != 16) return std::nullopt;
  unsigned __int128 n = 0;
  for (std::uint8_t byte : bin) n = (n << 8) | byte;
  return n;
}

Json json_number_as_written(std::string_view token) {
  Json::binary_t::container_type bytes(token.begin(), token.end());
  return Json::binary(std::move(bytes), kNumberTextSubtype);
}

// The returned view points into the node's bytes and is valid only while the node lives and is
// unchanged.
std::optional<std::string_view> json_number_text(const Json& value) {
  if (!value.is_binary()) return std::nullopt;
  const auto& bin = value.get_binary();
  if (!bin.has_subtype() || bin.subtype() != kNumberTextSubtype) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(bin.data()), bin.size());
}

Json json_text(std::string_view text) {
  // Invalid UTF-8 is stored in its lossy form.
  if (is_valid_utf8(text)) return Json(std::string(text));
  return Json(utf8_lossy(text));
}

// ---- ApiRequest: value form ------------------------------------------------------

namespace {

std::string_view auth_type_word(const AuthConfig& auth) {
  // Chooses the word from the variant index alone, so it follows the alternative order of
  // AuthConfig. Index 0 and any index past 3 give "none".
  switch (auth.index()) {
    case 1: return "bearer";
    case 2: return "basic";
    case 3: return "api_key";
    default: return "none";
  }
}

}  // namespace

Json key_value_to_json_value(const KeyValue& row) {
  const bool with_description = !row.description.empty();
  // Room for three members, or four when a description is written.
  Json o = make_object(with_description ? 4 : 3);
  put(o, "enabled", row.enabled);
  put(o, "key", json_text(row.key));
  put(o, "value", json_text(row.value));
  if (with_description) put(o, "description", json_text(row.description));
  return o;
}

Json form_field_to_json_value(const FormField& field) {
  Json o = make_object(5);
  put(o, "enabled", field.enabled);
  put(o, "key", json_text(field.key));
  put(o, "value", json_text(field.value));
  put(o, "is_file", field.is_file);
  if (!field.content_type.empty()) put(o, "content_type", json_text(field.content_type));
  return o;
}

Json extractor_to_json_value(const ResponseExtractor& e) {
  Json o = make_object(5);
  put(o, "enabled", e.enabled);
  put(o, "source", std::string(to_string(e.source)));
  put(o, "path", json_text(e.path));
  put(o, "variable", json_text(e.variable));
  put(o, "secret", e.secret);
  return o;
}

Json auth_to_json_value(const AuthConfig& auth) {
  // One slot for the type word plus the fields of each alternative. Indexed by the variant index,
  // which must be below 4.
  static constexpr std::size_t kRoom[] = {1, 2, 3, 4};
  Json o = make_object(kRoom[auth.index()]);
  value_put_auth_type(o, auth);
  if (const auto* b = std::get_if<AuthBearer>(&auth)) {
    put(o, "token", json_text(b->token));
  } else if (const auto* b = std::get_if<AuthBasic>(&auth)) {
    put(o, "username", json_text(b->username));
    put(o, "password", json_text(b->password));
  } else if (const auto* k = std::get_if<AuthApiKey>(&auth)) {
    put(o, "key", json_text(k->key));
    put(o, "value", json_text(k->value));
    put(o, "add_to", std::string(to_string(k->add_to)));
  }
  return o;
}

Json body_to_json_value(const RequestBody& body) {
  Json o = make_object(4);
  put(o, "body_type", std::string(to_string(body.body_type)));
  put(o, "raw", json_text(body.raw));
  value_put_rows(o, "url_encoded", body.url_encoded);
  put(o, "multipart", list_to_json(body.multipart, form_field_to_json_value));
  return o;
}

Json api_request_to_json_value(const ApiRequest& r) {
  // Eight members are always present: id, name, method, url, params, headers, auth and body. One
  // more slot is added for each optional member that will be written.
  const std::size_t room = 8 + (r.folder_path.empty() ? 0 : 1) + (r.extractors.empty() ? 0 : 1) +
                           (r.on_401_refresh_request_id ? 1 : 0);
  Json o = make_object(room);
  value_put_id(o, r.id);
  put(o, "name", json_text(r.name));
  if (!r.folder_path.empty()) put(o, "folder_path", folder_path_to_json(r.folder_path));
  put(o, "method", std::string(to_string(r.method)));
  put(o, "url", json_text(r.url));
  value_put_rows(o, "params", r.params);
  value_put_rows(o, "headers", r.headers);
  put(o, "auth", auth_to_json_value(r.auth));
  put(o, "body", body_to_json_value(r.body));
  if (!r.extractors.empty()) value_put_extractors(o, r.extractors);
  if (r.on_401_refresh_request_id) value_put_refresh_id(o, *r.on_401_refresh_request_id);
  return o;
}

namespace {

void value_put_id(Json& object, const Uuid& id) { put(object, "id", uuid_to_json(id)); }

void value_put_request(Json& object, const ApiRequest& request) {
  put(object, "request", api_request_to_json_value(request));
}

void value_put_rows(Json& object, std::string_view key, const std::vector<KeyValue>& rows) {
  put(object, key, list_to_json(rows, key_value_to_json_value));
}

void value_put_extractors(Json& object, const std::vector<ResponseExtractor>& extractors) {
  put(object, "extractors", list_to_json(extractors, extractor_to_json_value));
}

void value_put_auth_type(Json& object, const AuthConfig& auth) {
  put(object, "type", std::string(auth_type_word(auth)));
}

void value_put_refresh_id(Json& object, const Uuid& id) {
  put(object, "on_401_refresh_request_id", uuid_to_json(id));
}

void value_put_timestamp(Json& object, const LocalDateTime& date_time) {
  put(object, "timestamp", format_rfc3339(date_time));
}

}  // namespace

// ---- ApiRequest: text forms ---------------------------------------------------------

void write_api_request(const ApiRequest& r, JsonWriter& w) {
  // Same keys and order as api_request_to_json_value, including the optional folder_path,
  // extractors and refresh id.
  w.begin_object();
  put_id(w, r.id);
  w.key("name");
  w.value_string(r.name);
  if (!r.folder_path.empty()) {
    w.key("folder_path");
    write_folder_path(r.folder_path, w);
  }
  w.key("method");
  w.value_string(to_string(r.method));
  w.key("url");
  w.value_string(r.url);
  put_rows(w, "params", r.params);
  put_rows(w, "headers", r.headers);
  w.key("auth");
  write_auth(r.auth, w);
  w.key("body");
  write_body(r.body, w);
  if (!r.extractors.empty()) {
    w.key("extractors");
    write_list(r.extractors, w, write_extractor);
  }
  if (r.on_401_refresh_request_id) {
    w.key("on_401_refresh_request_id");
    w.value_uuid(*r.on_401_refresh_request_id);
  }
  w.end_object();
}

namespace {

void put_id(JsonWriter& w, const Uuid& id) {
  w.key("id");
  w.value_uuid(id);
}

void put_request(JsonWriter& w, const ApiRequest& request) {
  w.key("request");
  write_api_request(request, w);
}

void put_rows(JsonWriter& w, std::string_view key, const std::vector<KeyValue>& rows) {
  w.key(key);
  write_list(rows, w, write_key_value);
}

void put_timestamp(JsonWriter& w, const LocalDateTime& date_time) {
  w.key("timestamp");
  w.value_timestamp(date_time);
}

void put_auth_type(JsonWriter& w, const AuthConfig& auth) {
  w.key("type");
  w.value_string(auth_type_word(auth));
}

}  // namespace

// ---- Workspace records: text forms -----------------------------------------------------

void write_collection(const Collection& c, JsonWriter& w) {
  w.begin_object();
  put_id(w, c.id);
  w.key("name");
  w.value_string(c.name);
  if (!c.description.empty()) {
    w.key("description");
    w.value_string(c.description);
  }
  if (!c.folders.empty()) {
    w.key("folders");
    write_list(c.folders, w, write_folder_path);
  }
  w.key("requests");
  write_list(c.requests, w, write_api_request);
  w.end_object();
}

namespace {

void write_env_var(const EnvVar& v, JsonWriter& w) {
  w.begin_object();
  w.key("enabled");
  w.value_bool(v.enabled);
  w.key("key");
  w.value_string(v.key);
  w.key("value");
  w.value_string(v.value);
  w.key("secret");
  w.value_bool(v.secret);
  w.end_object();
}

}  // namespace

void write_environment(const Environment& e, JsonWriter& w) {
  w.begin_object();
  put_id(w, e.id);
  w.key("name");
  w.value_string(e.name);
  w.key("variables");
  write_list(e.variables, w, write_env_var);
  w.end_object();
}

void write_history_entry(const HistoryEntry& h, JsonWriter& w) {
  w.begin_object();
  put_id(w, h.id);
  put_timestamp(w, h.timestamp);
  put_request(w, h.request);
  w.key("status");
  w.value_optional_u(h.status);
  w.key("duration_ms");
  w.value_optional_u(h.duration_ms);
  w.key("size_bytes");
  w.value_optional_u(h.size_bytes);
  if (h.cut_body_bytes) {
    w.key("cut_body_bytes");
    w.value_u64(*h.cut_body_bytes);
  }
  w.end_object();
}

namespace {

void write_saved_tab(const SavedWorkspaceTab& t, JsonWriter& w) {
  w.begin_object();
  put_request(w, t.request);
  w.key("collection_id");
  // The collection_id key is always written, with null when there is no id.
  if (t.collection_id) w.value_uuid(*t.collection_id);
  else w.value_null();
  w.key("dirty");
  w.value_bool(t.dirty);
  w.key("req_sub_tab");
  w.value_string(t.req_sub_tab);
  w.key("resp_sub_tab");
  w.value_string(t.resp_sub_tab);
  w.end_object();
}

}  // namespace

void write_workspace_prefs(const WorkspacePrefs& p, JsonWriter& w) {
  w.begin_object();
  w.key("active_env_id");
  if (p.active_env_id) w.value_uuid(*p.active_env_id);
  else w.value_null();
  w.key("open_tabs");
  write_saved_tabs(p.open_tabs, w);
  w.key("active_tab_idx");
  w.value_u64(p.active_tab_idx);
  w.end_object();
}

void write_collections(const std::vector<Collection>& collections, JsonWriter& w) {
  write_list(collections, w, write_collection);
}

void write_environments(const std::vector<Environment>& environments, JsonWriter& w) {
  write_list(environments, w, write_environment);
}

void write_history(const std::vector<HistoryEntry>& entries, JsonWriter& w) {
  write_list(entries, w, write_history_entry);
}

void write_saved_tabs(const std::vector<SavedWorkspaceTab>& tabs, JsonWriter& w) {
  write_list(tabs, w, write_saved_tab);
}

std::string collection_to_pretty_json(const Collection& collection) {
  return pretty_document(collection, write_collection);
}

std::string environment_to_pretty_json(const Environment& environment) {
  return pretty_document(environment, write_environment);
}

std::string history_to_pretty_json(const std::vector<HistoryEntry>& entries) {
  return pretty_document(entries, write_history);
}

std::string workspace_prefs_to_pretty_json(const WorkspacePrefs& prefs) {
  return pretty_document(prefs, write_workspace_prefs);
}

// ---- Workspace records: value forms ------------------------------------------------------

Json collection_to_json_value(const Collection& c) {
  // Three members are always present: id, name and requests.
  const std::size_t room = 3 + (c.description.empty() ? 0 : 1) + (c.folders.empty() ? 0 : 1);
  Json o = make_object(room);
  value_put_id(o, c.id);
  put(o, "name", json_text(c.name));
  if (!c.description.empty()) put(o, "description", json_text(c.description));
  if (!c.folders.empty()) put(o, "folders", list_to_json(c.folders, folder_path_to_json));
  put(o, "requests", list_to_json(c.requests, api_request_to_json_value));
  return o;
}

namespace {

Json env_var_to_json_value(const EnvVar& v) {
  Json o = make_object(4);
  put(o, "enabled", v.enabled);
  put(o, "key", json_text(v.key));
  put(o, "value", json_text(v.value));
  put(o, "secret", v.secret);
  return o;
}

}  // namespace

Json environment_to_json_value(const Environment& e) {
  Json o = make_object(3);
  value_put_id(o, e.id);
  put(o, "name", json_text(e.name));
  put(o, "variables", list_to_json(e.variables, env_var_to_json_value));
  return o;
}

Json history_entry_to_json_value(const HistoryEntry& h) {
  // Six members, or seven when cut_body_bytes is set.
  Json o = make_object(h.cut_body_bytes ? 7 : 6);
  value_put_id(o, h.id);
  value_put_timestamp(o, h.timestamp);
  value_put_request(o, h.request);
  // The status is widened to std::uint64_t. The duration goes through big_uint_to_json, so a value
  // above 64 bits becomes a binary node. An absent value of any of these three becomes null.
  put(o, "status", h.status ? Json(static_cast<std::uint64_t>(*h.status)) : Json(nullptr));
  put(o, "duration_ms", h.duration_ms ? big_uint_to_json(*h.duration_ms) : Json(nullptr));
  put(o, "size_bytes", h.size_bytes ? Json(*h.size_bytes) : Json(nullptr));
  if (h.cut_body_bytes) put(o, "cut_body_bytes", *h.cut_body_bytes);
  return o;
}

Json collections_to_json(const std::vector<Collection>& collections) {
  // Each list builder maps one value builder over the vector in order.
  return list_to_json(collections, collection_to_json_value);
}

Json environments_to_json(const std::vector<Environment>& environments) {
  return list_to_json(environments, environment_to_json_value);
}

Json history_to_json(const std::vector<HistoryEntry>& entries) {
  return list_to_json(entries, history_entry_to_json_value);
}

}  // namespace sorvel
