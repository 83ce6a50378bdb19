/*
 * Imports an OpenAPI document as a new collection, plus an environment when the import yields one.
 * handle_import_openapi gets the text from a picked file, a URL or the body's content, parses it,
 * has bundle_references fetch what it refers to, converts it, and hands the result to
 * store_import, which writes and inserts under the data lock. File reads run on the blocking pool
 * and downloads go through the shared HTTP engine, so no lock is held while waiting.
 */
#include "rpc/openapi_route.hpp"

#include <boost/asio/use_awaitable.hpp>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "http_client/engine.hpp"
#include "http_client/request_build.hpp"
#include "http_client/response.hpp"
#include "http_client/url.hpp"
#include "model/blank_rows.hpp"
#include "model/json_write.hpp"
#include "model/text.hpp"
#include "openapi/external_refs.hpp"
#include "openapi/import_openapi.hpp"
#include "rpc/collection_edit.hpp"
#include "rpc/dialog_tasks.hpp"
#include "rpc/edit_support.hpp"
#include "rpc/rpc_records.hpp"
#include "storage/file_io.hpp"
#include "storage/file_store.hpp"

namespace sorvel {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kConnectPrefix = "Không thể kết nối tới URL OpenAPI: ";

// The outcome of store_import: either a failure with memory unchanged, or the lists copied under
// the lock so the reply can be written after the lock is released.
struct StoredImport {
  std::optional<std::string> failure;  // the collection file was not written
  Json collections;
  Json environments;
  std::optional<Uuid> active_env_id;
  SaveErrors save_errors;
};

// Saves and inserts under the data lock; memory changes only once the
// collection file is in place.
StoredImport store_import(AppState& state, OpenApiImport imported) {
  return state.with_data([&](AppData& data) {
    StoredImport stored;
    Collection collection = std::move(imported.collection);
    // When the collection file cannot be written, nothing is added, and the environment is neither
    // written nor added.
    if (auto saved = save_collection(state.paths.collections_dir, collection); !saved) {
      stored.failure = saved.error();
      return stored;
    }
    data.collections.push_back(std::move(collection));
    if (imported.environment) {
      Environment environment = std::move(*imported.environment);
      auto saved = save_environment(state.paths.environments_dir, environment);
      // A failed environment write is reported as save_error but does not fail the import; the
      // environment is added, and made active, only once its file is written.
      stored.save_errors.note(saved);
      if (saved) {
        append_blank_variable(environment);
        data.prefs.active_env_id = environment.id;
        data.environments.push_back(std::move(environment));
        // The workspace write follows the change of active environment; its failure is recorded
        // the same way.
        stored.save_errors.note(save_workspace(state.paths, data.prefs));
      }
    }
    stored.collections = collections_to_json(data.collections);
    stored.environments = environments_to_json(data.environments);
    stored.active_env_id = data.prefs.active_env_id;
    return stored;
  });
}

// Failures use status 200, with ok false and the message as error.
asio::awaitable<void> reply_failure(RpcStream& stream, std::string message) {
  Json reply = Json::object();
  reply["ok"] = false;
  reply["error"] = json_text(message);
  co_await write_json_reply(stream, 200, reply);
}

// Coroutine parameters live in the frame, so the state copy stays valid across the suspension
// while the read runs on the blocking pool.
asio::awaitable<std::expected<std::string, std::string>> read_picked_file(std::shared_ptr<AppState> state,
                                                                          std::filesystem::path path) {
  // The awaitable is made before the co_await: g++ 12 mishandles a lambda
  // temporary inside the awaited expression.
  auto reading = run_on_pool(state->blocking, [p = std::move(path)] { return read_openapi_file(p); });
  co_return co_await std::move(reading);
}

asio::awaitable<std::expected<std::string, std::string>> read_referenced_on_pool(std::shared_ptr<AppState> state,
                                                                                 std::filesystem::path path,
                                                                                 std::filesystem::path folder) {
  auto reading = run_on_pool(state->blocking, [p = std::move(path), f = std::move(folder)] {
    return read_referenced_file(p, f);
  });
  co_return co_await std::move(reading);
}

// Reads what the document refers to, as far as the bounds allow, and
// returns it with those references made local.
asio::awaitable<Json> bundle_references(std::shared_ptr<AppState> state, Json root, DocumentOrigin origin) {
  // Only a document read from a file has a folder; for one from a URL or from the body the folder
  // is empty, and references are downloaded instead.
  std::filesystem::path folder =
      origin.kind == DocumentOrigin::Kind::file ? std::filesystem::path(origin.location).parent_path()
                                                : std::filesystem::path();
  RefBundler bundler(std::move(root), std::move(origin));
  // Rounds repeat while the bundler still wants locations; each round supplies every wanted
  // location with either its text or its error.
  for (auto wanted = bundler.wanted(); !wanted.empty(); wanted = bundler.wanted()) {
    for (const std::string& location : wanted) {
      std::expected<std::string, std::string> text;
      // Referenced URLs are fetched with a cap of kExternalDocMaxBytes and without following
      // redirects.
      if (folder.empty()) text = co_await download_openapi_text(state->client, location, kExternalDocMaxBytes, false);
      else text = co_await read_referenced_on_pool(state, location, folder);
      bundler.supply(location, text);
    }
  }
  co_return std::move(bundler).finish();
}

}  // namespace

