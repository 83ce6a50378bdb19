// The embedded user-interface page, as built from ui/.
#pragma once

#include <string_view>

namespace sorvel {

// The page text; every "__SESSION_TOKEN__" in it is to be replaced by the session token.
std::string_view embedded_page_text();

}  // namespace sorvel
