// Handlers of "/rpc/import/collection", "/rpc/import/env",
// "/rpc/export/collection" and "/rpc/export/env": pasted text or a picked
// file in, a new saved collection or environment out; one collection or
// environment out as text for the clipboard or as a file the user chose.
//
// Dialogs, the reading of picked files and the writing of export files run on
// the blocking pool without any lock. Imported text is data only. Where an
// export is written is decided by the save dialog alone, never by a name
// from a document.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "server/route_handler.hpp"

namespace sorvel {

inline constexpr std::string_view kUnreadableFilePrefix = "Không đọc được file: ";
inline constexpr std::string_view kExportWriteErrorPrefix = "Lỗi ghi file: ";
inline constexpr std::string_view kCollectionNotFound = "Không tìm thấy Collection";
inline constexpr std::string_view kEnvironmentNotFound = "Không tìm thấy Environment";
inline constexpr std::string_view kPickedEnvDefaultName = "Imported Env";

// The suggested file names of the exports ("sorvel" and "dotenv" in any
// ASCII case choose the own JSON and .env text), at most 255 bytes long.
std::string collection_export_file_name(std::string_view collection_name, std::string_view format);
std::string environment_export_file_name(std::string_view environment_name, std::string_view format);

// A picked file's whole content as UTF-8 text (UTF-16 behind a byte-order mark is
// decoded), or "Không đọc được file: "
// and the reason. Blocking.
std::expected<std::string, std::string> read_import_file(const std::filesystem::path& path);

// Replaces `path` with `text` through a temporary file in the same folder, or
// "Lỗi ghi file: " and the reason. A new file gets 0666 less the umask, a
// replaced one keeps its mode. Blocking.
std::expected<void, std::string> write_export_file(const std::filesystem::path& path, std::string_view text);

RouteFunction handle_import_collection;
RouteFunction handle_import_env;
RouteFunction handle_export_collection;
RouteFunction handle_export_env;

}  // namespace sorvel
