// Reading the RPC request bodies: accepted and refused forms of every record,
// the values read (defaults, absent optionals, array forms), and the failure
// a body gets when several rules apply.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/record_readers.hpp"
#include "routes/rpc_records.hpp"

namespace sorvel {
namespace {

// Tables of JSON bodies are run through the RPC body readers, each of which turns bytes into a
// typed record or an error message. Every reader takes either an object keyed by field name or an
// array giving the fields by position. outcome() reduces a reader's result to an empty string or
// the message, so the accept/refuse rows and the message-prefix rows share one shape.
// expect_values() reads bodies that must succeed and compares the whole record with ==. Bodies are
// built by concatenating the constants here: kU and kU2 are two distinct UUID texts, U and U2 the
// same texts in quotes, and R a minimal valid request.
const std::string kU = "6f1c2a4e-9b3d-4c5e-8f70-112233445566";
const std::string kU2 = "0a0b0c0d-1e2f-4a5b-9c6d-7e8f90a1b2c3";
const std::string Q = "\"";
const std::string U = Q + kU + Q;
const std::string U2 = Q + kU2 + Q;
// A minimal request as the page sends one.
const std::string R = R"({"id":"11111111-1111-4111-8111-111111111111","name":"n","method":"GET","url":"u"})";

// Dereferences without a check, so only texts known to parse may be passed; here that is kU and
// kU2.
Uuid uuid(const std::string& text) { return *parse_uuid(text); }
// The record R reads as. Value rows compare against it, so they also check that the nested request
// survives each reader unchanged.
ApiRequest request_r() { return *read_json_bytes_as<ApiRequest>(R); }

// Adapts a reader to "empty text on success, else the message".
template <class Rec>
std::function<std::string(std::string_view)> outcome(BodyResult<Rec> (*reader)(std::string_view)) {
  // The plain function pointer is captured by value, so the returned function outlives the call
  // that made it.
  return [reader](std::string_view body) {
    auto r = reader(body);
    return r ? std::string() : r.error();
  };
}

// nest(3) gives [[[]]]. Inside the send body's object, nest(126) makes 127 levels in all and
// reads, while nest(127) makes 128 and is refused.
std::string nest(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

struct AcceptCase {
  const char* record;
  std::function<std::string(std::string_view)> read;
  std::string body;
  // True when the reader must return a record, false when it must return any error.
  bool accepted;
};

TEST(RpcBodyReaders, AcceptOrRefuse) {
  // In the send rows, an empty call_id passes but a number, null or a missing call_id refuses. The
  // nested request must itself read, so an id of "nope" or a method of "get" refuses the whole
  // body. The array form needs exactly call_id then request: one element, a third element or a
  // trailing comma refuses.
  auto send = outcome(send_rpc_req_from_json_bytes);
  // Cancel's one field must be a string, so an empty array or true refuses.
  auto cancel = outcome(cancel_rpc_req_from_json_bytes);
  auto preview = outcome(preview_rpc_req_from_json_bytes);
  // Both environment ids may be left out of an object or given as null. The array form still needs
  // all three positions, with null for no id. An empty string is not a UUID and refuses.
  auto compare = outcome(compare_envs_rpc_from_json_bytes);
  // resolve_vars may be left out, but when present it must be a JSON bool; null, the string
  // "false" and 0 all refuse.
  auto codegen = outcome(codegen_rpc_from_json_bytes);
  auto curl_parse = outcome(curl_parse_rpc_from_json_bytes);
  auto curl_export = outcome(curl_export_rpc_from_json_bytes);
  // pick_file is required and must be a bool, and it is third in the array, so the array needs all
  // three positions. name and content may be null or absent but must be strings otherwise.
  auto import_text = outcome(import_text_rpc_from_json_bytes);
  // Every field here has a default, so {} and [] both read. url and content accept null but the
  // two bools do not, and a fifth array element refuses.
  auto openapi = outcome(import_open_api_rpc_from_json_bytes);
  // format is required, and an empty collection_id is no UUID. save_to_file may be absent but not
  // null.
  auto export_col = outcome(export_collection_rpc_from_json_bytes);
  auto export_env = outcome(export_env_rpc_from_json_bytes);
  // Session id, kind and request are all required, so an object with only session_id refuses.
  auto start = outcome(stream_start_rpc_from_json_bytes);
  // after_seq reads as an unsigned 64-bit integer, from 0 up to 18446744073709551615 (2^64 - 1). A
  // negative value, one past that maximum, a string, null, or a fractional or exponent form such
  // as 1.0 or 1e0 refuses, even when the value is whole.
  auto poll = outcome(stream_poll_rpc_from_json_bytes);
  auto stream_send = outcome(stream_send_rpc_from_json_bytes);
  auto stop = outcome(stream_stop_rpc_from_json_bytes);
  auto clip = outcome(clipboard_write_rpc_from_json_bytes);
  // The array form puts request third, after collection_id and new_collection_name, so [R] and
  // [null,R] refuse. An empty string is not a collection id.
  auto save_req = outcome(save_request_rpc_from_json_bytes);
  auto del_req = outcome(delete_col_req_rpc_from_json_bytes);
  auto ren_req = outcome(rename_col_req_rpc_from_json_bytes);
  // env_id may be absent or null, yet the array form still needs its one position.
  auto select = outcome(set_active_env_rpc_from_json_bytes);
  // secret is optional, but only as a JSON bool; "true", 1 and null refuse.
  auto upsert = outcome(upsert_env_var_rpc_from_json_bytes);
  // active_tab_idx is required and reads like after_seq. It is not checked against the tabs, so 7
  // with one tab reads. Each tab object needs its request.
  auto workspace = outcome(save_workspace_rpc_from_json_bytes);
  // parent_path may be left out of an object but not set to null. In the array it is the middle
  // position, so [U,"n"] refuses because "n" lands where the path list goes.
  auto mk_folder = outcome(create_col_folder_rpc_from_json_bytes);
  // folder_path is required and must be a list of strings; a bare string, null or a list holding a
  // number or null refuses.
  auto del_folder = outcome(delete_col_folder_rpc_from_json_bytes);
  auto ren_folder = outcome(rename_col_folder_rpc_from_json_bytes);
  auto mk_col = outcome(create_collection_rpc_from_json_bytes);
  auto ren_col = outcome(rename_collection_rpc_from_json_bytes);
  // The move array needs at least the five leading positions and takes at most seven. The sixth is
  // a folder path list and refuses null; the seventh is a UUID. In an object, folder_path refuses
  // null while request_id accepts it.
  auto move = outcome(move_collection_item_rpc_from_json_bytes);
  // UUIDs read in several texts: plain, with a urn:uuid: prefix, and in braces. A repeated id
  // refuses, as does a comma after the object, while whitespace after it and unknown nested keys
  // of any kind are fine.
  auto id = outcome(id_rpc_from_json_bytes);
  // variables may be absent but not null, and a variable with only a key refuses. base is an
  // optional whole environment: null reads as none, and a base without its own id refuses.
  auto env = outcome(save_environment_rpc_from_json_bytes);
  // The smallest accepted send body. Rows below append to it to show that only space, tab, CR and
  // LF may follow the value; a form feed, a second value or other text refuses. A 0xFF byte inside
  // a string also refuses.
  const std::string send_ok = R"({"call_id":"c","request":)" + R + "}";
  // The five required leading fields of the move array, left unclosed so rows can close it or
  // append the two optional trailing ones.
  const std::string move5 = R"(["request",)" + U + ",null,[]," + U2;

  // A repeated key refuses the body even when both values are equal. An explicit null stands for
  // "absent" only on fields that read as an empty optional (the compared ids, url, content,
  // env_id, request_id, base). On fields with a default value, such as a bool, a folder path or
  // the variable list, null refuses.
  const AcceptCase cases[] = {
      // Object form, unknown keys, repeated keys, array form.
      {"send", send, send_ok, true},
      {"send", send, R"({"call_id":"c","x":{"a":[1,{"b":null}],"c":"d"},"request":)" + R + "}", true},
      {"send", send, R"({"call_id":"c","call_id":"c","request":)" + R + "}", false},
      {"send", send, R"({"call_id":"c","request":)" + R + ",\"request\":" + R + "}", false},
      {"send", send, "[\"c\"," + R + "]", true},
      {"send", send, "[\"c\"]", false},
      {"send", send, "[\"c\"," + R + ",1]", false},
      {"send", send, "[\"c\"," + R + ",]", false},
      {"send", send, R"({"call_id":"","request":)" + R + "}", true},
      {"send", send, R"({"call_id":1,"request":)" + R + "}", false},
      {"send", send, R"({"call_id":null,"request":)" + R + "}", false},
      {"send", send, R"({"call_id":"c","request":null})", false},
      {"send", send, R"({"call_id":"c","request":{"id":"nope","name":"n","method":"GET","url":"u"}})", false},
      {"send", send, R"({"call_id":"c","request":{"id":")" + kU + R"(","name":"n","method":"get","url":"u"}})", false},
      {"send", send, R"({"request":)" + R + "}", false},
      // Whole-body rules: empty, not JSON, other top-level kinds, what follows the value, depth.
      {"send", send, "", false},
      {"send", send, " \n", false},
      {"send", send, "nul", false},
      {"send", send, "null", false},
      {"send", send, "\"c\"", false},
      {"send", send, "42", false},
      {"send", send, send_ok + " \t\r\n", true},
      {"send", send, send_ok + " x", false},
      {"send", send, send_ok + "{}", false},
      {"send", send, send_ok + "\f", false},
      {"send", send, R"({"call_id":"c","x":)" + nest(126) + ",\"request\":" + R + "}", true},
      {"send", send, R"({"call_id":"c","x":)" + nest(127) + ",\"request\":" + R + "}", false},
      {"send", send, "{\"call_id\":\"\xff\",\"request\":" + R + "}", false},
      {"cancel", cancel, R"({"call_id":"x"})", true},
      {"cancel", cancel, R"(["x"])", true},
      {"cancel", cancel, R"([])", false},
      {"cancel", cancel, R"({"call_id":true})", false},
      {"preview", preview, R"({"request":)" + R + "}", true},
      {"preview", preview, "[" + R + "]", true},
      {"preview", preview, "{}", false},
      {"preview", preview, R"({"request":[]})", false},
      {"compare", compare, R"({"request":)" + R + "}", true},
      {"compare", compare, R"({"request":)" + R + R"(,"env_a_id":null,"env_b_id":null})", true},
      {"compare", compare, R"({"request":)" + R + R"(,"env_a_id":""})", false},
      {"compare", compare, R"({"request":)" + R + R"(,"env_a_id":5})", false},
      {"compare", compare, "[" + R + "]", false},
      {"compare", compare, "[" + R + ",null]", false},
      {"compare", compare, "[" + R + ",null,null]", true},
      {"compare", compare, "[" + R + "," + U + "," + U2 + "]", true},
      {"codegen", codegen, R"({"lang":"python","request":)" + R + "}", true},
      {"codegen", codegen, "[\"python\"," + R + "]", true},
      {"codegen", codegen, "[\"python\"]", false},
      {"codegen", codegen, R"({"lang":"python","request":)" + R + R"(,"resolve_vars":null})", false},
      {"codegen", codegen, R"({"lang":"python","request":)" + R + R"(,"resolve_vars":"false"})", false},
      {"codegen", codegen, R"({"lang":"python","request":)" + R + R"(,"resolve_vars":0})", false},
      {"curl_parse", curl_parse, R"({"curl":""})", true},
      {"curl_parse", curl_parse, R"(["curl x"])", true},
      {"curl_parse", curl_parse, R"({"curl":null})", false},
      {"curl_export", curl_export, R"({"request":)" + R + "}", true},
      {"curl_export", curl_export, "[]", false},
      {"import_text", import_text, R"({"pick_file":true})", true},
      {"import_text", import_text, R"({"name":"a","content":"b"})", false},
      {"import_text", import_text, R"({"name":"a","content":"b","pick_file":null})", false},
      {"import_text", import_text, R"([null,null,false])", true},
      {"import_text", import_text, R"([false])", false},
      {"import_text", import_text, R"([null,null])", false},
      {"import_text", import_text, R"({"name":1,"pick_file":false})", false},
      {"openapi", openapi, "{}", true},
      {"openapi", openapi, "[]", true},
      {"openapi", openapi, "[true]", true},
      {"openapi", openapi, R"([false,"u","c",false])", true},
      {"openapi", openapi, R"([false,"u","c",false,1])", false},
      {"openapi", openapi, R"({"pick_file":null})", false},
      {"openapi", openapi, R"({"use_env_var":null})", false},
      {"openapi", openapi, R"({"url":null,"content":null})", true},
      {"export_col", export_col, R"({"collection_id":)" + U + R"(,"format":"postman"})", true},
      {"export_col", export_col, "[" + U + ",\"sorvel\"]", true},
      {"export_col", export_col, "[" + U + "]", false},
      {"export_col", export_col, R"({"collection_id":"","format":"x"})", false},
      {"export_col", export_col, R"({"collection_id":null,"format":"x"})", false},
      {"export_col", export_col, R"({"collection_id":)" + U + "}", false},
      {"export_col", export_col, R"({"collection_id":)" + U + R"(,"format":"x","save_to_file":null})", false},
      {"export_env", export_env, R"({"env_id":)" + U + R"(,"format":"dotenv","save_to_file":true})", true},
      {"export_env", export_env, R"({"env_id":"not-a-uuid","format":"dotenv"})", false},
      {"stream_start", start, "[\"s\",\"ws\"," + R + "]", true},
      {"stream_start", start, "[]", false},
      {"stream_start", start, R"({"session_id":"s"})", false},
      {"stream_poll", poll, R"({"session_id":"s","after_seq":0})", true},
      {"stream_poll", poll, R"({"session_id":"s","after_seq":18446744073709551615})", true},
      {"stream_poll", poll, R"({"session_id":"s","after_seq":-1})", false},
      {"stream_poll", poll, R"({"session_id":"s","after_seq":1.0})", false},
      {"stream_poll", poll, R"({"session_id":"s","after_seq":1e0})", false},
      {"stream_poll", poll, R"({"session_id":"s","after_seq":18446744073709551616})", false},
      {"stream_poll", poll, R"({"session_id":"s","after_seq":null})", false},
      {"stream_poll", poll, R"({"session_id":"s","after_seq":"0"})", false},
      {"stream_poll", poll, R"(["s",3])", true},
      {"stream_send", stream_send, R"({"session_id":"s","message":""})", true},
      {"stream_send", stream_send, R"(["s"])", false},
      {"stream_stop", stop, R"({"session_id":""})", true},
      {"stream_stop", stop, R"({})", false},
      {"clipboard", clip, R"({"text":""})", true},
      {"clipboard", clip, R"({"text":5})", false},
      // Collections, environments and workspace.
      {"save_request", save_req, R"({"request":)" + R + "}", true},
      {"save_request", save_req, "[null,null," + R + "]", true},
      {"save_request", save_req, "[" + R + "]", false},
      {"save_request", save_req, "[null," + R + "]", false},
      {"save_request", save_req, R"({"collection_id":"","request":)" + R + "}", false},
      {"delete_request", del_req, R"({"collection_id":)" + U + R"(,"request_id":)" + U2 + "}", true},
      {"delete_request", del_req, "[" + U + "," + U2 + "]", true},
      {"delete_request", del_req, "[" + U + "]", false},
      {"delete_request", del_req, R"({"collection_id":)" + U + R"(,"request_id":"x"})", false},
      {"rename_request", ren_req, "[" + U + "," + U2 + ",\"n\"]", true},
      {"rename_request", ren_req, R"({"collection_id":)" + U + R"(,"request_id":)" + U2 + "}", false},
      {"select_env", select, "{}", true},
      {"select_env", select, R"({"env_id":null})", true},
      {"select_env", select, "[null]", true},
      {"select_env", select, "[]", false},
      {"select_env", select, R"({"env_id":""})", false},
      {"upsert_var", upsert, R"({"key":"k","value":"v"})", true},
      {"upsert_var", upsert, R"(["k","v"])", true},
      {"upsert_var", upsert, R"(["k"])", false},
      {"upsert_var", upsert, R"({"key":"k","value":"v","secret":"true"})", false},
      {"upsert_var", upsert, R"({"key":"k","value":"v","secret":1})", false},
      {"upsert_var", upsert, R"({"key":"k","value":"v","secret":null})", false},
      {"workspace", workspace, R"({"open_tabs":[]})", false},
      {"workspace", workspace, R"({"open_tabs":[],"active_tab_idx":0})", true},
      {"workspace", workspace, R"({"open_tabs":[],"active_tab_idx":18446744073709551615})", true},
      {"workspace", workspace, R"({"open_tabs":[],"active_tab_idx":-1})", false},
      {"workspace", workspace, R"({"open_tabs":[],"active_tab_idx":1.0})", false},
      {"workspace", workspace, R"({"open_tabs":[],"active_tab_idx":1e0})", false},
      {"workspace", workspace, R"({"open_tabs":[],"active_tab_idx":18446744073709551616})", false},
      {"workspace", workspace, R"({"open_tabs":[],"active_tab_idx":"0"})", false},
      {"workspace", workspace, R"({"open_tabs":null,"active_tab_idx":0})", false},
      {"workspace", workspace, R"({"open_tabs":[{"request":)" + R + R"(}],"active_tab_idx":7})", true},
      {"workspace", workspace, R"({"open_tabs":[{"dirty":true}],"active_tab_idx":0})", false},
      {"workspace", workspace, R"([[],0])", true},
      {"create_folder", mk_folder, R"({"collection_id":)" + U + R"(,"name":"n"})", true},
      {"create_folder", mk_folder, R"({"collection_id":)" + U + R"(,"parent_path":null,"name":"n"})", false},
      {"create_folder", mk_folder, "[" + U + ",\"n\"]", false},
      {"create_folder", mk_folder, "[" + U + ",[],\"n\"]", true},
      {"create_folder", mk_folder, "[" + U + "]", false},
      {"delete_folder", del_folder, R"({"collection_id":)" + U + R"(,"folder_path":[]})", true},
      {"delete_folder", del_folder, R"({"collection_id":)" + U + "}", false},
      {"delete_folder", del_folder, R"({"collection_id":)" + U + R"(,"folder_path":[1]})", false},
      {"delete_folder", del_folder, R"({"collection_id":)" + U + R"(,"folder_path":[null]})", false},
      {"delete_folder", del_folder, R"({"collection_id":)" + U + R"(,"folder_path":null})", false},
      {"delete_folder", del_folder, R"({"collection_id":)" + U + R"(,"folder_path":"a"})", false},
      {"rename_folder", ren_folder, "[" + U + ",[\"a\"],\"b\"]", true},
      {"rename_folder", ren_folder, R"({"collection_id":)" + U + R"(,"folder_path":["a"]})", false},
      {"create_collection", mk_col, R"({"name":"  "})", true},
      {"create_collection", mk_col, "{}", false},
      {"rename_collection", ren_col, R"({"id":)" + U + R"(,"name":"x"})", true},
      {"rename_collection", ren_col, "[" + U + "]", false},
      {"move", move,
       R"({"item_type":"request","source_collection_id":)" + U + R"(,"target_collection_id":)" + U2 + "}", true},
      {"move", move, R"(["request",)" + U + ",null,[]]", false},
      {"move", move, move5 + "]", true},
      {"move", move, move5 + ",[\"t\"]]", true},
      {"move", move, move5 + ",[\"t\"]," + U + "]", true},
      {"move", move, move5 + ",[\"t\"]," + U + ",1]", false},
      {"move", move, move5 + ",null]", false},
      {"move", move,
       R"({"item_type":"folder","source_collection_id":)" + U + R"(,"folder_path":null,"target_collection_id":)" + U2 +
           "}",
       false},
      {"move", move,
       R"({"item_type":"folder","source_collection_id":)" + U + R"(,"request_id":null,"target_collection_id":)" + U2 +
           "}",
       true},
      {"move", move, R"({"item_type":"folder","source_collection_id":)" + U + "}", false},
      {"id", id, R"({"id":)" + U + "}", true},
      {"id", id, R"({"id":)" + U + R"(,"id":)" + U + "}", false},
      {"id", id, R"({"id":)" + U + R"(,"x":[{"a":{"b":[]}},"s",1.5,null,true]})", true},
      {"id", id, R"({"id":)" + U + "}  \n", true},
      {"id", id, R"({"id":)" + U + "},", false},
      {"id", id, "", false},
      {"id", id, R"({"id":"urn:uuid:)" + kU + R"("})", true},
      {"id", id, R"({"id":"{)" + kU + R"(}"})", true},
      {"environment", env, R"({"id":)" + U + R"(,"name":"e"})", true},
      {"environment", env, R"({"id":)" + U + R"(,"name":"e","variables":null})", false},
      {"environment", env, R"({"id":)" + U + R"(,"name":"e","variables":[{"key":"k"}]})", false},
      {"environment", env, "[" + U + ",\"e\"]", true},
      {"environment", env, "[" + U + "]", false},
      {"environment", env, R"({"id":)" + U + R"(,"name":"e","base":{"id":)" + U + R"(,"name":"e"}})", true},
      {"environment", env, R"({"id":)" + U + R"(,"name":"e","base":null})", true},
      {"environment", env, R"({"id":)" + U + R"(,"name":"e","base":{"name":"e"}})", false},
      // The base has no place in the array form.
      {"environment", env, "[" + U + ",\"e\",[],{}]", false},
  };
  for (const auto& c : cases) {
    std::string message = c.read(c.body);
    // Only acceptance is compared; the message is printed so a wrongly judged row shows what the
    // reader said.
    EXPECT_EQ(message.empty(), c.accepted) << c.record << ": " << c.body << " -> " << message;
  }
}

// Which failure a body gets when the rules of the two forms decide it.
TEST(RpcBodyReaders, FailureMessages) {
  struct Case {
    std::function<std::string(std::string_view)> read;
    std::string body;
    std::string message_start;
  };
  // Array bodies of the wrong length get a length error naming the record and how many elements it
  // wants. Objects get the first missing or repeated field by name. Whole-body faults get their
  // own messages: an empty body, text after the value, or a trailing comma.
  const Case cases[] = {
      {outcome(send_rpc_req_from_json_bytes), "[\"c\"]",
       "invalid length 1, expected struct SendRpcReq with 2 elements"},
      {outcome(send_rpc_req_from_json_bytes), "{}", "missing field `call_id`"},
      {outcome(send_rpc_req_from_json_bytes), R"({"call_id":"a","call_id":"b"})", "duplicate field `call_id`"},
      {outcome(send_rpc_req_from_json_bytes), "", "EOF while parsing a value"},
      {outcome(send_rpc_req_from_json_bytes), "[\"c\"," + R + ",1]", "trailing characters"},
      {outcome(send_rpc_req_from_json_bytes), "[\"c\"," + R + ",]", "trailing comma"},
      {outcome(cancel_rpc_req_from_json_bytes), "[]", "invalid length 0, expected struct CancelRpcReq with 1 element"},
      {outcome(stream_start_rpc_from_json_bytes), "[]",
       "invalid length 0, expected struct StreamStartRpc with 3 elements"},
      {outcome(stream_start_rpc_from_json_bytes), R"({"session_id":"s"})", "missing field `kind`"},
      {outcome(import_text_rpc_from_json_bytes), "[null,null]",
       "invalid length 2, expected struct ImportTextRpc with 3 elements"},
      {outcome(import_text_rpc_from_json_bytes), R"({"name":"a"})", "missing field `pick_file`"},
      {outcome(compare_envs_rpc_from_json_bytes), "[" + R + "]",
       "invalid length 1, expected struct CompareEnvsRpc with 3 elements"},
      {outcome(create_col_folder_rpc_from_json_bytes), "[" + U + "]",
       "invalid length 2, expected struct CreateColFolderRpc with 3 elements"},
      {outcome(move_collection_item_rpc_from_json_bytes), "[\"request\"," + U + "]",
       "invalid length 4, expected struct MoveCollectionItemRpc with 7 elements"},
      {outcome(set_active_env_rpc_from_json_bytes), "[]",
       "invalid length 0, expected struct SetActiveEnvRpc with 1 element"},
      {outcome(id_rpc_from_json_bytes), R"({"id":""})", "UUID parsing failed: "},
      {outcome(stream_poll_rpc_from_json_bytes), R"(["s",-1])", "invalid value: integer `-1`, expected usize"},
  };
  // Only the start of each message is compared, so the UUID row matches whatever detail follows
  // the colon.
  for (const auto& c : cases)
    EXPECT_EQ(c.read(c.body).substr(0, c.message_start.size()), c.message_start) << c.body;
}

template <class Rec>
struct ValueCase {
  // A body that must read, and the record it must equal; Rec needs ==.
  std::string body;
  Rec expected;
};

template <class Rec>
void expect_values(BodyResult<Rec> (*reader)(std::string_view), const std::vector<ValueCase<Rec>>& cases) {
  for (const auto& c : cases) {
    auto got = reader(c.body);
    // Stops the test at the first refused body, so the record is never taken from an error result.
    ASSERT_TRUE(got.has_value()) << c.body << " -> " << got.error();
    EXPECT_TRUE(*got == c.expected) << c.body;
  }
}

TEST(RpcBodyReaders, SendingRecordValues) {
  const ApiRequest r = request_r();
  expect_values<SendRpcReq>(send_rpc_req_from_json_bytes,
                            {{R"({"request":)" + R + R"(,"call_id":"c1"})", {"c1", r}},
                             {"[\"\"," + R + "]", {"", r}},
                             {R"({"call_id":"x\u00e9\n","request":)" + R + "}", {"x\xC3\xA9\n", r}}});
  // An absent or null id reads as no id. In the array row, null leaves the first id empty while
  // the second reads as kU2.
  expect_values<CompareEnvsRpc>(compare_envs_rpc_from_json_bytes,
                                {{R"({"request":)" + R + "}", {r, std::nullopt, std::nullopt}},
                                 {R"({"request":)" + R + R"(,"env_a_id":null,"env_b_id":null})",
                                  {r, std::nullopt, std::nullopt}},
                                 {"[" + R + ",null," + U2 + "]", {r, std::nullopt, uuid(kU2)}},
                                 {R"({"env_b_id":)" + U + R"(,"request":)" + R + "}", {r, std::nullopt, uuid(kU)}}});
  // resolve_vars reads true when left out of either form.
  expect_values<CodegenRpc>(codegen_rpc_from_json_bytes,
                            {{R"({"lang":"go","request":)" + R + "}", {"go", r, true}},
                             {"[\"go\"," + R + "]", {"go", r, true}},
                             {"[\"go\"," + R + ",false]", {"go", r, false}},
                             {R"({"resolve_vars":false,"lang":"","request":)" + R + "}", {"", r, false}}});
  // An absent or null name and content read as no value, while an empty name is kept as an empty
  // string.
  expect_values<ImportTextRpc>(
      import_text_rpc_from_json_bytes,
      {{R"({"pick_file":true})", {std::nullopt, std::nullopt, true}},
       {R"([null,null,false])", {std::nullopt, std::nullopt, false}},
       {R"({"name":"","content":"A=1","pick_file":false})", {std::string(), std::string("A=1"), false}}});
  // The defaults are false, no url, no content, and use_env_var true. An explicit empty url is
  // kept as an empty string, distinct from an absent one.
  expect_values<ImportOpenApiRpc>(
      import_open_api_rpc_from_json_bytes,
      {{"{}", {false, std::nullopt, std::nullopt, true}},
       {"[]", {false, std::nullopt, std::nullopt, true}},
       {"[true]", {true, std::nullopt, std::nullopt, true}},
       {R"([false,"u"])", {false, std::string("u"), std::nullopt, true}},
       {R"({"url":null})", {false, std::nullopt, std::nullopt, true}},
       {R"({"url":""})", {false, std::string(), std::nullopt, true}},
       {R"({"use_env_var":false,"content":"x"})", {false, std::nullopt, std::string("x"), false}}});
  // kU in upper case. The rows below read it, the hyphenless form and the urn:uuid: form all as
  // the same id as kU.
  const std::string upper = "6F1C2A4E-9B3D-4C5E-8F70-112233445566";
  expect_values<ExportCollectionRpc>(
      export_collection_rpc_from_json_bytes,
      {{R"({"collection_id":)" + U + R"(,"format":"postman"})", {uuid(kU), "postman", false}},
       {"[" + U + ",\"sorvel\"]", {uuid(kU), "sorvel", false}},
       {"[\"" + upper + "\",\"x\",true]", {uuid(kU), "x", true}},
       {R"({"collection_id":"6f1c2a4e9b3d4c5e8f70112233445566","format":""})", {uuid(kU), "", false}}});
  // save_to_file reads false when left out of either form.
  expect_values<ExportEnvRpc>(export_env_rpc_from_json_bytes,
                              {{R"({"env_id":"urn:uuid:)" + upper + R"(","format":"dotenv"})",
                                {uuid(kU), "dotenv", false}},
                               {"[" + U + ",\"postman\"]", {uuid(kU), "postman", false}}});
  // Array positions fix the meaning, so swapping the first two texts swaps session_id and kind. A
  // kind of "s1" still reads.
  expect_values<StreamStartRpc>(stream_start_rpc_from_json_bytes,
                                {{"[\"s1\",\"ws\"," + R + "]", {"s1", "ws", r}},
                                 {"[\"ws\",\"s1\"," + R + "]", {"ws", "s1", r}},
                                 {R"({"kind":"sse","request":)" + R + R"(,"session_id":"a"})", {"a", "sse", r}}});
  expect_values<StreamPollRpc>(stream_poll_rpc_from_json_bytes,
                               {{R"({"session_id":"s","after_seq":0})", {"s", 0}},
                                {R"(["s",18446744073709551615])", {"s", 18446744073709551615ull}}});
  expect_values<StreamSendRpc>(stream_send_rpc_from_json_bytes, {{R"(["s","hi \"there\""])", {"s", "hi \"there\""}}});
  expect_values<ClipboardWriteRpc>(clipboard_write_rpc_from_json_bytes, {{R"({"text":"a\tb"})", {"a\tb"}}});
  expect_values<CurlParseRpc>(curl_parse_rpc_from_json_bytes, {{R"({"curl":"curl -X POST x"})", {"curl -X POST x"}}});
}

