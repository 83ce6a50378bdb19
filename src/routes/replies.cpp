/*
 * Builds the JSON replies for the preview, bootstrap, install and stream-poll routes, and the
 * shortened previews of captured variables. Each *_json function starts from a pre-sized buffer
 * and streams its keys in fixed order through a CompactJsonWriter, then returns the text. The
 * write_*_reply coroutines build that text and hand it to write_response with the JSON content
 * type. make_bootstrap_snapshot and make_preview_reply fill the reply records from application
 * data, so the JSON step works only on the records.
 */
#include "routes/replies.hpp"

#include "env/resolve_request.hpp"
#include "env/substitute.hpp"
#include "model/text.hpp"
#include "realtime/ws_session.hpp"
#include "routes/unwritten_reply.hpp"

namespace sorvel {

namespace {

// Counted in Unicode scalar values, not bytes: a value of 40 Cyrillic letters is 80 bytes and is
// still shown whole.
constexpr std::size_t kPreviewChars = 40;
// Returned for every secret value whatever its content, so the preview's length never follows the
// value's length.
constexpr std::string_view kSecretMask = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
constexpr std::string_view kEllipsis = "\u2026";
// Room for a small reply before the buffer first grows.
constexpr std::size_t kInitialReplyBytes = 128;

// Byte length of the first `n` scalar values of valid UTF-8, or npos when the
// text has no more than `n`.
std::size_t prefix_of_scalars(std::string_view text, std::size_t n) {
  // Counts lead bytes only. Every byte is taken as well-formed UTF-8, so callers must decode
  // invalid input before calling.
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a scalar, so skipping them counts each scalar once, at
    // its lead byte.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // continuation byte
    // This is reached at the lead byte of scalar n+1, so i is the byte length of the first n
    // scalars. With "héllo" and n=2: h at byte 0 makes count 1, é at byte 1 makes 2, its second
    // byte at 2 is skipped, and l at byte 3 returns 3, the bytes of "hé".
    if (count == n) return i;
    ++count;
  }
  // Text with at most n scalars ends here, empty text included. With n=0, any non-empty text
  // instead returns 0 at its first byte.
  return std::string_view::npos;
}

// Writes one stream frame as an object with the seven keys of a new_frames row. elapsed_ms goes
// out as a 128-bit unsigned value, while seq and size_bytes go out as 64-bit values.
void write_frame(const StreamFrame& frame, JsonWriter& w) {
  w.begin_object();
  w.key("seq");
  w.value_u64(frame.seq);
  w.key("direction");
  w.value_string(frame.direction);
  w.key("event_type");
  w.value_string(frame.event_type);
  w.key("timestamp");
  w.value_string(frame.timestamp);
  w.key("elapsed_ms");
  w.value_u128(frame.elapsed_ms);
  w.key("size_bytes");
  w.value_u64(frame.size_bytes);
  w.key("data");
  w.value_string(frame.data);
  w.end_object();
}

// Every compact reply below starts from this buffer, so a small reply is written without the
// string reallocating.
std::string reply_buffer() {
  std::string out;
  out.reserve(kInitialReplyBytes);
  return out;
}

}  // namespace

std::string var_preview_text(std::string_view value, bool secret) {
  // The secret check comes first, so a secret value is never decoded or copied.
  if (secret) return std::string(kSecretMask);
  // Invalid UTF-8 is decoded lossily before counting, because prefix_of_scalars expects
  // well-formed input. Each replaced sequence then counts as one U+FFFD scalar.
  std::string text = is_valid_utf8(value) ? std::string(value) : utf8_lossy(value);
  std::size_t cut = prefix_of_scalars(text, kPreviewChars);
  // A value of 40 scalars or fewer is returned whole, with no ellipsis.
  if (cut == std::string_view::npos) return text;
  // A value of 41 scalars or more keeps the bytes of its first 40 and gets the ellipsis, so 50
  // ASCII letters become 40 letters plus "…".
  text.resize(cut);
  text += kEllipsis;
  return text;
}

VarPreview make_var_preview(std::string variable, std::string_view value, bool secret) {
  return VarPreview{std::move(variable), var_preview_text(value, secret), secret};
}

// Copies each list out of the data, so the snapshot can be written after the caller releases the
// data. Within this function, app_version keeps its default and update_host stays empty.
BootstrapSnapshot make_bootstrap_snapshot(const AppData& data, const DataPaths& paths) {
  BootstrapSnapshot s;
  s.collections = data.collections;
  s.environments = data.environments;
  s.history = data.history;
  s.active_env_id = data.prefs.active_env_id;
  s.open_tabs = data.prefs.open_tabs;
  s.active_tab_idx = data.prefs.active_tab_idx;
  s.storage_dir = utf8_lossy(paths.storage_dir.native());
  s.load_notes = data.load_notes;
  // Only the summary of held records is copied. Its count later decides whether the unwritten key
  // is written at all.
  s.unwritten = data.unwritten.summary();
  return s;
}

PreviewReply make_preview_reply(const ApiRequest& request, const Environment* env) {
  PreviewReply reply;
  // A WebSocket is shown as the ws:// or wss:// address its session connects to.
  auto url = request.method == HttpMethod::Ws ? build_ws_url(request, env) : build_request_url(request, env);
  // When the URL does not build, resolved_url stays empty, and preview_reply_json writes it as
  // null.
  if (url) reply.resolved_url = url->href();
  // The unresolved names are found separately from the URL, so they are reported even when the URL
  // did not build.
  reply.unresolved_vars = find_unresolved_vars(request, env);
  return reply;
}

