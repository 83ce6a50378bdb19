/*
 * Describes the JSON body of each RPC route as a JsonRecordShape specialization, and defines one
 * reader function per body record. Each shape gives the record's expecting text, a defaults()
 * value and a tuple of JsonField entries. Each JsonField binds a JSON key to a member pointer and
 * tags it as required, optional_in_object, defaulted or object_only. The readers generated at the
 * end all pass the raw body bytes to read_json_bytes_as for their record and return its
 * BodyResult. Nested requests, tabs and environments are read through the readers in
 * record_readers.hpp.
 */
#include "routes/rpc_records.hpp"

#include "model/json_read.hpp"
#include "model/record_readers.hpp"  // the nested records: requests, tabs, environments

namespace sorvel {

// Each body record is described once; the pull reader builds it straight from
// the body bytes, nested requests included.

template <>
struct JsonRecordShape<SendRpcReq> {
  // Each expecting text is "struct " followed by the record's own name, and each JSON key is
  // spelled exactly like the member it fills. A send body needs both its call_id and the nested
  // request.
  static constexpr std::string_view expecting = "struct SendRpcReq";
  static SendRpcReq defaults() { return {}; }
  static constexpr auto fields = std::tuple{JsonField<&SendRpcReq::call_id>{"call_id", FieldKind::required},
                                            JsonField<&SendRpcReq::request>{"request", FieldKind::required}};
};

// call_id is the only key, the same key the send body uses.
template <>
struct JsonRecordShape<CancelRpcReq> {
  static constexpr std::string_view expecting = "struct CancelRpcReq";
  static CancelRpcReq defaults() { return {}; }
  static constexpr auto fields = std::tuple{JsonField<&CancelRpcReq::call_id>{"call_id", FieldKind::required}};
};

// The body holds only the request, so the environment it is previewed under is not taken from the
// body.
template <>
struct JsonRecordShape<PreviewRpcReq> {
  static constexpr std::string_view expecting = "struct PreviewRpcReq";
  static PreviewRpcReq defaults() { return {}; }
  static constexpr auto fields = std::tuple{JsonField<&PreviewRpcReq::request>{"request", FieldKind::required}};
};

// The request is required, but both environment ids are optional_in_object, unlike the ids in the
// delete and rename bodies below.
template <>
struct JsonRecordShape<CompareEnvsRpc> {
  static constexpr std::string_view expecting = "struct CompareEnvsRpc";
  static CompareEnvsRpc defaults() { return {}; }
  static constexpr auto fields =
      std::tuple{JsonField<&CompareEnvsRpc::request>{"request", FieldKind::required},
                 JsonField<&CompareEnvsRpc::env_a_id>{"env_a_id", FieldKind::optional_in_object},
                 JsonField<&CompareEnvsRpc::env_b_id>{"env_b_id", FieldKind::optional_in_object}};
};

// lang and request are required. resolve_vars is the only defaulted key of this body.
template <>
struct JsonRecordShape<CodegenRpc> {
  static constexpr std::string_view expecting = "struct CodegenRpc";
  static CodegenRpc defaults() { return {}; }
  static constexpr auto fields = std::tuple{JsonField<&CodegenRpc::lang>{"lang", FieldKind::required},
                                            JsonField<&CodegenRpc::request>{"request", FieldKind::required},
                                            JsonField<&CodegenRpc::resolve_vars>{"resolve_vars", FieldKind::defaulted}};
};

// The whole curl command arrives as a single required text key.
template <>
struct JsonRecordShape<CurlParseRpc> {
  static constexpr std::string_view expecting = "struct CurlParseRpc";
  static CurlParseRpc defaults() { return {}; }
  static constexpr auto fields = std::tuple{JsonField<&CurlParseRpc::curl>{"curl", FieldKind::required}};
};

// Holds only the request to export, with no format or environment key.
template <>
struct JsonRecordShape<CurlExportRpc> {
  static constexpr std::string_view expecting = "struct CurlExportRpc";
  static CurlExportRpc defaults() { return {}; }
  static constexpr auto fields = std::tuple{JsonField<&CurlExportRpc::request>{"request", FieldKind::required}};
};

// pick_file is the only required key here, while name and content are optional_in_object. The
// OpenAPI import body below treats pick_file differently.
template <>
struct JsonRecordShape<ImportTextRpc> {
  static constexpr std::string_view expecting = "struct ImportTextRpc";
  static ImportTextRpc defaults() { return {}; }
  static constexpr auto fields =
      std::tuple{JsonField<&ImportTextRpc::name>{"name", FieldKind::optional_in_object},
                 JsonField<&ImportTextRpc::content>{"content", FieldKind::optional_in_object},
                 JsonField<&ImportTextRpc::pick_file>{"pick_file", FieldKind::required}};
};

// All four keys are defaulted, so this shape has no required key at all.
template <>
struct JsonRecordShape<ImportOpenApiRpc> {
  static constexpr std::string_view expecting = "struct ImportOpenApiRpc";
  static ImportOpenApiRpc defaults() { return {}; }
  static constexpr auto fields =
      std::tuple{JsonField<&ImportOpenApiRpc::pick_file>{"pick_file", FieldKind::defaulted},
                 JsonField<&ImportOpenApiRpc::url>{"url", FieldKind::defaulted},
                 JsonField<&ImportOpenApiRpc::content>{"content", FieldKind::defaulted},
                 JsonField<&ImportOpenApiRpc::use_env_var>{"use_env_var", FieldKind::defaulted}};
};

// Laid out like the environment export below: an id and a format are required, and save_to_file is
// defaulted.
template <>
struct JsonRecordShape<ExportCollectionRpc> {
  static constexpr std::string_view expecting = "struct ExportCollectionRpc";
  static ExportCollectionRpc defaults() { return {}; }
  static constexpr auto fields =
      std::tuple{JsonField<&ExportCollectionRpc::collection_id>{"collection_id", FieldKind::required},
                 JsonField<&ExportCollectionRpc::format>{"format", FieldKind::required},
                 JsonField<&ExportCollectionRpc::save_to_file>{"save_to_file", FieldKind::defaulted}};
};

// Same layout as the collection export, with env_id in place of collection_id.
template <>
struct JsonRecordShape<ExportEnvRpc> {
  static constexpr std::string_view expecting = "struct ExportEnvRpc";
  static ExportEnvRpc defaults() { return {}; }
  static constexpr auto fields =
      std::tuple{JsonField<&ExportEnvRpc::env_id>{"env_id", FieldKind::required},
                 JsonField<&ExportEnvRpc::format>{"format", FieldKind::required},
                 JsonField<&ExportEnvRpc::save_to_file>{"save_to_file", FieldKind::defaulted}};
};

// All three keys are required: the session id, the kind and the request.
template <>
struct JsonRecordShape<StreamStartRpc> {
  static constexpr std::string_view expecting = "struct StreamStartRpc";
  static StreamStartRpc defaults() { return {}; }
  static constexpr auto fields = std::tuple{JsonField<&StreamStartRpc::session_id>{"session_id", FieldKind::required},
                                            JsonField<&StreamStartRpc::kind>{"kind", FieldKind::required},
                                            JsonField<&StreamStartRpc::request>{"request", FieldKind::required}};
};

// Both the session id and after_seq are required.
template <>
struct JsonRecordShape<StreamPollRpc> {
  static constexpr std::string_view expecting = "struct StreamPollRpc";
  static StreamPollRpc defaults() { return {}; }
  static constexpr auto fields = std::tuple{JsonField<&StreamPollRpc::session_id>{"session_id", FieldKind::required},
                                            JsonField<&StreamPollRpc::after_seq>{"after_seq", FieldKind::required}};
};

// A message is sent to the session named by session_id. Both keys are required.
template <>
struct JsonRecordShape<StreamSendRpc> {
  static constexpr std::string_view expecting = "struct StreamSendRpc";
  static StreamSendRpc defaults() { return {}; }
  static constexpr auto fields = std::tuple{JsonField<&StreamSendRpc::session_id>{"session_id", FieldKind::required},
                                            JsonField<&StreamSendRpc::message>{"message", FieldKind::required}};
};

// Names a single session. The stop-all route has no body record in this file.
template <>
struct JsonRecordShape<StreamStopRpc> {
  static constexpr std::string_view expecting = "struct StreamStopRpc";
  static StreamStopRpc defaults() { return {}; }
  static constexpr auto fields = std::tuple{JsonField<&StreamStopRpc::session_id>{"session_id", FieldKind::required}};
};

// The text to place on the clipboard is the only key, and it is required.
template <>
struct JsonRecordShape<ClipboardWriteRpc> {
  static constexpr std::string_view expecting = "struct ClipboardWriteRpc";
  static ClipboardWriteRpc defaults() { return {}; }
  static constexpr auto fields = std::tuple{JsonField<&ClipboardWriteRpc::text>{"text", FieldKind::required}};
};

// Both collection_id and new_collection_name are optional_in_object, and only the request is
// required.
template <>
struct JsonRecordShape<SaveRequestRpc> {
  static constexpr std::string_view expecting = "struct SaveRequestRpc";
  static SaveRequestRpc defaults() { return {}; }
  static constexpr auto fields = std::tuple{
      JsonField<&SaveRequestRpc::collection_id>{"collection_id", FieldKind::optional_in_object},
      JsonField<&SaveRequestRpc::new_collection_name>{"new_collection_name", FieldKind::optional_in_object},
      JsonField<&SaveRequestRpc::request>{"request", FieldKind::required}};
};

// A request is named inside its collection, so both ids are required.
template <>
struct JsonRecordShape<DeleteColReqRpc> {
  static constexpr std::string_view expecting = "struct DeleteColReqRpc";
  static DeleteColReqRpc defaults() { return {}; }
  static constexpr auto fields =
      std::tuple{JsonField<&DeleteColReqRpc::collection_id>{"collection_id", FieldKind::required},
                 JsonField<&DeleteColReqRpc::request_id>{"request_id", FieldKind::required}};
};

// Like the delete body, with new_name added as a third required key.
template <>
struct JsonRecordShape<RenameColReqRpc> {
  static constexpr std::string_view expecting = "struct RenameColReqRpc";
  static RenameColReqRpc defaults() { return {}; }
  static constexpr auto fields =
      std::tuple{JsonField<&RenameColReqRpc::collection_id>{"collection_id", FieldKind::required},
                 JsonField<&RenameColReqRpc::request_id>{"request_id", FieldKind::required},
                 JsonField<&RenameColReqRpc::new_name>{"new_name", FieldKind::required}};
};

// base is the only object_only field in this file. variables is defaulted, while id and name are
// required.
template <>
struct JsonRecordShape<SaveEnvironmentRpc> {
  static constexpr std::string_view expecting = "struct SaveEnvironmentRpc";
  static SaveEnvironmentRpc defaults() { return {}; }
  static constexpr auto fields =
      std::tuple{JsonField<&SaveEnvironmentRpc::id>{"id", FieldKind::required},
                 JsonField<&SaveEnvironmentRpc::name>{"name", FieldKind::required},
                 JsonField<&SaveEnvironmentRpc::variables>{"variables", FieldKind::defaulted},
                 JsonField<&SaveEnvironmentRpc::base>{"base", FieldKind::object_only}};
};

// The only key, env_id, is optional_in_object, so this shape has no required key.
template <>
struct JsonRecordShape<SetActiveEnvRpc> {
  static constexpr std::string_view expecting = "struct SetActiveEnvRpc";
  static SetActiveEnvRpc defaults() { return {}; }
  static constexpr auto fields =
      std::tuple{JsonField<&SetActiveEnvRpc::env_id>{"env_id", FieldKind::optional_in_object}};
};

// key and value are required, and secret is defaulted.
template <>
struct JsonRecordShape<UpsertEnvVarRpc> {
  static constexpr std::string_view expecting = "struct UpsertEnvVarRpc";
  static UpsertEnvVarRpc defaults() { return {}; }
  static constexpr auto fields = std::tuple{JsonField<&UpsertEnvVarRpc::key>{"key", FieldKind::required},
                                            JsonField<&UpsertEnvVarRpc::value>{"value", FieldKind::required},
                                            JsonField<&UpsertEnvVarRpc::secret>{"secret", FieldKind::defaulted}};
};

// Both the tab list and the active index are required; the tabs are read through the nested tab
// reader.
template <>
struct JsonRecordShape<SaveWorkspaceRpc> {
  static constexpr std::string_view expecting = "struct SaveWorkspaceRpc";
  static SaveWorkspaceRpc defaults() { return {}; }
  static constexpr auto fields =
      std::tuple{JsonField<&SaveWorkspaceRpc::open_tabs>{"open_tabs", FieldKind::required},
                 JsonField<&SaveWorkspaceRpc::active_tab_idx>{"active_tab_idx", FieldKind::required}};
};

// parent_path is defaulted, while collection_id and name are required.
template <>
struct JsonRecordShape<CreateColFolderRpc> {
  static constexpr std::string_view expecting = "struct CreateColFolderRpc";
  static CreateColFolderRpc defaults() { return {}; }
  static constexpr auto fields =
      std::tuple{JsonField<&CreateColFolderRpc::collection_id>{"collection_id", FieldKind::required},
                 JsonField<&CreateColFolderRpc::parent_path>{"parent_path", FieldKind::defaulted},
                 JsonField<&CreateColFolderRpc::name>{"name", FieldKind::required}};
};

// A folder is named by folder_path inside its collection. Both keys are required.
template <>
struct JsonRecordShape<DeleteColFolderRpc> {
  static constexpr std::string_view expecting = "struct DeleteColFolderRpc";
  static DeleteColFolderRpc defaults() { return {}; }
  static constexpr auto fields =
      std::tuple{JsonField<&DeleteColFolderRpc::collection_id>{"collection_id", FieldKind::required},
                 JsonField<&DeleteColFolderRpc::folder_path>{"folder_path", FieldKind::required}};
};

// The same keys as the folder delete body, plus a required new_name.
template <>
struct JsonRecordShape<RenameColFolderRpc> {
  static constexpr std::string_view expecting = "struct RenameColFolderRpc";
  static RenameColFolderRpc defaults() { return {}; }
  static constexpr auto fields =
      std::tuple{JsonField<&RenameColFolderRpc::collection_id>{"collection_id", FieldKind::required},
                 JsonField<&RenameColFolderRpc::folder_path>{"folder_path", FieldKind::required},
                 JsonField<&RenameColFolderRpc::new_name>{"new_name", FieldKind::required}};
};

// Only the new collection's name, which is required.
template <>
struct JsonRecordShape<CreateCollectionRpc> {
  static constexpr std::string_view expecting = "struct CreateCollectionRpc";
  static CreateCollectionRpc defaults() { return {}; }
  static constexpr auto fields = std::tuple{JsonField<&CreateCollectionRpc::name>{"name", FieldKind::required}};
};

// Both the id and the new name are required.
template <>
struct JsonRecordShape<RenameCollectionRpc> {
  static constexpr std::string_view expecting = "struct RenameCollectionRpc";
  static RenameCollectionRpc defaults() { return {}; }
  static constexpr auto fields = std::tuple{JsonField<&RenameCollectionRpc::id>{"id", FieldKind::required},
                                            JsonField<&RenameCollectionRpc::name>{"name", FieldKind::required}};
};

// Seven keys: item_type and both collection ids are required, while the two source locators, the
// target folder path and before_request_id are defaulted.
template <>
struct JsonRecordShape<MoveCollectionItemRpc> {
  static constexpr std::string_view expecting = "struct MoveCollectionItemRpc";
  static MoveCollectionItemRpc defaults() { return {}; }
  static constexpr auto fields = std::tuple{
      JsonField<&MoveCollectionItemRpc::item_type>{"item_type", FieldKind::required},
      JsonField<&MoveCollectionItemRpc::source_collection_id>{"source_collection_id", FieldKind::required},
      JsonField<&MoveCollectionItemRpc::request_id>{"request_id", FieldKind::defaulted},
      JsonField<&MoveCollectionItemRpc::folder_path>{"folder_path", FieldKind::defaulted},
      JsonField<&MoveCollectionItemRpc::target_collection_id>{"target_collection_id", FieldKind::required},
      JsonField<&MoveCollectionItemRpc::target_folder_path>{"target_folder_path", FieldKind::defaulted},
      JsonField<&MoveCollectionItemRpc::before_request_id>{"before_request_id", FieldKind::defaulted}};
};

// A body whose only key is a required id.
template <>
struct JsonRecordShape<IdRpc> {
  static constexpr std::string_view expecting = "struct IdRpc";
  static IdRpc defaults() { return {}; }
  static constexpr auto fields = std::tuple{JsonField<&IdRpc::id>{"id", FieldKind::required}};
};

// Defines one reader per record, each of which passes the body bytes to read_json_bytes_as for
// that record. The #undef at the end keeps this macro local to the file.
#define SORVEL_BODY_READER(fn, Rec) \
  BodyResult<Rec> fn(std::string_view body) { return read_json_bytes_as<Rec>(body); }

// Each line below defines one named reader function in the sorvel namespace, one per shape
// described above.
SORVEL_BODY_READER(send_rpc_req_from_json_bytes, SendRpcReq)
SORVEL_BODY_READER(cancel_rpc_req_from_json_bytes, CancelRpcReq)
SORVEL_BODY_READER(preview_rpc_req_from_json_bytes, PreviewRpcReq)
SORVEL_BODY_READER(compare_envs_rpc_from_json_bytes, CompareEnvsRpc)
SORVEL_BODY_READER(codegen_rpc_from_json_bytes, CodegenRpc)
SORVEL_BODY_READER(curl_parse_rpc_from_json_bytes, CurlParseRpc)
SORVEL_BODY_READER(curl_export_rpc_from_json_bytes, CurlExportRpc)
SORVEL_BODY_READER(import_text_rpc_from_json_bytes, ImportTextRpc)
SORVEL_BODY_READER(import_open_api_rpc_from_json_bytes, ImportOpenApiRpc)
SORVEL_BODY_READER(export_collection_rpc_from_json_bytes, ExportCollectionRpc)
SORVEL_BODY_READER(export_env_rpc_from_json_bytes, ExportEnvRpc)
SORVEL_BODY_READER(stream_start_rpc_from_json_bytes, StreamStartRpc)
SORVEL_BODY_READER(stream_poll_rpc_from_json_bytes, StreamPollRpc)
SORVEL_BODY_READER(stream_send_rpc_from_json_bytes, StreamSendRpc)
SORVEL_BODY_READER(stream_stop_rpc_from_json_bytes, StreamStopRpc)
SORVEL_BODY_READER(clipboard_write_rpc_from_json_bytes, ClipboardWriteRpc)

SORVEL_BODY_READER(save_request_rpc_from_json_bytes, SaveRequestRpc)
SORVEL_BODY_READER(delete_col_req_rpc_from_json_bytes, DeleteColReqRpc)
SORVEL_BODY_READER(rename_col_req_rpc_from_json_bytes, RenameColReqRpc)
SORVEL_BODY_READER(save_environment_rpc_from_json_bytes, SaveEnvironmentRpc)
SORVEL_BODY_READER(set_active_env_rpc_from_json_bytes, SetActiveEnvRpc)
SORVEL_BODY_READER(upsert_env_var_rpc_from_json_bytes, UpsertEnvVarRpc)
SORVEL_BODY_READER(save_workspace_rpc_from_json_bytes, SaveWorkspaceRpc)
SORVEL_BODY_READER(create_col_folder_rpc_from_json_bytes, CreateColFolderRpc)
SORVEL_BODY_READER(delete_col_folder_rpc_from_json_bytes, DeleteColFolderRpc)
SORVEL_BODY_READER(rename_col_folder_rpc_from_json_bytes, RenameColFolderRpc)
SORVEL_BODY_READER(create_collection_rpc_from_json_bytes, CreateCollectionRpc)
SORVEL_BODY_READER(rename_collection_rpc_from_json_bytes, RenameCollectionRpc)
SORVEL_BODY_READER(move_collection_item_rpc_from_json_bytes, MoveCollectionItemRpc)
SORVEL_BODY_READER(id_rpc_from_json_bytes, IdRpc)

#undef SORVEL_BODY_READER

}  // namespace sorvel