std::expected<std::string, std::string> read_referenced_file(const std::filesystem::path& path,
                                                             const std::filesystem::path& folder) {
  std::error_code error;
  // canonical resolves symbolic links and ".." parts, so the containment check compares real
  // locations; it fails if either path does not exist.
  std::filesystem::path real = std::filesystem::canonical(path, error);
  std::filesystem::path real_folder = std::filesystem::canonical(folder, error);
  if (error) return std::unexpected(error.message());
  // Example: folder /d and file /d/x.yaml give "x.yaml", which is read; /e/y.yaml gives
  // "../e/y.yaml" and is refused, as is an empty result.
  std::filesystem::path inside = real.lexically_relative(real_folder);
  if (inside.empty() || *inside.begin() == "..") return std::unexpected(std::string("outside the document's folder"));
  return read_openapi_file(real, kExternalDocMaxBytes);
}

std::expected<std::string, std::string> read_openapi_file(const std::filesystem::path& path, std::size_t max_bytes) {
  std::error_code size_error;
  auto size = std::filesystem::file_size(path, size_error);
  // The size is checked before reading so an oversized file is never loaded; if the size cannot be
  // read, the check after reading still applies.
  if (!size_error && size > max_bytes) return std::unexpected(openapi_too_large_message());
  auto bytes = read_regular_file(path);
  if (!bytes) return std::unexpected("Không đọc được file: " + os_error_text(bytes.error()));
  if (bytes->size() > max_bytes) return std::unexpected(openapi_too_large_message());
  // Invalid UTF-8 is refused here, while a downloaded body is converted lossily below.
  if (!is_valid_utf8(*bytes)) return std::unexpected(std::string("Không đọc được file: stream did not contain valid UTF-8"));
  return std::move(*bytes);
}

asio::awaitable<std::expected<std::string, std::string>> download_openapi_text(Engine* client, std::string typed_url,
                                                                               std::size_t max_bytes,
                                                                               bool follow_redirects) {
  std::string address = normalize_url(typed_url);
  auto url = Url::parse(address);
  if (!url) co_return std::unexpected(std::string(kConnectPrefix) + url.error());
  if (!client) co_return std::unexpected(std::string(kConnectPrefix) + "no HTTP client");

  TransferRequest request;
  request.method = "GET";
  // The fragment is not sent; the body is capped at max_bytes, and with follow_redirects false no
  // redirect is followed.
  request.url = url->href_without_fragment();
  request.max_body_bytes = max_bytes;
  if (!follow_redirects) request.max_redirects = 0;
  TransferOutcome outcome = co_await async_perform(*client, std::move(request), asio::use_awaitable);
  if (!outcome) {
    // Read errors get their own message; every other kind of error is reported as a failure to
    // connect.
    if (outcome.error().kind == TransferError::Kind::Read)
      co_return std::unexpected("Lỗi đọc nội dung từ URL: " + outcome.error().message);
    co_return std::unexpected(std::string(kConnectPrefix) + outcome.error().message);
  }
  std::uint16_t status = outcome->head.status;
  // Only 2xx counts: 404 gives "(HTTP 404 " plus its reason text, or a fixed placeholder when
  // status_reason has none.
  if (status < 200 || status > 299) {
    std::string_view reason = status_reason(status);
    co_return std::unexpected("Tải OpenAPI từ URL thất bại (HTTP " + std::to_string(status) + " " +
                              (reason.empty() ? std::string("<unknown status code>") : std::string(reason)) + ")");
  }
  co_return utf8_lossy(outcome->body);
}

