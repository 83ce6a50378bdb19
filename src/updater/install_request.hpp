// The body of the install route.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace sorvel {

// Object (unknown keys skipped, a key twice refused) or array of the three
// values in order; all required strings; only white space after the value.
struct InstallUpdateReq {
  std::string download_url;
  std::string sha256;
  std::string version;
  friend bool operator==(const InstallUpdateReq&, const InstallUpdateReq&) = default;
};

std::expected<InstallUpdateReq, std::string> install_update_req_from_json_bytes(std::string_view bytes);

}  // namespace sorvel
