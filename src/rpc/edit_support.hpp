// Pieces shared by the routes that edit the data: reply values of the lists
// and the record of failed data-file writes.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "model/json_write.hpp"
#include "model/uuid.hpp"
#include "rpc/reply.hpp"

namespace sorvel {

using Json = nlohmann::ordered_json;

inline Json optional_id_json(const std::optional<Uuid>& id) { return id ? Json(to_string(*id)) : Json(nullptr); }

// The first failed data-file write of one route call. A route that wrote
// files adds it to its reply as "save_error", so that a change kept only in
// memory is never reported as saved.
class SaveErrors {
 public:
  void note(const std::expected<void, std::string>& result) {
    if (!result && !first_) first_ = result.error();
  }
  void note(const std::optional<std::string>& error) {
    if (error && !first_) first_ = *error;
  }
  bool failed() const { return first_.has_value(); }
  // Appends "save_error" (last key) when a write failed.
  void put(Json& reply) const {
    if (first_) reply["save_error"] = *first_;
  }

 private:
  std::optional<std::string> first_;
};

}  // namespace sorvel