std::string preview_reply_json(const PreviewReply& reply) {
  std::string out = reply_buffer();
  CompactJsonWriter w(out);
  w.begin_object();
  w.key("resolved_url");
  if (reply.resolved_url) w.value_string(*reply.resolved_url);
  else w.value_null();
  w.key("unresolved_vars");
  w.begin_array();
  // Names keep the order find_unresolved_vars gave them. An empty list still writes [] rather than
  // leaving the key out.
  for (const std::string& name : reply.unresolved_vars) w.value_string(name);
  w.end_array();
  w.end_object();
  return out;
}

namespace {

// Writes the nine fixed keys in a set order, then up to two keys that appear only in unusual
// states. Nested lists go through the shared model writers.
void write_app_state_snapshot(const BootstrapSnapshot& s, CompactJsonWriter& w) {
  w.begin_object();
  w.key("app_version");
  w.value_string(s.app_version);
  w.key("collections");
  write_collections(s.collections, w);
  w.key("environments");
  write_environments(s.environments, w);
  w.key("history");
  write_history(s.history, w);
  w.key("active_env_id");
  // When no environment is active, the key is written as null, not as an empty id.
  if (s.active_env_id) w.value_uuid(*s.active_env_id);
  else w.value_null();
  w.key("open_tabs");
  write_saved_tabs(s.open_tabs, w);
  w.key("active_tab_idx");
  w.value_u64(s.active_tab_idx);
  w.key("storage_dir");
  w.value_string(s.storage_dir);
  w.key("update_host");
  w.value_string(s.update_host);
  // Only while records are not written, as the notes below.
  if (s.unwritten.count > 0) put_unwritten(s.unwritten, w);
  // Only when start-up could not load a file: the usual snapshot keeps its keys.
  if (!s.load_notes.empty()) {
    w.key("load_notes");
    w.begin_array();
    for (const std::string& note : s.load_notes) w.value_string(note);
    w.end_array();
  }
  w.end_object();
}

}  // namespace

std::string bootstrap_reply_json(const BootstrapSnapshot& snapshot) {
  std::string out = reply_buffer();
  CompactJsonWriter w(out);
  write_app_state_snapshot(snapshot, w);
  return out;
}

std::string install_reply_json(const InstallResult& result) {
  std::string out = reply_buffer();
  CompactJsonWriter w(out);
  w.begin_object();
  w.key("ok");
  w.value_bool(result.ok);
  w.key("mode");
  w.value_string(result.mode);
  w.key("message");
  w.value_string(result.message);
  w.key("installer_path");
  // installer_path is null when the result carries no installer path.
  if (result.installer_path) w.value_string(*result.installer_path);
  else w.value_null();
  w.end_object();
  return out;
}

std::string stream_poll_reply_json(const StreamPollReply& reply) {
  std::string out = reply_buffer();
  CompactJsonWriter w(out);
  w.begin_object();
  w.key("exists");
  w.value_bool(reply.exists);
  w.key("kind");
  w.value_string(reply.kind);
  w.key("connected");
  w.value_bool(reply.connected);
  w.key("status_label");
  w.value_string(reply.status_label);
  w.key("elapsed_ms");
  // As in each frame, elapsed_ms is written as a 128-bit unsigned value.
  w.value_u128(reply.elapsed_ms);
  w.key("total_frames");
  w.value_u64(reply.total_frames);
  w.key("merged_text");
  w.value_string(reply.merged_text);
  w.key("new_frames");
  w.begin_array();
  // Only the frames handed in new_frames are written. total_frames is written above as its own
  // number.
  for (const StreamFrame& frame : reply.new_frames) write_frame(frame, w);
  w.end_array();
  w.end_object();
  return out;
}

// Unlike the other builders, this returns a JSON value rather than text, so a reply built as a
// value tree can embed it. Each string passes through json_text first.
nlohmann::ordered_json var_previews_to_json(const std::vector<VarPreview>& previews) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const VarPreview& p : previews) {
    nlohmann::ordered_json row = nlohmann::ordered_json::object();
    row["variable"] = json_text(p.variable);
    row["value_preview"] = json_text(p.value_preview);
    row["secret"] = p.secret;
    array.push_back(std::move(row));
  }
  return array;
}

boost::asio::awaitable<void> write_preview_reply(RpcStream& stream, std::uint16_t status, const PreviewReply& reply) {
  // body is a local of the coroutine, so it stays alive while write_response is suspended. The
  // three writers below rely on the same thing.
  std::string body = preview_reply_json(reply);
  co_await write_response(stream, status, json_content_type, body);
}

boost::asio::awaitable<void> write_bootstrap_reply(RpcStream& stream, std::uint16_t status,
                                                   const BootstrapSnapshot& snapshot) {
  std::string body = bootstrap_reply_json(snapshot);
  co_await write_response(stream, status, json_content_type, body);
}

boost::asio::awaitable<void> write_install_reply(RpcStream& stream, std::uint16_t status, const InstallResult& result) {
  std::string body = install_reply_json(result);
  co_await write_response(stream, status, json_content_type, body);
}

boost::asio::awaitable<void> write_stream_poll_reply(RpcStream& stream, std::uint16_t status,
                                                     const StreamPollReply& reply) {
  std::string body = stream_poll_reply_json(reply);
  co_await write_response(stream, status, json_content_type, body);
}

}  // namespace sorvel
