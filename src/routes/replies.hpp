// The reply writers that have a record of their own: preview, bootstrap
// snapshot, install result and stream poll; and the JSON value of captured
// variable previews. Every other JSON reply goes through write_json_reply
// (rpc/reply.hpp).
//
// All replies are compact JSON (no white space), keys in the fixed order
// below, absent values as null, strings escaped by the model's JSON writer
// (invalid UTF-8 shown as U+FFFD), sent with "application/json; charset=utf-8".
//
//   preview:  {"resolved_url":text|null,"unresolved_vars":[text...]}
//   bootstrap: {"app_version","collections","environments","history",
//               "active_env_id","open_tabs","active_tab_idx","storage_dir",
//               "update_host"[,"unwritten"][,"load_notes":[text...]]}
//              ("unwritten" only while held records are not written
//              (unwritten_reply.hpp), "load_notes" only when start-up could
//              not load a data file)
//   install:  {"ok","mode","message","installer_path":text|null}
//   poll:     {"exists","kind","connected","status_label","elapsed_ms",
//              "total_frames","merged_text","new_frames":[{"seq","direction",
//              "event_type","timestamp","elapsed_ms","size_bytes","data"}...]}
//   previews: [{"variable","value_preview","secret"}...]
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/json_write.hpp"
#include "server/reply.hpp"
#include "routes/reply_records.hpp"
#include "storage/data_paths.hpp"
#include "storage/loader.hpp"

namespace sorvel {

// ---- Building the records ---------------------------------------------------

// Copies of the data as the page loads it; call while holding the data lock.
BootstrapSnapshot make_bootstrap_snapshot(const AppData& data, const DataPaths& paths);

// The preview of `request` under `env` (null: no active environment): the
// built URL's text (for a WebSocket the one its session connects to), or none
// when building fails, and the unresolved names.
PreviewReply make_preview_reply(const ApiRequest& request, const Environment* env);

// ---- Compact JSON texts -----------------------------------------------------

std::string preview_reply_json(const PreviewReply& reply);
// The snapshot object in one pass, without a value tree.
std::string bootstrap_reply_json(const BootstrapSnapshot& snapshot);
std::string install_reply_json(const InstallResult& result);
std::string stream_poll_reply_json(const StreamPollReply& reply);

// The value of "extracted_vars": one object per preview, in list order.
nlohmann::ordered_json var_previews_to_json(const std::vector<VarPreview>& previews);

// ---- Replies ------------------------------------------------------------------
// Each writes one reply through write_response; send failures end the reply
// silently (the caller closes the connection either way).

boost::asio::awaitable<void> write_preview_reply(RpcStream& stream, std::uint16_t status, const PreviewReply& reply);
boost::asio::awaitable<void> write_bootstrap_reply(RpcStream& stream, std::uint16_t status,
                                                   const BootstrapSnapshot& snapshot);
boost::asio::awaitable<void> write_install_reply(RpcStream& stream, std::uint16_t status, const InstallResult& result);
boost::asio::awaitable<void> write_stream_poll_reply(RpcStream& stream, std::uint16_t status,
                                                     const StreamPollReply& reply);

}  // namespace sorvel
