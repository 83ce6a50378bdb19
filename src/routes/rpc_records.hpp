// The records that the RPC routes read from their JSON bodies, and one reader
// per record.
//
// Every reader takes the whole body as the route received it (possibly
// empty) and returns the record or a failure message. A body is a JSON
// object (keys in any order, unknown keys skipped whatever they hold, a
// repeated field refused) or a JSON array giving the fields in declaration
// order; only white space may follow the value. Null is accepted exactly by
// the std::optional members, where it means absent; a default applies only to
// a missing key or a missing trailing array position, never to null. Nested
// requests, tabs and variables are read in the same pass by the model readers.
//
// The readers judge form only: empty ids, blank names, unknown kinds or
// formats and ids that name nothing pass unchanged. Routes answer any failure
// with their own "Invalid JSON" reply; the message text is for tests.
//
// In the field comments below: "required" fails when missing; "default X"
// takes X when the key (or a trailing array position) is missing; "absent if
// missing" is an optional whose key may be left out of an object but whose
// position the array form must still give.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.hpp"

namespace sorvel {

// ---- Sending, streams, interchange and clipboard ---------------------------

// "/rpc/send". Array form: 2 elements.
struct SendRpcReq {
  std::string call_id;  // required; any text, the page's handle for a cancel
  ApiRequest request;   // required
  friend bool operator==(const SendRpcReq&, const SendRpcReq&) = default;
};

// "/rpc/cancel". Array form: 1 element.
struct CancelRpcReq {
  std::string call_id;  // required
  friend bool operator==(const CancelRpcReq&, const CancelRpcReq&) = default;
};

// "/rpc/preview". Array form: 1 element.
struct PreviewRpcReq {
  ApiRequest request;  // required
  friend bool operator==(const PreviewRpcReq&, const PreviewRpcReq&) = default;
};

// "/rpc/compare-envs". Array form: exactly 3 elements (the ids as null or UUID).
struct CompareEnvsRpc {
  ApiRequest request;             // required
  std::optional<Uuid> env_a_id;   // absent if missing; absent = no environment
  std::optional<Uuid> env_b_id;   // absent if missing
  friend bool operator==(const CompareEnvsRpc&, const CompareEnvsRpc&) = default;
};

// "/rpc/codegen". Array form: 2 or 3 elements.
struct CodegenRpc {
  std::string lang;          // required
  ApiRequest request;        // required
  bool resolve_vars = true;  // default true
  friend bool operator==(const CodegenRpc&, const CodegenRpc&) = default;
};

// "/rpc/curl/parse". Array form: 1 element.
struct CurlParseRpc {
  std::string curl;  // required
  friend bool operator==(const CurlParseRpc&, const CurlParseRpc&) = default;
};

// "/rpc/curl/export". Array form: 1 element.
struct CurlExportRpc {
  ApiRequest request;  // required
  friend bool operator==(const CurlExportRpc&, const CurlExportRpc&) = default;
};

// "/rpc/import/collection" and "/rpc/import/env". Array form: exactly 3 elements.
struct ImportTextRpc {
  std::optional<std::string> name;     // absent if missing
  std::optional<std::string> content;  // absent if missing
  bool pick_file = false;              // required
  friend bool operator==(const ImportTextRpc&, const ImportTextRpc&) = default;
};

// "/rpc/import/openapi". Every field has a default: "{}" and "[]" both read,
// and the array form takes 0 to 4 elements.
struct ImportOpenApiRpc {
  bool pick_file = false;              // default false
  std::optional<std::string> url;      // default absent
  std::optional<std::string> content;  // default absent
  bool use_env_var = true;             // default true
  friend bool operator==(const ImportOpenApiRpc&, const ImportOpenApiRpc&) = default;
};

// "/rpc/export/collection". Array form: 2 or 3 elements.
struct ExportCollectionRpc {
  Uuid collection_id;         // required
  std::string format;         // required
  bool save_to_file = false;  // default false
  friend bool operator==(const ExportCollectionRpc&, const ExportCollectionRpc&) = default;
};

// "/rpc/export/env". Array form: 2 or 3 elements.
struct ExportEnvRpc {
  Uuid env_id;                // required
  std::string format;         // required
  bool save_to_file = false;  // default false
  friend bool operator==(const ExportEnvRpc&, const ExportEnvRpc&) = default;
};

// "/rpc/stream/start". Array form: 3 elements, in this order.
struct StreamStartRpc {
  std::string session_id;  // required
  std::string kind;        // required
  ApiRequest request;      // required
  friend bool operator==(const StreamStartRpc&, const StreamStartRpc&) = default;
};

// "/rpc/stream/poll". Array form: 2 elements.
struct StreamPollRpc {
  std::string session_id;       // required
  std::uint64_t after_seq = 0;  // required; a JSON integer 0..2^64-1 (no fraction, no exponent)
  friend bool operator==(const StreamPollRpc&, const StreamPollRpc&) = default;
};

// "/rpc/stream/send". Array form: 2 elements.
struct StreamSendRpc {
  std::string session_id;  // required
  std::string message;     // required
  friend bool operator==(const StreamSendRpc&, const StreamSendRpc&) = default;
};

// "/rpc/stream/stop". Array form: 1 element.
struct StreamStopRpc {
  std::string session_id;  // required
  friend bool operator==(const StreamStopRpc&, const StreamStopRpc&) = default;
};

// "/rpc/clipboard/write". Array form: 1 element.
struct ClipboardWriteRpc {
  std::string text;  // required
  friend bool operator==(const ClipboardWriteRpc&, const ClipboardWriteRpc&) = default;
};

// ---- Collections, environments and workspace -------------------------------
// Folder paths are lists of strings taken as sent (not trimmed, empty names kept).

// "/rpc/collection/save-request". Array form: exactly 3 elements.
struct SaveRequestRpc {
  std::optional<Uuid> collection_id;               // absent if missing; absent = make a new collection
  std::optional<std::string> new_collection_name;  // absent if missing
  ApiRequest request;                              // required
  friend bool operator==(const SaveRequestRpc&, const SaveRequestRpc&) = default;
};

// "/rpc/collection/delete-request" and "/rpc/collection/duplicate-request". Array form: 2 elements.
struct DeleteColReqRpc {
  Uuid collection_id;  // required
  Uuid request_id;     // required
  friend bool operator==(const DeleteColReqRpc&, const DeleteColReqRpc&) = default;
};

// "/rpc/collection/rename-request". Array form: 3 elements.
struct RenameColReqRpc {
  Uuid collection_id;    // required
  Uuid request_id;       // required
  std::string new_name;  // required
  friend bool operator==(const RenameColReqRpc&, const RenameColReqRpc&) = default;
};

// "/rpc/env/save": an Environment ({id, name, variables}; no file stem) and, in the object
// form only, the copy its edits were made on. Array form: 2 or 3 elements.
struct SaveEnvironmentRpc {
  Uuid id;                          // required
  std::string name;                 // required
  std::vector<EnvVar> variables;    // default empty
  std::optional<Environment> base;  // object form only; absent = the record replaces the held one
  friend bool operator==(const SaveEnvironmentRpc&, const SaveEnvironmentRpc&) = default;
};

// "/rpc/env/select". Array form: exactly 1 element (null or UUID).
struct SetActiveEnvRpc {
  std::optional<Uuid> env_id;  // absent if missing; absent = no active environment
  friend bool operator==(const SetActiveEnvRpc&, const SetActiveEnvRpc&) = default;
};

// "/rpc/env/upsert-var". Array form: 2 or 3 elements.
struct UpsertEnvVarRpc {
  std::string key;      // required
  std::string value;    // required
  bool secret = false;  // default false
  friend bool operator==(const UpsertEnvVarRpc&, const UpsertEnvVarRpc&) = default;
};

// "/rpc/workspace/save". Array form: 2 elements.
struct SaveWorkspaceRpc {
  std::vector<SavedWorkspaceTab> open_tabs;  // required (may be empty)
  std::uint64_t active_tab_idx = 0;          // required; may point past the last tab
  friend bool operator==(const SaveWorkspaceRpc&, const SaveWorkspaceRpc&) = default;
};

// "/rpc/collection/create-folder". Array form: exactly 3 elements.
struct CreateColFolderRpc {
  Uuid collection_id;      // required
  FolderPath parent_path;  // default empty (the root); null fails
  std::string name;        // required
  friend bool operator==(const CreateColFolderRpc&, const CreateColFolderRpc&) = default;
};

// "/rpc/collection/delete-folder" and "/rpc/collection/duplicate-folder". Array form: 2 elements.
struct DeleteColFolderRpc {
  Uuid collection_id;      // required
  FolderPath folder_path;  // required
  friend bool operator==(const DeleteColFolderRpc&, const DeleteColFolderRpc&) = default;
};

// "/rpc/collection/rename-folder". Array form: 3 elements.
struct RenameColFolderRpc {
  Uuid collection_id;      // required
  FolderPath folder_path;  // required
  std::string new_name;    // required
  friend bool operator==(const RenameColFolderRpc&, const RenameColFolderRpc&) = default;
};

// "/rpc/collection/create". Array form: 1 element.
struct CreateCollectionRpc {
  std::string name;  // required
  friend bool operator==(const CreateCollectionRpc&, const CreateCollectionRpc&) = default;
};

// "/rpc/collection/rename". Array form: 2 elements.
struct RenameCollectionRpc {
  Uuid id;           // required
  std::string name;  // required
  friend bool operator==(const RenameCollectionRpc&, const RenameCollectionRpc&) = default;
};

// "/rpc/collection/move-item". Array form: 5, 6 or 7 elements.
struct MoveCollectionItemRpc {
  std::string item_type;                   // required; "request" or "folder" is the route's business
  Uuid source_collection_id;               // required
  std::optional<Uuid> request_id;          // default absent
  FolderPath folder_path;                  // default empty; null fails
  Uuid target_collection_id;               // required
  FolderPath target_folder_path;           // default empty; null fails
  std::optional<Uuid> before_request_id;   // default absent
  friend bool operator==(const MoveCollectionItemRpc&, const MoveCollectionItemRpc&) = default;
};

// "/rpc/collection/delete", "/rpc/collection/duplicate", "/rpc/env/delete",
// "/rpc/history/delete". Array form: 1 element.
struct IdRpc {
  Uuid id;  // required
  friend bool operator==(const IdRpc&, const IdRpc&) = default;
};

// ---- Readers ----------------------------------------------------------------

template <class T>
using BodyResult = std::expected<T, std::string>;

BodyResult<SendRpcReq> send_rpc_req_from_json_bytes(std::string_view body);
BodyResult<CancelRpcReq> cancel_rpc_req_from_json_bytes(std::string_view body);
BodyResult<PreviewRpcReq> preview_rpc_req_from_json_bytes(std::string_view body);
BodyResult<CompareEnvsRpc> compare_envs_rpc_from_json_bytes(std::string_view body);
BodyResult<CodegenRpc> codegen_rpc_from_json_bytes(std::string_view body);
BodyResult<CurlParseRpc> curl_parse_rpc_from_json_bytes(std::string_view body);
BodyResult<CurlExportRpc> curl_export_rpc_from_json_bytes(std::string_view body);
BodyResult<ImportTextRpc> import_text_rpc_from_json_bytes(std::string_view body);
BodyResult<ImportOpenApiRpc> import_open_api_rpc_from_json_bytes(std::string_view body);
BodyResult<ExportCollectionRpc> export_collection_rpc_from_json_bytes(std::string_view body);
BodyResult<ExportEnvRpc> export_env_rpc_from_json_bytes(std::string_view body);
BodyResult<StreamStartRpc> stream_start_rpc_from_json_bytes(std::string_view body);
BodyResult<StreamPollRpc> stream_poll_rpc_from_json_bytes(std::string_view body);
BodyResult<StreamSendRpc> stream_send_rpc_from_json_bytes(std::string_view body);
BodyResult<StreamStopRpc> stream_stop_rpc_from_json_bytes(std::string_view body);
BodyResult<ClipboardWriteRpc> clipboard_write_rpc_from_json_bytes(std::string_view body);

BodyResult<SaveRequestRpc> save_request_rpc_from_json_bytes(std::string_view body);
BodyResult<DeleteColReqRpc> delete_col_req_rpc_from_json_bytes(std::string_view body);
BodyResult<RenameColReqRpc> rename_col_req_rpc_from_json_bytes(std::string_view body);
BodyResult<SaveEnvironmentRpc> save_environment_rpc_from_json_bytes(std::string_view body);
BodyResult<SetActiveEnvRpc> set_active_env_rpc_from_json_bytes(std::string_view body);
BodyResult<UpsertEnvVarRpc> upsert_env_var_rpc_from_json_bytes(std::string_view body);
BodyResult<SaveWorkspaceRpc> save_workspace_rpc_from_json_bytes(std::string_view body);
BodyResult<CreateColFolderRpc> create_col_folder_rpc_from_json_bytes(std::string_view body);
BodyResult<DeleteColFolderRpc> delete_col_folder_rpc_from_json_bytes(std::string_view body);
BodyResult<RenameColFolderRpc> rename_col_folder_rpc_from_json_bytes(std::string_view body);
BodyResult<CreateCollectionRpc> create_collection_rpc_from_json_bytes(std::string_view body);
BodyResult<RenameCollectionRpc> rename_collection_rpc_from_json_bytes(std::string_view body);
BodyResult<MoveCollectionItemRpc> move_collection_item_rpc_from_json_bytes(std::string_view body);
BodyResult<IdRpc> id_rpc_from_json_bytes(std::string_view body);

}  // namespace sorvel
