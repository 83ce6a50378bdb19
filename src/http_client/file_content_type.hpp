// The media type a file part of a multipart body carries when the user gave
// none: curl's own choice from the file name's extension, so that a request
// sent here and the same request sent by curl (as exported) are alike.
#pragma once

#include <string_view>

namespace sorvel {

// .jpg/.jpeg image/jpeg, .png image/png, .gif image/gif, .svg image/svg+xml,
// .txt text/plain, .html text/html, .json application/json, .xml
// application/xml, .pdf application/pdf, .zip application/zip (any ASCII
// case); application/octet-stream for every other name.
std::string_view content_type_for_file_name(std::string_view name);

}  // namespace sorvel
