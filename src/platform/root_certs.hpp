// The public root authorities that outgoing TLS trusts, embedded at build time
// from Debian's ca-certificates bundle (PEM text). Clients pass this blob to
// their TLS layer instead of consulting the system store.
#pragma once

#include <string_view>

namespace sorvel {

// PEM text of every root certificate, concatenated.
std::string_view embedded_root_certificates();

}  // namespace sorvel
