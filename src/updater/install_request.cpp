/*
 * Describes InstallUpdateReq to the generic JSON record reader: three required string fields, in
 * this order for the array form.
 */
#include "updater/install_request.hpp"

#include <tuple>

#include "model/json_read.hpp"

namespace sorvel {

template <>
struct JsonRecordShape<InstallUpdateReq> {
  static constexpr std::string_view expecting = "struct InstallUpdateReq";
  static InstallUpdateReq defaults() { return {}; }
  static constexpr auto fields = std::tuple{
      JsonField<&InstallUpdateReq::download_url>{"download_url", FieldKind::required},
      JsonField<&InstallUpdateReq::sha256>{"sha256", FieldKind::required},
      JsonField<&InstallUpdateReq::version>{"version", FieldKind::required}};
};

std::expected<InstallUpdateReq, std::string> install_update_req_from_json_bytes(std::string_view bytes) {
  // Parse and shape errors come back as the reader's message; the values themselves are not
  // checked here.
  return read_json_bytes_as<InstallUpdateReq>(bytes);
}

}  // namespace sorvel