TEST(RpcBodyReaders, EditingRecordValues) {
  const ApiRequest r = request_r();
  // An absent or null new_collection_name, and a null in the array form, read as no name, while an
  // empty string is kept. The last row gives keys in another order.
  expect_values<SaveRequestRpc>(
      save_request_rpc_from_json_bytes,
      {{R"({"request":)" + R + "}", {std::nullopt, std::nullopt, r}},
       {"[null,null," + R + "]", {std::nullopt, std::nullopt, r}},
       {R"({"new_collection_name":"","request":)" + R + "}", {std::nullopt, std::string(), r}},
       {R"({"new_collection_name":null,"collection_id":)" + U + R"(,"request":)" + R + "}",
        {uuid(kU), std::nullopt, r}}});
  // env_id reads as none when absent or null, and as kU from the one-element array.
  expect_values<SetActiveEnvRpc>(set_active_env_rpc_from_json_bytes,
                                 {{"{}", {std::nullopt}}, {R"({"env_id":null})", {std::nullopt}}, {"[" + U + "]", {uuid(kU)}}});
  // secret reads false when left out. Empty key and value are kept as given.
  expect_values<UpsertEnvVarRpc>(upsert_env_var_rpc_from_json_bytes,
                                 {{R"({"key":"k","value":"v"})", {"k", "v", false}},
                                  {R"(["k","v"])", {"k", "v", false}},
                                  {R"(["","",true])", {"", "", true}}});
  // A tab holding only the request. Its other fields keep their defaults, which must equal what
  // the reader fills in for a tab object with only a request key.
  SavedWorkspaceTab tab;
  tab.request = r;
  // The index keeps the largest 64-bit value, even with a single tab.
  expect_values<SaveWorkspaceRpc>(save_workspace_rpc_from_json_bytes,
                                  {{R"({"active_tab_idx":3,"open_tabs":[]})", {{}, 3}},
                                   {R"({"open_tabs":[{"request":)" + R + R"(}],"active_tab_idx":18446744073709551615})",
                                    {{tab}, 18446744073709551615ull}}});
  // parent_path left out of an object reads as an empty list. Folder names keep spaces and empty
  // names as given.
  expect_values<CreateColFolderRpc>(
      create_col_folder_rpc_from_json_bytes,
      {{R"({"collection_id":)" + U + R"(,"name":"n"})", {uuid(kU), {}, "n"}},
       {"[" + U + R"(,[" a ","","b"],""])", {uuid(kU), {" a ", "", "b"}, ""}}});
  // Folder names are kept as given, case and trailing space included.
  expect_values<DeleteColFolderRpc>(delete_col_folder_rpc_from_json_bytes,
                                    {{R"({"folder_path":[],"collection_id":)" + U + "}", {uuid(kU), {}}},
                                     {"[" + U + R"(,["A","a "]])", {uuid(kU), {"A", "a "}}}});
  expect_values<RenameColFolderRpc>(rename_col_folder_rpc_from_json_bytes,
                                    {{"[" + U + R"(,["a"],"b"])", {uuid(kU), {"a"}, "b"}}});
  expect_values<DeleteColReqRpc>(delete_col_req_rpc_from_json_bytes, {{"[" + U + "," + U2 + "]", {uuid(kU), uuid(kU2)}}});
  // The new name keeps its surrounding spaces, and the keys read in any order.
  expect_values<RenameColReqRpc>(rename_col_req_rpc_from_json_bytes,
                                 {{R"({"new_name":" x ","request_id":)" + U2 + R"(,"collection_id":)" + U + "}",
                                   {uuid(kU), uuid(kU2), " x "}}});
  expect_values<CreateCollectionRpc>(create_collection_rpc_from_json_bytes, {{R"({"name":""})", {""}}});
  expect_values<RenameCollectionRpc>(rename_collection_rpc_from_json_bytes, {{"[" + U + ",\"c\"]", {uuid(kU), "c"}}});
  // Here item_type is "folder" with folder path ["a"] and no request id; rows below add positions
  // six and seven.
  const std::string move5 = R"(["folder",)" + U + ",null,[\"a\"]," + U2;
  // The records list the item type, source collection, request id, folder path, target collection,
  // the sixth-position path and the seventh-position id. Trailing positions that are left out give
  // an empty path and no id. An item_type of "x" still reads, and a null before_request_id reads
  // as no id.
  expect_values<MoveCollectionItemRpc>(
      move_collection_item_rpc_from_json_bytes,
      {{R"({"item_type":"request","source_collection_id":)" + U + R"(,"target_collection_id":)" + U2 + "}",
        {"request", uuid(kU), std::nullopt, {}, uuid(kU2), {}, std::nullopt}},
       {move5 + "]", {"folder", uuid(kU), std::nullopt, {"a"}, uuid(kU2), {}, std::nullopt}},
       {move5 + ",[\"t\"]]", {"folder", uuid(kU), std::nullopt, {"a"}, uuid(kU2), {"t"}, std::nullopt}},
       {move5 + ",[]," + U + "]", {"folder", uuid(kU), std::nullopt, {"a"}, uuid(kU2), {}, uuid(kU)}},
       {R"({"item_type":"x","request_id":)" + U2 + R"(,"source_collection_id":)" + U +
            R"(,"target_collection_id":)" + U + R"(,"before_request_id":null})",
        {"x", uuid(kU), uuid(kU2), {}, uuid(kU), {}, std::nullopt}}});
  expect_values<IdRpc>(id_rpc_from_json_bytes, {{R"({"id":"{)" + kU + R"(}"})", {uuid(kU)}}});
  // An environment with no variables and no base.
  const SaveEnvironmentRpc e{uuid(kU), "e", {}, std::nullopt};
  SaveEnvironmentRpc with_var = e;
  // The body below sets key, value and secret but gives nothing for EnvVar's first field, which
  // still reads true.
  with_var.variables = {EnvVar{true, "k", "v", true}};
  SaveEnvironmentRpc with_base = e;
  // The base's variable omits secret and the first EnvVar field, which read as false and true.
  with_base.base = Environment{uuid(kU), "old", {EnvVar{true, "k", "", false}}, std::nullopt};
  // file_stem is not one of the record's four fields, so it is skipped like any unknown key.
  expect_values<SaveEnvironmentRpc>(
      save_environment_rpc_from_json_bytes,
      {{R"({"id":)" + U + R"(,"name":"e","file_stem":"other"})", e},
       {"[" + U + ",\"e\"]", e},
       {R"({"id":)" + U + R"(,"name":"e","variables":[{"key":"k","value":"v","secret":true}]})", with_var},
       {R"({"id":)" + U + R"(,"name":"e","base":{"id":)" + U + R"(,"name":"old","variables":[{"key":"k","value":""}]}})",
        with_base}});
}

}  // namespace
}  // namespace sorvel