asio::awaitable<void> handle_import_openapi(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                            RpcStream& stream) {
  auto body = import_open_api_rpc_from_json_bytes(head.body);
  if (!body) co_return co_await write_invalid_json_reply(stream);
  // A URL of only spaces counts as absent.
  std::optional<std::string> url = openapi_url_to_fetch(body->url);

  std::string text;
  DocumentOrigin origin;
  // A file pick wins over a URL, and a URL wins over the body's content; absent content is read as
  // empty text.
  if (body->pick_file) {
    std::optional<std::filesystem::path> path = co_await run_dialog_task(state, pick_openapi_file);
    // A closed dialog replies {"cancelled": true}, with no ok key.
    if (!path) {
      Json reply = Json::object();
      reply["cancelled"] = true;
      co_await write_json_reply(stream, 200, reply);
      co_return;
    }
    // The origin is the absolute, normalized path, so references resolve against the file's own
    // folder.
    origin = DocumentOrigin{DocumentOrigin::Kind::file, std::filesystem::absolute(*path).lexically_normal().string()};
    auto read = co_await read_picked_file(state, std::move(*path));
    if (!read) {
      co_await reply_failure(stream, read.error());
      co_return;
    }
    text = std::move(*read);
  } else if (url) {
    auto downloaded = co_await download_openapi_text(state->client, *url);
    if (!downloaded) {
      co_await reply_failure(stream, downloaded.error());
      co_return;
    }
    if (auto fetched = Url::parse(normalize_url(*url)))
      origin = DocumentOrigin{DocumentOrigin::Kind::url, fetched->href_without_fragment()};
    text = std::move(*downloaded);
  } else {
    text = body->content.value_or(std::string());
  }

  auto document = read_openapi_text(text);
  if (!document) {
    co_await reply_failure(stream, document.error());
    co_return;
  }
  // Frees the raw text's buffer before bundling, so it is not held alongside the parsed document
  // and the fetched references.
  std::string().swap(text);
  Json root = co_await bundle_references(state, std::move(*document), std::move(origin));
  auto imported = import_openapi_document(root, url, body->use_env_var);
  if (!imported) {
    co_await reply_failure(stream, imported.error());
    co_return;
  }
  // Read before store_import, which takes the import by move.
  Uuid collection_id = imported->collection.id;
  std::string name = imported->collection.name;
  std::size_t count = imported->collection.requests.size();
  std::size_t skipped_refs = imported->skipped_refs;

  StoredImport stored = store_import(*state, std::move(*imported));
  if (stored.failure) {
    co_await reply_failure(stream, *stored.failure);
    co_return;
  }
  Json reply = Json::object();
  reply["ok"] = true;
  reply["collections"] = std::move(stored.collections);
  reply["environments"] = std::move(stored.environments);
  reply["active_env_id"] = optional_id_json(stored.active_env_id);
  reply["collection_id"] = to_string(collection_id);
  reply["name"] = json_text(name);
  reply["count"] = static_cast<std::uint64_t>(count);
  if (std::string note = skipped_refs_message(skipped_refs); !note.empty()) reply["message"] = json_text(note);
  // save_error, when set, is the last key of the reply.
  stored.save_errors.put(reply);
  co_await write_json_reply(stream, 200, reply);
}

}  // namespace sorvel
