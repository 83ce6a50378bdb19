/*
 * Returns the PEM bundle embedded at build time, through an external view.
 */
#include "platform/root_certs.hpp"

extern const std::string_view sorvel_embedded_root_certs;

namespace sorvel {

std::string_view embedded_root_certificates() { return sorvel_embedded_root_certs; }

}  // namespace sorvel
