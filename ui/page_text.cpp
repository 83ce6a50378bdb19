/*
 * Hands out the page text defined elsewhere as sorvel_embedded_page, unchanged.
 */
#include "page_text.hpp"

extern const std::string_view sorvel_embedded_page;

namespace sorvel {

std::string_view embedded_page_text() { return sorvel_embedded_page; }

}  // namespace sorvel
